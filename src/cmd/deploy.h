// Helpers of the deploy command, declared for their unit tests.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_output.h"
#include "files/env_file.h"
#include "files/scanner.h"

namespace tevra::cmd {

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
// the scan did not return, reporting each on `out`. When the scan
// could not read part of the folder, nothing is deleted and a warning says
// why: a file missing from an incomplete scan may well still exist.
void cleanupRemovedFiles(std::ostream& out, const std::string& base, const std::string& token,
                         const json& website, const files::ScanResult& scan);

// Writes each field of each service defined in `env` into the website's
// table <name>_config, addressed by `slug`, reporting on `out`; failures
// are warnings.
void seedServiceConfigs(std::ostream& out, const std::string& base, const std::string& token,
                        const std::string& slug, const files::EnvMap& env);

}  // namespace tevra::cmd
