// The Host and Origin checks that both local servers apply to browser
// requests. The input is "HOST\nORIGIN\nBOUND_HOST".
//
// Properties: an absent Host or Origin is allowed; the checks ignore ASCII
// case; an Origin naming an allowed Host's own host and port is allowed.
#include "base/local_origin.h"
#include "base/text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = tevra::fuzz::AsText(data, size);
  size_t first = text.find('\n');
  std::string_view host = text.substr(0, first);
  std::string_view rest = first == std::string_view::npos ? "" : text.substr(first + 1);
  size_t second = rest.find('\n');
  std::string_view origin = rest.substr(0, second);
  std::string_view bound = second == std::string_view::npos ? "" : rest.substr(second + 1);

  bool host_ok = tevra::IsAllowedHost(host, bound);
  bool origin_ok = tevra::IsAllowedOrigin(origin, host);
  FUZZ_CHECK(tevra::IsAllowedHost("", bound));
  FUZZ_CHECK(tevra::IsAllowedOrigin("", host));
  FUZZ_CHECK(tevra::IsAllowedHost(tevra::AsciiUpper(host), bound) == host_ok);
  FUZZ_CHECK(tevra::IsAllowedHost(host, tevra::AsciiUpper(bound)) == host_ok);
  FUZZ_CHECK(tevra::IsAllowedOrigin(tevra::AsciiUpper(origin), host) == origin_ok);
  if (host_ok && !host.empty()) {
    for (std::string_view scheme : {"http://", "https://"}) {
      FUZZ_CHECK(tevra::IsAllowedOrigin(std::string(scheme) + std::string(host), host));
    }
  }
  return 0;
}
