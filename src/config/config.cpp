#include "config/config.h"

#include <cerrno>
#include <optional>
#include <set>

#include "base/text.h"
#include "config/yaml_document.h"
#include "config/yaml_scalar.h"
#include "files/file_io.h"
#include "files/guarded_file.h"
#include "os/file.h"
#include "os/home.h"
#include "os/names.h"

namespace tevra::config {
namespace {

// The keys in the order they are written.
struct Field {
  const char* key;
  std::string Config::*member;
};
constexpr Field kFields[] = {
    {"api_token", &Config::APIToken},
    {"username", &Config::Username},
    {"api_url", &Config::APIURL},
    {"default_website_name", &Config::DefaultWebsiteName},
};

// "a" + "b" with one separator; "." as the folder means the working folder,
// so that it does not appear in the paths shown to the user.
std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string ParentDir(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates `dir` and its missing parents with mode 0700, like `mkdir -p`.
// Folders that already exist keep their mode.
Status MakeDirs(const std::string& dir) {
  auto is_folder = [&dir] {
    Result<os::FileStatus> st = os::StatPath(dir, true, "");
    return st.ok() ? std::optional<bool>(st->kind == os::FileKind::kDirectory) : std::nullopt;
  };
  if (std::optional<bool> folder = is_folder()) {
    if (*folder) return Status::OK();
    return ErrnoStatus("mkdir " + os::ShownPath(dir), ENOTDIR);
  }
  std::string parent = ParentDir(dir);
  if (parent != dir && parent != "." && parent != "/") {
    Status s = MakeDirs(parent);
    if (!s.ok()) return s;
  }
  Status made = os::MakeFolder(dir, 0700, "mkdir " + os::ShownPath(dir));
  // Another process may have created it in between.
  if (!made.ok() && is_folder().value_or(false)) return Status::OK();
  return made;
}

std::string LinePrefix(const YAMLItem& item) { return "line " + std::to_string(item.line) + ": "; }

// Decodes YAML text into a record. Only the four keys are read; a key given
// twice, a list or a mapping in place of a value, or anything but a mapping
// (or nothing) at the top makes the whole content invalid.
Result<Config> Decode(const std::string& text) {
  YAMLTopLevel doc;
  Status s = ReadTopLevelYAML(text, &doc);
  if (!s.ok()) return s;
  if (doc.root.kind == YAMLItem::Kind::kNull) return Config{};
  if (doc.root.kind != YAMLItem::Kind::kMapping) {
    return Status::Error(LinePrefix(doc.root) +
                         "cannot decode a non-mapping into the settings record");
  }
  Config result;
  std::set<std::string> seen;
  for (const auto& [key, value] : doc.entries) {
    if (key.kind != YAMLItem::Kind::kScalar && key.kind != YAMLItem::Kind::kNull) continue;
    if (!seen.insert(key.text).second) {
      return Status::Error(LinePrefix(key) + "mapping key \"" + key.text + "\" already defined");
    }
    for (const Field& f : kFields) {
      if (key.text != f.key) continue;
      switch (value.kind) {
        case YAMLItem::Kind::kScalar:
          result.*f.member = value.text;
          break;
        case YAMLItem::Kind::kNull:
          break;
        case YAMLItem::Kind::kSequence:
        case YAMLItem::Kind::kMapping:
          return Status::Error(LinePrefix(value) + "cannot decode " +
                               (value.kind == YAMLItem::Kind::kSequence ? "a list" : "a mapping") +
                               " into the string " + key.text);
      }
    }
  }
  return result;
}

// YAML text is Unicode: a value that is not valid UTF-8 could be written but
// never read back, and the next Load would lose the whole record.
Status CheckEncodable(const Config& config) {
  for (const Field& f : kFields) {
    if (!IsValidUTF8(config.*f.member)) {
      return Status::Error(std::string("the value of ") + f.key + " is not valid UTF-8");
    }
  }
  return Status::OK();
}

}  // namespace

std::string HomeDir() { return os::HomeFolder(); }

std::string ConfigFilePath(const std::string& home_dir) {
  return JoinPath(JoinPath(home_dir, ".tevra"), "config");
}

std::string EncodeConfig(const Config& config) {
  std::string text;
  for (const Field& f : kFields) {
    text += f.key;
    text += ": ";
    text += QuoteYAMLScalar(config.*f.member);
    text += "\n";
  }
  return text;
}

Result<Config> Load(const std::string& path) {
  // Not blocking on a FIFO, never reading a device or more than the cap.
  files::GuardedRead read = files::ReadRegularFile(path, files::kMaxSettingsFileSize);
  if (!read.ok()) {
    if (read.absent()) return Config{};
    return Status::Wrap("error loading config", read.error);
  }
  Result<Config> config = Decode(read.content);
  if (!config.ok()) return Status::Wrap("error parsing config", config.status());
  return config;
}

Status Save(const std::string& path, const Config& config) {
  Status s = MakeDirs(ParentDir(path));
  if (!s.ok()) return Status::Wrap("error creating config dir", s);
  s = CheckEncodable(config);
  if (!s.ok()) return Status::Wrap("error encoding config", s);
  // An interrupted write must never lose the stored token; a settings file
  // rewritten through sudo stays its user's.
  files::ReplaceOptions options;
  options.keep_owner = true;
  s = files::ReplaceFile(path, EncodeConfig(config), options);
  if (!s.ok()) return Status::Wrap("error writing config", s);
  return Status::OK();
}

std::string GetAPIURL(const Config& config) {
  return config.APIURL.empty() ? kDefaultAPIURL : config.APIURL;
}

}  // namespace tevra::config
