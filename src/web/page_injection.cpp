#include "web/page_injection.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"
#include "files/scanner.h"
#include "web/static_handler.h"
#include "web/url_path.h"

namespace tevra::web {
namespace {

std::string EnvValue(const files::EnvMap& env, const std::string& name) {
  auto it = env.find(name);
  return it == env.end() ? std::string() : it->second;
}

std::string WithDefault(std::string value, std::string fallback) {
  return value.empty() ? fallback : value;
}

Result<std::string> ReadWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ErrnoStatus("open " + path, errno);
  OpenFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return ErrnoStatus("stat " + path, errno);
  if (!S_ISREG(st.st_mode)) return Status::Error(path + " is not a regular file");
  std::string content;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoStatus("read " + path, errno);
    if (n == 0) return content;
    content.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

PageSettings PageSettingsFromEnv(const files::EnvMap& env, const std::string& host, int mock_port,
                                 std::string user_email, bool dev_mode) {
  PageSettings page;
  page.api_url = WithDefault(EnvValue(env, "TEVRA_API_URL"),
                             "http://" + host + ":" + std::to_string(mock_port) + "/api/v1");
  page.api_token = WithDefault(EnvValue(env, "TEVRA_API_TOKEN"), "stub-svc-auth-908172");
  page.website_path = WithDefault(EnvValue(env, "TEVRA_WEBSITE_PATH"), "localhost");
  page.tmdb_token = WithDefault(EnvValue(env, "TMDB_TOKEN"), EnvValue(env, "TEVRA_TMDB_TOKEN"));
  page.user_email = std::move(user_email);
  page.dev_mode = dev_mode;
  return page;
}

std::string InjectedScript(const PageSettings& page) {
  std::string s;
  s += "<script>\n";
  s += "  window.TEVRA_CONFIG = {\n";
  s += "    apiUrl: '" + page.api_url + "',\n";
  s += "    apiToken: '" + page.api_token + "',\n";
  s += "    websitePath: '" + page.website_path + "'\n";
  s += "  };\n";
  s += "  window.TEVRA_USER = {\n";
  s += "    id: 123,\n";
  s += "    email: '" + page.user_email + "',\n";
  s += "    username: 'developer',\n";
  s += "    public: true,\n";
  s += "    extra: { isAdmin: true }\n";
  s += "  };\n";
  s += std::string("  ") + (page.dev_mode ? "" : "// ") + "window.TEVRA_DEV_MODE = true;\n";
  s += std::string("  ") + (page.tmdb_token.empty() ? "// " : "") + "window.TMDB_TOKEN = '" +
       page.tmdb_token + "';\n";
  s += "</script>";
  return s;
}

std::string InjectScript(std::string html, const std::string& script) {
  size_t at = html.find("</head>");
  if (at == std::string::npos) at = html.find("<body>");
  if (at == std::string::npos) at = 0;
  html.insert(at, script);
  return html;
}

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
  // Joining cleans "." and ".." away; a result outside the root (or one that
  // smuggles a NUL byte) is left to the static handler, which refuses it.
  std::string rel = CleanPath(path);
  std::string joined = rel == "/" ? site.root : site.root + rel;
  bool inside = !rel.empty() && rel[0] == '/' && rel.find('\0') == std::string::npos &&
                !HasSecretSegment(rel);
  struct stat st {};
  if (candidate && inside && EndsWith(joined, ".html") && ::stat(joined.c_str(), &st) == 0) {
    auto page = ReadWholeFile(joined);
    if (!page.ok()) {
      return ErrorResponse(http::status::internal_server_error, "Internal Server Error");
    }
    Response res;
    res.header.set(http::field::content_type, "text/html");
    res.SetText(InjectScript(std::move(*page), InjectedScript(site.page)));
    return res;
  }
  return ServeStatic(site.root, req);
}

}  // namespace tevra::web
