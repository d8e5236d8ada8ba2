// The project folder's .env file and the service definitions derived from it.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace tevra::files {

using EnvMap = std::unordered_map<std::string, std::string>;

// Reads <dir>/.env. A missing or unreadable file gives an empty map.
EnvMap loadEnvFile(const std::string& dir);
// Parses .env content.
EnvMap ParseEnv(std::string_view content);

struct ServiceDefinition {
  std::string name;       // lower case; may be empty
  std::string url;
  std::string token;      // "public" when the .env names none
  std::string auth_type;  // empty when the .env names none
  std::string TableName() const { return name + "_config"; }
};

// One definition per <NAME>_URL entry with a non-empty value.
std::vector<ServiceDefinition> ServiceDefinitions(const EnvMap& env);

}  // namespace tevra::files
