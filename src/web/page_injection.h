// The script the preview injects into HTML pages: the settings that point
// a page at the mock data API, and where in the page it goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/env_file.h"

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
  // Under a wildcard bind without TEVRA_API_URL: the mock's port, and a
  // page's API URL names the host that page was requested by, so that a page
  // opened from another device calls the mock at the same address. 0: every
  // page gets api_url.
  int api_port_for_request_host = 0;
};

// The page settings from the served folder's .env: TEVRA_API_URL (default
// "http://<host>:<mock_port>/api/v1", which a wildcard host makes follow
// each page's request), TEVRA_API_TOKEN, TEVRA_WEBSITE_PATH ("localhost"),
// TMDB_TOKEN or else TEVRA_TMDB_TOKEN. Empty values count as missing.
PageSettings PageSettingsFromEnv(const files::EnvMap& env, const std::string& host, int mock_port,
                                 std::string user_email, bool dev_mode);

// The sixteen-line <script> element, lines joined by "\n", no final line feed,
// for a page requested with the Host header value `host_header` (empty:
// none). The API URL is "http://<host>:<api_port_for_request_host>/api/v1"
// when that port is set and the header names a plain host (HostForURL in
// net/local_origin.h); otherwise api_url.
std::string SettingsScript(const PageSettings& page, std::string_view host_header = {});

// Inserts `script` before the first "</head>", else before the first
// "<body>", else at the start of `html`.
std::string InsertScript(std::string html, const std::string& script);

// Pages larger than this are served as they are, by the static handler.
inline constexpr uint64_t kMaxInjectedPageSize = 32 * 1024 * 1024;

}  // namespace tevra::web
