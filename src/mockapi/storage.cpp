// The storage file that keeps the tables between runs, the seeding of
// service tables from .env, and the background saver.
#include "base/json_codec.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "base/url_chars.h"
#include "files/file_io.h"
#include "files/guarded_file.h"
#include "mockapi/server_internal.h"
#include "mockapi/url.h"
#include "os/file.h"
#include "os/names.h"

namespace tevra::mockapi {
namespace {

// Nesting depth of a JSON text, counting brackets outside strings.
bool WithinDepth(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// The code unit of a "\uXXXX" escape at text[i], or -1.
int EscapedCodeUnit(std::string_view text, size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int digit = HexDigitValue(text[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Replaces each escaped surrogate that is not half of a high-low pair by
// "\ufffd". Browsers write such escapes for a string cut inside a pair, and
// the decoder would refuse the whole document for it.
std::string RepairLoneSurrogates(std::string_view text) {
  if (text.find("\\u") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (!in_string || c != '\\') {
      if (c == '"') in_string = !in_string;
      out += c;
      ++i;
      continue;
    }
    int unit = EscapedCodeUnit(text, i);
    if (unit < 0xD800 || unit > 0xDFFF) {
      // Any other escape, copied whole so that an escaped quote or
      // backslash is not taken for the end of the string.
      size_t n = unit < 0 ? std::min<size_t>(2, text.size() - i) : 6;
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    int next = EscapedCodeUnit(text, i + 6);
    if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      out.append(text.substr(i, 12));
      i += 12;
    } else {
      out += "\\ufffd";
      i += 6;
    }
  }
  return out;
}

// The member named `name`, compared without regard to ASCII case when no
// exact match exists (as names in the storage file have always been read).
const json* FindMember(const json& object, const std::string& name) {
  auto exact = object.find(name);
  if (exact != object.end()) return &*exact;
  for (const auto& [key, value] : object.items()) {
    if (AsciiLower(key) == name) return &value;
  }
  return nullptr;
}

// The largest storage file read back; a larger one is moved aside whole
// by the first save, as an undecodable one is copied aside.
constexpr size_t kMaxStorageFileSize = size_t{256} << 20;

// What the storage path holds, read without following a link: a regular
// file's content, or a link's own target text.
struct StoredFile {
  std::string content;
  bool is_link = false;
  // Why a file that is there was not read (files::GuardedRead::Reason),
  // and whether it is a regular file too large to read.
  std::string refused;
  bool too_large = false;
};

// The read error when the path is missing (not-found) or cannot be read (a
// folder, say); a file that breaks the rule is a StoredFile with `refused`.
Result<StoredFile> ReadStorageFile(const std::string& path) {
  Result<os::FileStatus> st = os::StatPath(path, false, "");
  if (st.ok() && st->kind == os::FileKind::kLink) {
    Result<std::string> target = os::ReadLink(path, "readlink " + path);
    if (!target.ok()) return target.status();
    StoredFile link;
    link.content = std::move(*target);
    link.is_link = true;
    return link;
  }
  // O_NOFOLLOW still refuses a link put there since; a pipe does not stall
  // and is not read, nor is a device.
  files::GuardedRead read = files::ReadRegularFile(path, kMaxStorageFileSize, {.no_follow = true});
  if (!read.ok() && !read.refused()) return read.error;
  StoredFile file;
  file.content = std::move(read.content);
  file.refused = read.Reason();
  file.too_large = read.refusal == files::Refusal::kTooLarge;
  return file;
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Replaces path (a link there is replaced, never followed) by a file holding
// content: mode 0600, or the mode of the regular file it replaces. A regular
// file we may not write is left alone.
Status WriteStorageFile(const std::string& path, const std::string& content) {
  return files::ReplaceFile(
      path, content, {.new_file_mode = 0600, .follow_link = false, .require_write_access = true});
}

// Makes path a link to target, replacing whatever was there.
Status WriteLinkAtomic(const std::string& path, const std::string& target) {
  std::string tmp;
  // A fresh name beside path.
  Result<os::File> reserved = os::CreateUniqueFile(path + ".tmp-", &tmp);
  if (!reserved.ok()) return reserved.status();
  reserved->Reset();
  (void)os::RemoveFile(tmp, "");
  if (Status s = os::MakeLink(target, tmp, "symlink " + tmp); !s.ok()) return s;
  if (Status s = os::Rename(tmp, path, "rename " + tmp + " " + path); !s.ok()) {
    (void)os::RemoveFile(tmp, "");
    return s;
  }
  return Status::OK();
}

Status MoveAside(const std::string& path, const std::string& aside) {
  return os::Rename(path, aside, "rename " + path + " " + aside);
}

}  // namespace

std::optional<json> DecodeValue(std::string_view text, int max_depth) {
  // A raw NUL byte is never valid JSON (the decoder would take it for the end).
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (!WithinDepth(text, max_depth)) return std::nullopt;
  std::optional<json> value = DecodeJSON(RepairLoneSurrogates(text));
  if (value) NormalizeNumbers(*value);
  return value;
}

void Server::Impl::Print(std::string_view line) {
  std::lock_guard lock(out_mu);
  *options.out << VisibleText(line) << '\n' << std::flush;
}

void Server::Impl::loadStorage() {
  // A storage file that is missing or cannot be read leaves the tables
  // empty.
  Result<StoredFile> file = ReadStorageFile(options.storage_path);
  if (!file.ok()) return;
  if (!file->refused.empty()) {
    const std::string& path = options.storage_path;
    Print(files::NotReadingWarning(path.substr(path.rfind('/') + 1), file->refused));
    if (file->too_large) {
      Undecodable moved;
      moved.too_large = true;
      undecodable = std::move(moved);
    }
    return;
  }
  // A link is never read through: what it points at (a key, another
  // project's data) is none of the preview's business.
  if (file->is_link) {
    undecodable = Undecodable{std::move(file->content), true};
    return;
  }
  const std::string& content = file->content;
  auto failed = [&] {
    if (!IsBlank(content)) undecodable = Undecodable{std::move(file->content), false};
  };
  auto doc = DecodeValue(content, kMaxStorageDepth);
  if (!doc || !(doc->is_object() || doc->is_null())) return failed();
  if (doc->is_null()) return;
  const json* stored_tables = FindMember(*doc, "tables");
  const json* stored_secrets = FindMember(*doc, "secrets");
  if (stored_tables && !stored_tables->is_null()) {
    if (!stored_tables->is_object()) return failed();
    for (const auto& [name, table] : stored_tables->items()) {
      if (!table.is_object() && !table.is_null()) return failed();
    }
  }
  if (stored_secrets && !stored_secrets->is_null() && !stored_secrets->is_object()) {
    return failed();
  }
  if (stored_tables && !stored_tables->is_null()) {
    tables.clear();
    for (const auto& [name, table] : stored_tables->items()) tables[name] = table;
  }
  if (stored_secrets && !stored_secrets->is_null()) secrets = *stored_secrets;
}

void Server::Impl::seedFromEnv() {
  for (const files::ServiceDefinition& def : files::ServiceDefinitions(envVars)) {
    json& table = tables[def.TableName()];
    if (!table.is_object()) table = json::object();
    table["url"] = def.url;
    table["token"] = def.token;
    if (!def.auth_type.empty()) table["auth_type"] = def.auth_type;
    Print("  Seeded " + def.TableName() + " from .env (" + RedactPassword(def.url) + ")");
  }
}

Status Server::Impl::saveStorage() {
  json doc = json::object();
  {
    // The snapshot is taken under the shared lock; encoding and writing run
    // without it so that no table change waits for the disk.
    std::shared_lock lock(mu);
    json snapshot = json::object();
    for (const auto& [name, table] : tables) snapshot[name] = table;
    doc["tables"] = std::move(snapshot);
    doc["secrets"] = secrets;
  }
  doc["saved_at"] = NowTimestamp();
  std::string text;
  try {
    text = EncodeJSONIndented(doc);
  } catch (const std::exception& e) {
    return Status::Error(std::string("encoding failed: ") + e.what());
  }
  if (undecodable) {
    // Keep the undecodable file (or link) before it is replaced; if that
    // cannot be done, leave it alone and try again next time.
    const std::string aside = options.storage_path + ".corrupt";
    Status kept = undecodable->too_large ? MoveAside(options.storage_path, aside)
                  : undecodable->is_link ? WriteLinkAtomic(aside, undecodable->content)
                                         : WriteStorageFile(aside, undecodable->content);
    if (!kept.ok()) return kept;
    undecodable.reset();
  }
  return WriteStorageFile(options.storage_path, text);
}

// A failed save is tried again a few times (a disk that was full for a
// moment, a file briefly locked by another program), then reported.
void Server::Impl::SaveWithRetries() {
  Status saved;
  for (int attempt = 0;; ++attempt) {
    try {
      saved = saveStorage();
    } catch (const std::exception& e) {
      saved = Status::Error(e.what());
    }
    if (saved.ok() || attempt == kSaveRetries) break;
    std::this_thread::sleep_for(options.save_retry_pause);
  }
  if (!saved.ok())
    Print("  Warning: could not save " + os::ShownPath(options.storage_path) + ": " +
          saved.message());
}

void Server::Impl::StartSaver() {
  saver = std::thread([this] {
    std::unique_lock lock(save_mu);
    for (;;) {
      save_cv.wait(lock, [this] { return save_pending || save_stop; });
      if (!save_pending) return;
      save_pending = false;
      save_writing = true;
      lock.unlock();
      SaveWithRetries();
      lock.lock();
      save_writing = false;
      save_cv.notify_all();
    }
  });
}

void Server::Impl::RequestSave() {
  std::lock_guard lock(save_mu);
  save_pending = true;
  save_cv.notify_all();
}

void Server::Impl::WaitForSaves() {
  std::unique_lock lock(save_mu);
  save_cv.wait(lock, [this] { return !save_pending && !save_writing; });
}

void Server::Impl::StopSaver() {
  if (!saver.joinable()) return;
  {
    std::lock_guard lock(save_mu);
    save_stop = true;
    save_cv.notify_all();
  }
  saver.join();
}

}  // namespace tevra::mockapi
