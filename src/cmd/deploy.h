// Helpers of the deploy command, declared for their unit tests.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_codec.h"
#include "files/env_file.h"
#include "files/scanner.h"
#include "platform/requests.h"

namespace tevra::cmd {

// The website's identifier in URLs: trimmed, lower-cased in the Unicode
// sense, every run of characters outside a-z, 0-9, '-' and '_' replaced by
// one '-', and '-' stripped from both ends. "Café Été" -> "caf-t".
std::string slugify(std::string_view name);

// The string entries of the record's file_list that the scan did not
// return, in list order (an entry listed twice comes twice).
std::vector<std::string> FilesToRemove(const json& website, const files::ScanResult& scan);

// What a deploy did, as `deploy --json` reports it; a dry run fills it with
// what the deploy would do.
struct DeployReport {
  std::string name;  // as the success lines show it (a dry run: the settled or found name)
  std::string url;   // the site base and the website's url; "" when unknown
  bool created = false;
  size_t uploaded = 0;
  std::vector<std::string> removed;          // files deleted on the platform
  std::vector<std::string> failed_removals;  // deletions the platform refused or that failed
  std::vector<std::string> tables;           // "table/field" values written
};

// Where a deploy's platform requests go, where its lines are written, what
// shows the upload's progress (nothing when empty), and the report it fills
// (none when null).
struct Deployment {
  std::ostream& out;
  const platform::Api& api;
  platform::UploadProgress progress;
  DeployReport* report = nullptr;
};

// Deletes on the platform every string entry of the record's file_list that
// the scan did not return, reporting each on the deployment's output. When
// the scan could not read part of the folder, nothing is deleted and a
// warning says why: a file missing from an incomplete scan may well still
// exist.
void cleanupRemovedFiles(const Deployment& deployment, const json& website,
                         const files::ScanResult& scan);

// Writes each field of each service defined in `env` into the website's
// table <name>_config, addressed by `slug`, reporting on the deployment's
// output; failures are warnings.
void seedServiceConfigs(const Deployment& deployment, const std::string& slug,
                        const files::EnvMap& env);

}  // namespace tevra::cmd
