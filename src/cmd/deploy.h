// Helpers of the deploy command, declared for their unit tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_output.h"
#include "config/config.h"
#include "files/env_file.h"
#include "files/scanner.h"

namespace tevra::cmd {

// The variable that hands the API token to deploy, list and link without a
// settings file, as CI jobs do.
inline constexpr char kTokenVariable[] = "TEVRA_TOKEN";

// Who the platform requests act for.
struct Account {
  std::string token;  // TEVRA_TOKEN when set and non-empty, else the file's api_token
  // The settings file's record: empty when there is no file or it could not
  // be read. Its APIToken is the file's own, never the variable's.
  config::Config settings;
  // False when the settings file exists but could not be read or parsed:
  // saving would then overwrite the user's file.
  bool settings_loaded = false;
};

// Loads the settings and settles the token. Without one, prints "Error: Not
// logged in. Run 'tevra login' first." and returns nullopt. A settings file
// that cannot be read counts as not logged in unless TEVRA_TOKEN is set.
std::optional<Account> LoggedInAccount();

// The website's identifier in URLs: trimmed, lower-cased in the Unicode
// sense, every run of characters outside a-z, 0-9, '-' and '_' replaced by
// one '-', and '-' stripped from both ends. "Café Été" -> "caf-t".
std::string slugify(std::string_view name);

// The string member `key` of a platform record; "" when missing, not a
// string, or when `object` is no object.
std::string StringField(const json& object, const char* key);

// The string entries of the record's file_list that the scan did not
// return, in list order (an entry listed twice comes twice).
std::vector<std::string> FilesToRemove(const json& website, const files::ScanResult& scan);

// Deletes on the platform every string entry of the record's file_list that
// the scan did not return, reporting each on standard output. When the scan
// could not read part of the folder, nothing is deleted and a warning says
// why: a file missing from an incomplete scan may well still exist.
void cleanupRemovedFiles(const std::string& base, const std::string& token, const json& website,
                         const files::ScanResult& scan);

// Writes each field of each service defined in `env` into the website's
// table <name>_config, addressed by `slug`; failures are warnings.
void seedServiceConfigs(const std::string& base, const std::string& token, const std::string& slug,
                        const files::EnvMap& env);

}  // namespace tevra::cmd
