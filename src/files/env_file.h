// The project folder's .env file and the service definitions derived from it.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "base/status.h"
#include "files/guarded_file.h"

namespace tevra::files {

using EnvMap = std::unordered_map<std::string, std::string>;

// Reads <dir>/.env (".env" in the working folder when `dir` is empty) as a
// project file (ReadProjectFile, at most kMaxEnvFileSize bytes). A missing
// file gives an empty map. A file that is there but breaks the rule (a link
// out of the folder, a FIFO, too large) counts as missing, with `refused`
// saying why. A file that is there but cannot be read (no permission, a
// folder) is the read error; the callers go on with an empty map then.
Result<ProjectLoad<EnvMap>> loadEnvFile(const std::string& dir);

// Parses .env content: lines end at '\n' only; each line is trimmed of
// Unicode white space (a byte-order mark is kept); empty lines, lines
// starting with '#' and lines without '=' are skipped. The key is the text
// before the first '=', exactly; the value is the rest with every '"' and
// '\'' removed from its two ends. A later key replaces an earlier one. No
// expansion, no "export", no multi-line values.
EnvMap ParseEnv(std::string_view content);

struct ServiceDefinition {
  std::string name;       // lower case; may be empty
  std::string url;        // the <NAME>_URL value
  std::string token;      // <NAME>_TOKEN, or "public" when missing or empty
  std::string auth_type;  // <NAME>_AUTH_TYPE; empty when missing or empty
  std::string TableName() const { return name + "_config"; }
};

// One definition per key ending in "_URL" (upper case, exactly) with a
// non-empty value; the name is the rest of the key lower-cased, and the
// token and auth-type keys are looked up under the upper-cased name. Keys
// that name the same service collapse into one definition. Sorted by name.
std::vector<ServiceDefinition> ServiceDefinitions(const EnvMap& env);

}  // namespace tevra::files
