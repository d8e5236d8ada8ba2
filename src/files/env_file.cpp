/*
 * Turns .env text into a key-value map and derives one service definition from each _URL key.
 * loadEnvFile reads the file through ReadProjectFile and passes its content to ParseEnv.
 * ServiceDefinitions then works on that map, looking up each service's _TOKEN and _AUTH_TYPE keys
 * in the same map.
 */
#include "files/env_file.h"

#include <algorithm>
#include <map>

#include "base/text.h"
#include "files/guarded_file.h"
#include "files/project_files.h"
#include "files/unicode_case.h"

namespace tevra::files {

EnvMap ParseEnv(std::string_view content) {
  EnvMap env;
  size_t start = 0;
  // The <= lets a last line without '\n' be parsed. For "A=1\n" (size 4), a final empty pass runs
  // at start 4, then start becomes 5 and the loop ends.
  while (start <= content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = TrimSpace(content.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view value = line.substr(eq + 1);
    // For the value 'abc', first is 1 and the last kept index is 3, giving abc; an empty value, or
    // one made only of quotes, becomes empty.
    size_t first = value.find_first_not_of("\"'");
    if (first == std::string_view::npos) {
      value = {};
    } else {
      value = value.substr(first, value.find_last_not_of("\"'") - first + 1);
    }
    // The key is not trimmed after '=', so "KEY =x" stores the key "KEY " with its space.
    env[std::string(line.substr(0, eq))] = std::string(value);
  }
  return env;
}

Result<ProjectLoad<EnvMap>> loadEnvFile(const std::string& dir) {
  GuardedRead read = ReadProjectFile(dir, kEnvFileName, kMaxEnvFileSize);
  // Both cases give an empty map plus the reason, while other read failures are returned as
  // errors.
  if (read.absent() || read.refused()) return ProjectLoad<EnvMap>{{}, read.Reason()};
  if (!read.ok()) return read.error;
  return ProjectLoad<EnvMap>{ParseEnv(read.content), ""};
}

std::vector<ServiceDefinition> ServiceDefinitions(const EnvMap& env) {
  static constexpr std::string_view kSuffix = "_URL";
  // Visit keys in byte order so that, of two keys naming the same service
  // ("PLEX_URL", "Plex_URL"), the result does not depend on hashing.
  std::map<std::string, ServiceDefinition> by_name;
  // The pointers refer into env, which stays unchanged for the whole call.
  std::vector<const std::pair<const std::string, std::string>*> entries;
  for (const auto& entry : env) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  for (const auto* entry : entries) {
    const std::string& key = entry->first;
    if (entry->second.empty() || !EndsWith(key, kSuffix)) continue;
    ServiceDefinition def;
    // "PLEX_URL" and "Plex_URL" both give the name "plex", and lookups then use "PLEX_TOKEN" and
    // "PLEX_AUTH_TYPE".
    def.name = UnicodeLower(std::string_view(key).substr(0, key.size() - kSuffix.size()));
    def.url = entry->second;
    std::string upper = UnicodeUpper(def.name);
    auto token = env.find(upper + "_TOKEN");
    def.token = token == env.end() || token->second.empty() ? "public" : token->second;
    if (auto auth = env.find(upper + "_AUTH_TYPE"); auth != env.end()) def.auth_type = auth->second;
    // Because 'L' sorts before 'l', "Plex_URL" is visited after "PLEX_URL" and its definition
    // wins.
    by_name[def.name] = std::move(def);
  }
  std::vector<ServiceDefinition> result;
  result.reserve(by_name.size());
  // Iterating the std::map yields the definitions sorted by name.
  for (auto& [name, def] : by_name) result.push_back(std::move(def));
  return result;
}

}  // namespace tevra::files
