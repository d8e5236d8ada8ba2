/*
 * Produces the settings that injected pages receive and places them in HTML. PageSettingsFromEnv
 * merges the folder's .env with defaults once. SettingsScript then renders those settings for each
 * request, and under a wildcard bind it may swap the API host for the one in the Host header.
 * InsertScript puts the result into the page.
 */
#include "web/page_injection.h"

#include <algorithm>

#include "base/mock_user.h"
#include "base/text.h"
#include "net/local_origin.h"

namespace tevra::web {
namespace {

// A missing key gives an empty string, the same as an empty value, so WithDefault treats both as
// missing.
std::string EnvValue(const files::EnvMap& env, const std::string& name) {
  auto it = env.find(name);
  return it == env.end() ? std::string() : it->second;
}

std::string WithDefault(std::string value, std::string fallback) {
  return value.empty() ? fallback : value;
}

}  // namespace

PageSettings PageSettingsFromEnv(const files::EnvMap& env, const std::string& host, int mock_port,
                                 std::string user_email, bool dev_mode) {
  PageSettings page;
  page.api_url = WithDefault(EnvValue(env, "TEVRA_API_URL"),
                             "http://" + host + ":" + std::to_string(mock_port) + "/api/v1");
  page.api_token = WithDefault(EnvValue(env, "TEVRA_API_TOKEN"), "stub-svc-auth-908172");
  page.website_path = WithDefault(EnvValue(env, "TEVRA_WEBSITE_PATH"), "localhost");
  // TMDB_TOKEN wins when set; otherwise TEVRA_TMDB_TOKEN is used, and that may be empty too.
  page.tmdb_token = WithDefault(EnvValue(env, "TMDB_TOKEN"), EnvValue(env, "TEVRA_TMDB_TOKEN"));
  page.user_email = std::move(user_email);
  page.dev_mode = dev_mode;
  // Only when the folder names no API URL of its own. A wildcard host cannot be reached by that
  // name from a page, so each request's Host is used instead.
  if (IsWildcardHost(host) && EnvValue(env, "TEVRA_API_URL").empty()) {
    page.api_port_for_request_host = mock_port;
  }
  return page;
}

std::string SettingsScript(const PageSettings& page, std::string_view host_header) {
  std::string api_url = page.api_url;
  if (page.api_port_for_request_host > 0) {
    if (std::string host = HostForURL(host_header); !host.empty()) {
      api_url = "http://" + host + ":" + std::to_string(page.api_port_for_request_host) + "/api/v1";
    }
  }
  std::string s;
  s += "<script>\n";
  s += "  window.TEVRA_CONFIG = {\n";
  s += "    apiUrl: '" + api_url + "',\n";
  s += "    apiToken: '" + page.api_token + "',\n";
  s += "    websitePath: '" + page.website_path + "'\n";
  s += "  };\n";
  s += "  window.TEVRA_USER = {\n";
  s += "    id: " + std::to_string(kMockUser.id) + ",\n";
  s += "    email: '" + page.user_email + "',\n";
  s += "    username: '" + std::string(kMockUser.page_username) + "',\n";
  s += std::string("    public: ") + (kMockUser.is_public ? "true" : "false") + ",\n";
  s += std::string("    extra: { isAdmin: ") + (kMockUser.is_admin ? "true" : "false") + " }\n";
  s += "  };\n";
  // Optional lines are commented out rather than left out, which keeps the script at sixteen lines
  // in every case.
  s += std::string("  ") + (page.dev_mode ? "" : "// ") + "window.TEVRA_DEV_MODE = true;\n";
  s += std::string("  ") + (page.tmdb_token.empty() ? "// " : "") + "window.TMDB_TOKEN = '" +
       page.tmdb_token + "';\n";
  s += "</script>";
  return s;
}

std::string InsertScript(std::string html, const std::string& script) {
  // The search is exact and case-sensitive, and it takes the first match, so "<BODY>" or "<body
  // class=a>" is not found and the script goes at position 0.
  size_t at = html.find("</head>");
  if (at == std::string::npos) at = html.find("<body>");
  if (at == std::string::npos) at = 0;
  html.insert(at, script);
  return html;
}

}  // namespace tevra::web
