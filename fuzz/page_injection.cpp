// Page injection of the website server. The input's first part (see
// SplitParts) is a .env text that sets the page settings, the second the
// page.
//
// Properties: the script has its sixteen lines (more only where a setting
// holds line feeds); the injected page is the page plus the script, nothing
// lost and nothing else added, with the script right before the first
// "</head>", else before the first "<body>", else at the very start.
#include <algorithm>

#include "files/env_file.h"
#include "fuzz_support.h"
#include "web/page_injection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> parts = tevra::fuzz::SplitParts(tevra::fuzz::AsText(data, size));
  std::string_view env_text = parts.size() > 1 ? parts[0] : "";
  std::string html(parts.back());

  tevra::files::EnvMap env = tevra::files::ParseEnv(env_text);
  bool dev_mode = !env_text.empty() && env_text[0] == 'D';
  tevra::web::PageSettings page =
      tevra::web::PageSettingsFromEnv(env, "localhost", 3000, "developer@localhost", dev_mode);
  std::string script = tevra::web::SettingsScript(page);

  size_t inserted_lines = 0;
  for (const std::string* value :
       {&page.api_url, &page.api_token, &page.website_path, &page.tmdb_token, &page.user_email}) {
    inserted_lines += std::count(value->begin(), value->end(), '\n');
  }
  FUZZ_CHECK(static_cast<size_t>(std::count(script.begin(), script.end(), '\n')) ==
             15 + inserted_lines);
  FUZZ_CHECK(script.rfind("<script>\n", 0) == 0);
  FUZZ_CHECK(script.size() >= 9 && script.compare(script.size() - 9, 9, "</script>") == 0);

  size_t at = html.find("</head>");
  if (at == std::string::npos) at = html.find("<body>");
  if (at == std::string::npos) at = 0;
  std::string injected = tevra::web::InsertScript(html, script);
  FUZZ_CHECK(injected.size() == html.size() + script.size());
  FUZZ_CHECK(injected.compare(at, script.size(), script) == 0);
  FUZZ_CHECK(injected.compare(0, at, html, 0, at) == 0);
  FUZZ_CHECK(injected.compare(at + script.size(), std::string::npos, html, at) == 0);
  return 0;
}
