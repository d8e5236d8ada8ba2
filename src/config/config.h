// The per-user settings file <home>/.tevra/config: a YAML mapping with the
// keys api_token, username, api_url and default_website_name.
#pragma once

#include <string>

#include "base/status.h"

namespace tevra::config {

// Base URL of the hosted platform's API, used when the settings name none.
inline constexpr char kDefaultAPIURL[] = "https://api.tevra.dev/api/v1";

struct Config {
  std::string APIToken;            // api_token: empty means not logged in
  std::string Username;            // username
  std::string APIURL;              // api_url: empty means kDefaultAPIURL
  std::string DefaultWebsiteName;  // default_website_name
};

// The user's home folder: $HOME when set and non-empty, else the password
// database's entry for the current user, else ".".
std::string HomeDir();

// <home_dir>/.tevra/config; "." as the home folder gives .tevra/config.
std::string ConfigFilePath(const std::string& home_dir);

// Reads the settings file at `path` (ConfigFilePath). A missing file gives
// an empty record. Any other read failure: "error loading config: <cause>",
// also for anything but a regular file ("read <path>: not a regular file")
// and for a file over 1 MiB ("read <path>: larger than 1 MiB"); content that
// is not a valid record: "error parsing config: <cause>".
//
// Valid content is well-formed YAML up to the end of its first document (what
// follows is not read) holding nothing or a null, or a mapping in which no
// key appears twice. Of the mapping, only the four keys are read, each value
// taken as its text whatever its tag or look (0x1F, yes, 1e3 stay text); a
// null (empty, ~, null) is the empty string; a list or mapping in place of
// one of the four values makes the content invalid, and so do collections
// nested deeper than 64 levels (kMaxYAMLDepth).
Result<Config> Load(const std::string& path);

// Writes the whole record (all four keys, in order) to the settings file at
// `path`, creating the folder
// (0700) and file (0600) when missing; existing ones keep their modes. The
// text goes to a temporary file beside the settings file, which is then
// renamed over it, so an interrupted write never loses the stored token.
// Errors: "error creating config dir: ...", "error encoding config: ..." (a
// value that is not valid UTF-8; nothing is written), "error writing
// config: ...".
Status Save(const std::string& path, const Config& config);

// The record's APIURL when non-empty, else kDefaultAPIURL.
std::string GetAPIURL(const Config& config);

// The settings file's text for `config`: the four keys, one per line, in
// the order above, each value plain or double-quoted so that it reads back
// as the same string (for values that are valid UTF-8; Save refuses others).
std::string EncodeConfig(const Config& config);

}  // namespace tevra::config
