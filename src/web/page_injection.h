// The website handler of the preview server: HTML pages get a script that
// points them at the mock data API; everything else goes to the static file
// handler.
#pragma once

#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "files/env_file.h"
#include "web/response.h"
#include "web/site_root.h"

namespace tevra::web {

// What the injected script tells the page. Values go into the script as they
// are, without escaping.
struct PageSettings {
  std::string api_url;
  std::string api_token;
  std::string website_path;
  std::string tmdb_token;  // empty: the TMDB line is commented out
  std::string user_email;  // the mock user's placeholder address
  bool dev_mode = false;   // false: the dev-mode line is commented out
};

// The page settings from the served folder's .env: TEVRA_API_URL (default
// "http://<host>:<mock_port>/api/v1"), TEVRA_API_TOKEN, TEVRA_WEBSITE_PATH
// ("localhost"), TMDB_TOKEN or else TEVRA_TMDB_TOKEN. Empty values count as
// missing.
PageSettings PageSettingsFromEnv(const files::EnvMap& env, const std::string& host, int mock_port,
                                 std::string user_email, bool dev_mode);

// The sixteen-line <script> element, lines joined by "\n", no final line feed.
std::string SettingsScript(const PageSettings& page);

// Inserts `script` before the first "</head>", else before the first
// "<body>", else at the start of `html`.
std::string InsertScript(std::string html, const std::string& script);

// Pages larger than this are served as they are, by the static handler.
inline constexpr uint64_t kMaxInjectedPageSize = 32 * 1024 * 1024;

// The large pages already warned about, shared by copies of the options.
struct WarnedPages {
  std::mutex mu;
  std::set<std::string> paths;
};

struct SiteOptions {
  SiteRoot root;     // the served folder (SiteRoot::Open)
  std::string host;  // for the login redirect
  int port = 0;
  PageSettings page;
  uint64_t max_injected_size = kMaxInjectedPageSize;
  // Where the warning about a page too large to inject goes, once per page.
  std::ostream* out = &std::cout;
  std::shared_ptr<WarnedPages> warned = std::make_shared<WarnedPages>();
  // --watch: injected pages also get LiveReloadScript, right after the
  // settings script.
  bool live_reload = false;
  // --spa: a GET or HEAD that the static handler would answer 404, for a
  // path whose last segment has no extension, gets the root's index.html,
  // injected (still 404 when there is none).
  bool spa = false;
};

// The website handler, whatever the method:
// - "/auth/login" and "/auth/callback" redirect (302) to the site root;
// - "/" stands for "/index.html";
// - a path ending in ".html", or without extension, that joins to a file
//   ending in ".html" inside the root is read and answered as text/html with
//   the script injected (500 "Internal Server Error" when it cannot be read);
//   the file is opened as SiteRoot::Open allows, a HEAD request does not
//   read it, and one larger than `max_injected_size` is left to ServeStatic
//   with a warning on `out`;
// - everything else is answered by ServeStatic with the request unchanged,
//   except for the single-page fallback of `spa`.
Response HandleWebsite(const SiteOptions& site, const Request& req);

}  // namespace tevra::web
