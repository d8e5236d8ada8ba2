/*
 * Builds and queries a table that maps a dotted file extension to a MIME type. BuildTable fills
 * one hash map in a fixed order: built-in entries, then each globs2 file, then each mime.types
 * file, then the given registrations, then the override list, so a later writer replaces an
 * earlier value for the same key. File and registration entries go through SetType, which
 * lower-cases the key. Built-in and override entries are written directly as literals.
 * ProcessTable builds the shared table once, on first use. The two test entry points build a fresh
 * table on every call and leave the shared one untouched.
 */
#include "files/mime_types.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "base/text.h"
#include "files/unicode_case.h"
#include "os/content_types.h"

namespace tevra::files {
namespace {

using MimeTable = std::unordered_map<std::string, std::string>;

#ifdef _WIN32
// Windows registers its types in the registry alone.
const std::vector<std::string> kGlobFiles;
const std::vector<std::string> kMimeTypesFiles;
#else
const std::vector<std::string> kGlobFiles = {"/usr/local/share/mime/globs2",
                                             "/usr/share/mime/globs2"};
const std::vector<std::string> kMimeTypesFiles = {"/etc/mime.types", "/etc/apache2/mime.types",
                                                  "/etc/apache/mime.types",
                                                  "/etc/httpd/conf/mime.types"};
#endif

// A text type without a declared charset is served as UTF-8: that is what
// web pages and style sheets written today are.
std::string WithCharset(std::string type) {
  // Only a "text/" type without a charset parameter changes: "text/plain" becomes "text/plain;
  // charset=utf-8", while "text/html; charset=iso-8859-1" and "image/png" pass through unchanged.
  if (StartsWith(type, "text/") && type.find("charset=") == std::string::npos) {
    type += "; charset=utf-8";
  }
  return type;
}

// Lookups lower-case their key too, so storing the lower-cased extension lets ".CSS", ".Css" and
// ".css" all find this entry.
void SetType(MimeTable* table, std::string_view ext, std::string_view type) {
  (*table)[UnicodeLower(ext)] = WithCharset(std::string(type));
}

// shared-mime-info's globs2: "weight:type:pattern[:flags]" lines, sorted by
// weight, highest first.
void LoadGlobs(const std::string& path, MimeTable* table) {
  std::ifstream in(path);
  if (!in) return;
  // The set of extensions already met is kept per file, so a later globs2 file can still replace
  // what an earlier one set. Within one file, only the first line naming an extension counts.
  std::unordered_map<std::string, bool> seen;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t first = line.find(':');
    if (first == std::string::npos) continue;
    size_t second = line.find(':', first + 1);
    if (second == std::string::npos) continue;
    // For "50:application/x-glob:*.Glob:cs", type is "application/x-glob" and pattern is
    // "*.Glob:cs", which the next line cuts to "*.Glob" at the flags colon.
    std::string type = line.substr(first + 1, second - first - 1);
    std::string pattern = line.substr(second + 1);
    if (size_t flags = pattern.find(':'); flags != std::string::npos) pattern.resize(flags);
    // Patterns must begin with "*." and name at least one character after it. "*.[ab]x" passes
    // this check and is dropped on the next one for its bracket.
    if (pattern.size() < 3 || pattern[0] != '*' || pattern[1] != '.') continue;
    // The extension keeps its dot: "*.Glob" gives ".Glob", the same form that SetType and Find
    // expect.
    std::string ext = pattern.substr(1);
    if (ext.find_first_of("*?[") != std::string::npos) continue;
    std::string key = UnicodeLower(ext);
    if (seen[key]) continue;
    seen[key] = true;
    SetType(table, ext, type);
  }
}

// mime.types: "type ext1 ext2 ..." lines, '#' comments.
void LoadMimeTypes(const std::string& path, MimeTable* table) {
  std::ifstream in(path);
  if (!in) return;
  std::string line;
  while (std::getline(in, line)) {
    // The comment is stripped before splitting, so "text/css css # trailing comment" yields only
    // the extension "css".
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    std::string type;
    // Blank and comment-only lines yield no type. A type listed with no extensions sets nothing.
    if (!(fields >> type)) continue;
    std::string ext;
    while (fields >> ext) SetType(table, "." + ext, type);
  }
}

MimeTable BuildTable(const std::vector<std::string>& glob_files,
                     const std::vector<std::string>& mime_types_files,
                     const std::vector<os::ContentTypeRegistration>& registered) {
  MimeTable table;
  static constexpr std::pair<std::string_view, std::string_view> kBuiltIn[] = {
      {".avif", "image/avif"},
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".wasm", "application/wasm"},
      {".webp", "image/webp"},
      {".xml", "text/xml; charset=utf-8"},
  };
  // Built-in values already carry their charset because they bypass WithCharset.
  for (const auto& [ext, type] : kBuiltIn) table[std::string(ext)] = type;
  for (const std::string& path : glob_files) LoadGlobs(path, &table);
  // Running mime.types after the globs lets it win: a glob line "*.jpg" as image/png is replaced
  // by a "image/jpeg jpg" line.
  for (const std::string& path : mime_types_files) LoadMimeTypes(path, &table);
  // This is the only layer fed from outside the files, from os::RegisteredContentTypes or from a
  // test.
  for (const auto& [ext, type] : registered) SetType(&table, ext, type);
  // Our own registrations win over whatever the system says, so that a
  // deployed site gets the same types on every machine.
  static constexpr std::pair<std::string_view, std::string_view> kOverrides[] = {
      {".js", "application/javascript"},
      {".mjs", "application/javascript"},
      {".svg", "image/svg+xml"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".eot", "application/vnd.ms-fontobject"},
      {".ico", "image/x-icon"},
  };
  // Written raw, so ".js" ends as "application/javascript" with no charset, even after mime.types
  // or a built-in set a text type for it.
  for (const auto& [ext, type] : kOverrides) table[std::string(ext)] = type;
  return table;
}

// Built once and never destroyed: server threads may still look types up
// while the process exits.
const MimeTable& ProcessTable() {
  // std::call_once makes any concurrent first callers wait for the single build. The table is
  // allocated on the heap and never deleted.
  static std::once_flag once;
  static const MimeTable* table = nullptr;
  std::call_once(once, [] {
    table = new MimeTable(BuildTable(kGlobFiles, kMimeTypesFiles, os::RegisteredContentTypes()));
  });
  return *table;
}

std::optional<std::string> Find(const MimeTable& table, std::string_view ext) {
  // An extension missing from every layer, such as ".no-such-ext", yields nullopt.
  auto it = table.find(UnicodeLower(ext));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::optional<std::string> LookupMimeType(std::string_view ext) {
  return Find(ProcessTable(), ext);
}

std::optional<std::string> LookupMimeTypeWithSources(
    std::string_view ext, const std::vector<std::string>& glob_files,
    const std::vector<std::string>& mime_types_files) {
  // Passing no registrations keeps the result independent of the machine's registry. Built-ins and
  // overrides still apply.
  return Find(BuildTable(glob_files, mime_types_files, {}), ext);
}

std::optional<std::string> LookupMimeTypeWithRegistrations(
    std::string_view ext, const std::vector<std::pair<std::string, std::string>>& registered) {
  // With both file lists empty, the table holds only built-ins, the given registrations and the
  // overrides.
  return Find(BuildTable({}, {}, registered), ext);
}

}  // namespace tevra::files
