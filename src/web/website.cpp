#include "web/website.h"

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "files/scanner.h"
#include "os/file.h"
#include "os/names.h"
#include "web/live_reload.h"
#include "web/static_handler.h"
#include "web/url_path.h"

namespace tevra::web {
namespace {

// Reads the open page whole, leaving room for `spare` more bytes so that
// inserting the script needs no second copy. Stops after `limit` + 1 bytes:
// a page that grew past the limit since its size was taken is not read on.
Result<std::string> ReadPage(os::NativeFile fd, uint64_t size_hint, uint64_t limit, size_t spare) {
  std::string content;
  content.reserve(static_cast<size_t>(std::min(size_hint, limit)) + spare);
  char buf[65536];
  while (content.size() <= limit) {
    Result<size_t> n = os::Read(fd, buf, sizeof buf, "read");
    if (!n.ok()) return n.status();
    if (*n == 0) break;
    content.append(buf, *n);
  }
  return content;
}

Response InternalError() {
  return ErrorResponse(http::status::internal_server_error, "Internal Server Error");
}

// Prints the warning about a page too large to inject, once per page.
void WarnOfLargePage(const SiteOptions& site, const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(site.warned->mu);
    if (!site.warned->paths.insert(path).second) return;
  }
  *site.out << "  Warning: " << VisibleText(os::ShownPath(path)) << " is larger than "
            << site.max_injected_size / (1024 * 1024)
            << " MiB; served without the injected script\n"
            << std::flush;
}

// Answers with the open page and the script injected; a page too large to
// inject goes to the static handler.
Response InjectedPage(const SiteOptions& site, const Request& req, const std::string& path,
                      std::shared_ptr<const files::OpenFile> page) {
  Result<os::FileStatus> st = os::Stat(page->fd(), "stat");
  if (!st.ok() || st->kind != os::FileKind::kRegular) return InternalError();
  uint64_t size = st->size;
  if (size > site.max_injected_size) {
    WarnOfLargePage(site, path);
    return ServeStatic(site.root, req);
  }
  auto host = req.find(http::field::host);
  std::string script = SettingsScript(
      site.page, host == req.end() ? std::string_view() : std::string_view(host->value()));
  if (site.live_reload) script += LiveReloadScript();
  Response res;
  res.header.set(http::field::content_type, "text/html");
  if (req.method() == http::verb::head) {
    // The same length as the injected page; the session sends no body, so
    // the page is not read.
    res.body = {BodyPart{std::move(script), nullptr, 0, 0}, BodyPart{{}, std::move(page), 0, size}};
    return res;
  }
  auto html = ReadPage(page->fd(), size, site.max_injected_size, script.size());
  if (!html.ok()) return InternalError();
  if (html->size() > site.max_injected_size) {
    WarnOfLargePage(site, path);
    return ServeStatic(site.root, req);
  }
  res.SetText(InsertScript(std::move(*html), script));
  return res;
}

// The root's 404.html, injected, as the answer for a path that is not
// found; nullopt when there is none, or it cannot be opened inside the root
// or read, or is too large to inject: the static handler's answer stands
// then.
std::optional<Response> NotFoundPage(const SiteOptions& site, const Request& req) {
  auto page = site.root.Open("/404.html", os::kOpenRead | os::kOpenNonBlocking);
  if (!page.ok()) return std::nullopt;
  Response res = InjectedPage(site, req, site.root.path() + "/404.html", std::move(*page));
  if (res.status != http::status::ok) return std::nullopt;
  res.status = http::status::not_found;
  return res;
}

}  // namespace

Response HandleWebsite(const SiteOptions& site, const Request& req) {
  auto target = ParseTarget(req.target());
  if (!target) return ErrorResponse(http::status::bad_request, "400 Bad Request");
  std::string path = target->path;
  if (path == "/auth/login" || path == "/auth/callback") {
    return RedirectResponse(req, http::status::found,
                            "http://" + site.host + ":" + std::to_string(site.port) + "/");
  }
  if (path == "/") path = "/index.html";

  bool candidate = EndsWith(path, ".html") || files::Extension(path).empty();
  // Joining cleans "." and ".." away; a result outside the root is left to
  // the static handler, which refuses it.
  std::string rel = CleanPath(path);
  std::string joined = rel == "/" ? site.root.path() : site.root.path() + rel;
  if (candidate && !rel.empty() && rel[0] == '/' && EndsWith(joined, ".html")) {
    auto page = site.root.Open(rel, os::kOpenRead | os::kOpenNonBlocking);
    if (page.ok()) return InjectedPage(site, req, joined, std::move(*page));
    // A page that exists but may not be read is the server's failure, as a
    // folder named like a page is; a path that may not be searched is the
    // static handler's 403.
    if (page.status().IsPermissionDenied() && site.root.Probe(rel).ok()) {
      return InternalError();
    }
  }
  Response res = ServeStatic(site.root, req);
  if (site.spa && res.status == http::status::not_found &&
      (req.method() == http::verb::get || req.method() == http::verb::head) &&
      files::Extension(path).empty()) {
    // Client-side routes: the app's own page, which reads the path itself.
    auto index = site.root.Open("/index.html", os::kOpenRead | os::kOpenNonBlocking);
    if (index.ok())
      return InjectedPage(site, req, site.root.path() + "/index.html", std::move(*index));
  }
  if (res.status == http::status::not_found) {
    if (std::optional<Response> page = NotFoundPage(site, req)) return std::move(*page);
  }
  return res;
}

}  // namespace tevra::web
