// The script the preview injects into HTML pages: the settings that point
// a page at the mock data API, and where in the page it goes.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace tevra::web
