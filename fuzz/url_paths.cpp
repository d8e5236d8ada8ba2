// Request targets as the two servers read them: percent-decoding, path
// cleaning and the clean-path redirect of the website server, and the URL
// parser of the mock API.
//
// Properties: escaping a decoded path and decoding it again gives the path
// back; cleaning is idempotent and leaves no ".", ".." or empty segment in a
// rooted path; a clean-path redirect points at a target that is not
// redirected again; both servers decode the same origin-form path alike.
#include "base/url_chars.h"
#include "fuzz_support.h"
#include "mockapi/url.h"
#include "web/http_server.h"
#include "web/url_path.h"

namespace {

void CheckCleanPath(std::string_view path) {
  std::string clean = tevra::web::CleanPath(path);
  FUZZ_CHECK(!clean.empty());
  FUZZ_CHECK(tevra::web::CleanPath(clean) == clean);
  if (path.empty() || path[0] != '/') return;
  FUZZ_CHECK(clean[0] == '/');
  if (clean == "/") return;
  FUZZ_CHECK(clean.back() != '/');
  for (size_t start = 1; start <= clean.size();) {
    size_t end = std::min(clean.find('/', start), clean.size());
    std::string_view seg = std::string_view(clean).substr(start, end - start);
    FUZZ_CHECK(!seg.empty() && seg != "." && seg != "..");
    start = end + 1;
  }
}

void CheckRedirect(std::string_view text) {
  namespace web = tevra::web;
  // The HTTP parser hands on no target with blanks or control characters
  // (and header values lose their outer blanks, a Location's included).
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F) return;
  }
  web::Request req{web::http::verb::get, text, 11};
  std::optional<web::Response> early = web::CheckRequest(req, "localhost");
  auto target = web::ParseTarget(text);
  if (!target) {
    FUZZ_CHECK(early && early->status == web::http::status::bad_request);
    return;
  }
  std::string canonical = web::CanonicalRequestPath(target->path);
  FUZZ_CHECK(web::CanonicalRequestPath(canonical) == canonical);
  if (!early) {
    FUZZ_CHECK(canonical == target->path);
    return;
  }
  FUZZ_CHECK(early->status == web::http::status::moved_permanently);
  std::string location(early->header[web::http::field::location]);
  auto moved = web::ParseTarget(location);
  FUZZ_CHECK(moved && moved->path == canonical && moved->raw_query == target->raw_query);
  web::Request again{web::http::verb::get, location, 11};
  FUZZ_CHECK(!web::CheckRequest(again, "localhost"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = tevra::fuzz::AsText(data, size);

  FUZZ_CHECK(tevra::PercentDecode(tevra::EscapeURLPath(text)) == std::string(text));
  FUZZ_CHECK(tevra::PercentDecode(tevra::web::EscapePath(text)) == std::string(text));
  CheckCleanPath(text);
  CheckRedirect(text);

  auto web_target = tevra::web::ParseTarget(text);
  auto mock_url = tevra::mockapi::ParseURL(text);
  if (web_target) FUZZ_CHECK(!web_target->path.empty() && web_target->path[0] == '/');
  // An origin-form target without a fragment: both servers see one path.
  if (web_target && mock_url && text.size() > 1 && text[0] == '/' && text[1] != '/' &&
      text.find('#') == std::string_view::npos) {
    FUZZ_CHECK(mock_url->path == web_target->path);
    FUZZ_CHECK(mock_url->raw_query == web_target->raw_query);
  }
  return 0;
}
