// The Host and Origin checks that both local servers apply to browser
// requests. The input is "HOST\nORIGIN\nBOUND_HOST".
//
// Properties: an absent Host is allowed and the Host check ignores ASCII
// case; the canonical form of an origin is its own canonical form, also when
// written in capitals; every origin of the preview's pages is canonical and
// allowed, and an Origin header is allowed exactly when its canonical form
// is one of them. An IP address literal read from the Host line prints as
// text that reads back as the same address.
#include <algorithm>

#include "base/text.h"
#include "fuzz_support.h"
#include "net/ip_literal.h"
#include "net/local_origin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = tevra::fuzz::AsText(data, size);
  size_t first = text.find('\n');
  std::string_view host = text.substr(0, first);
  std::string_view rest = first == std::string_view::npos ? "" : text.substr(first + 1);
  size_t second = rest.find('\n');
  std::string_view origin = rest.substr(0, second);
  std::string_view bound = second == std::string_view::npos ? "" : rest.substr(second + 1);

  bool host_ok = tevra::IsAllowedHost(host, bound);
  FUZZ_CHECK(tevra::IsAllowedHost("", bound));
  FUZZ_CHECK(tevra::IsAllowedHost(tevra::AsciiUpper(host), bound) == host_ok);
  FUZZ_CHECK(tevra::IsAllowedHost(host, tevra::AsciiUpper(bound)) == host_ok);

  tevra::Result<std::string> canonical = tevra::CanonicalOrigin(origin);
  if (canonical.ok()) {
    tevra::Result<std::string> again = tevra::CanonicalOrigin(*canonical);
    FUZZ_CHECK(again.ok() && *again == *canonical);
    tevra::Result<std::string> upper = tevra::CanonicalOrigin(tevra::AsciiUpper(origin));
    FUZZ_CHECK(upper.ok() && *upper == *canonical);
  }

  std::vector<std::string> allowed = tevra::PreviewOrigins(bound, {8080, 3000});
  for (const std::string& page : allowed) {
    tevra::Result<std::string> form = tevra::CanonicalOrigin(page);
    FUZZ_CHECK(form.ok() && *form == page);
    FUZZ_CHECK(tevra::IsAllowedOrigin(page, "cross-site", allowed));
  }
  bool listed = canonical.ok() && std::count(allowed.begin(), allowed.end(), *canonical) > 0;
  // The header is taken without the blanks around it.
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (!origin.empty() && !blank(origin.front()) && !blank(origin.back())) {
    FUZZ_CHECK(tevra::IsAllowedOrigin(origin, "", allowed) == listed);
  }
  FUZZ_CHECK(tevra::IsAllowedOrigin("", "same-origin", allowed));
  FUZZ_CHECK(!tevra::IsAllowedOrigin("", "cross-site", allowed));

  if (auto v6 = tevra::ParseIPv6(host)) {
    FUZZ_CHECK(tevra::ParseIPv6(tevra::FormatIPv6(*v6)) == v6);
    FUZZ_CHECK(tevra::IsAllowedHost("[" + std::string(host) + "]", bound));
  }
  if (tevra::ParseIPv4(host)) FUZZ_CHECK(tevra::IsAllowedHost(host, bound));
  return 0;
}
