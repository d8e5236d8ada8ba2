// The .env reader and the service definitions derived from its entries.
//
// Properties: a key holds no "=" and no line feed and starts with neither
// white space nor "#" (such lines are skipped or split elsewhere); no value
// starts or ends with a quote; writing the entries back as KEY='VALUE' lines
// reads back as the same map; every service definition comes from a
// non-empty <NAME>_URL entry, has the token its <NAME>_TOKEN entry gives or
// "public", and there is exactly one per service name.
#include <set>

#include "base/text.h"
#include "files/env_file.h"
#include "files/unicode_case.h"
#include "fuzz_support.h"

namespace {

bool IsQuote(char c) { return c == '"' || c == '\''; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tevra::files::EnvMap;
  const EnvMap env = tevra::files::ParseEnv(tevra::fuzz::AsText(data, size));

  std::string written;
  for (const auto& [key, value] : env) {
    FUZZ_CHECK(key.find('=') == std::string::npos && key.find('\n') == std::string::npos);
    FUZZ_CHECK(key.empty() || key[0] != '#');
    FUZZ_CHECK(tevra::TrimSpace(key + "=").size() == key.size() + 1);
    FUZZ_CHECK(value.find('\n') == std::string::npos);
    FUZZ_CHECK(value.empty() || (!IsQuote(value.front()) && !IsQuote(value.back())));
    written += key + "='" + value + "'\n";
  }
  FUZZ_CHECK(tevra::files::ParseEnv(written) == env);

  std::set<std::string> names;
  for (const auto& def : tevra::files::ServiceDefinitions(env)) {
    FUZZ_CHECK(names.insert(def.name).second);
    FUZZ_CHECK(!def.url.empty() && !def.token.empty());
    FUZZ_CHECK(def.TableName() == def.name + "_config");
    bool from_entry = false;
    for (const auto& [key, value] : env) {
      if (tevra::EndsWith(key, "_URL") && value == def.url &&
          tevra::files::UnicodeLower(std::string_view(key).substr(0, key.size() - 4)) == def.name) {
        from_entry = true;
      }
    }
    FUZZ_CHECK(from_entry);
    auto token = env.find(tevra::files::UnicodeUpper(def.name) + "_TOKEN");
    FUZZ_CHECK(def.token ==
               (token == env.end() || token->second.empty() ? "public" : token->second));
  }
  std::set<std::string> lowered;
  for (const auto& [key, value] : env) {
    if (!value.empty() && tevra::EndsWith(key, "_URL")) {
      lowered.insert(tevra::files::UnicodeLower(std::string_view(key).substr(0, key.size() - 4)));
    }
  }
  FUZZ_CHECK(names == lowered);
  return 0;
}
