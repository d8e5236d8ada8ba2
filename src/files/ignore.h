// The ignore file of a project folder: ".tevraignore" at the folder's root,
// one pattern per line, read with the rules ignore files commonly follow:
//
//  - blank lines and lines starting with '#' are skipped; trailing blanks
//    are trimmed unless escaped with '\'; "\#" and "\!" begin a pattern
//    with a literal '#' or '!';
//  - '*' and '?' never match '/', "[...]" is a set of characters, '\'
//    makes the next character literal; "**" between slashes, at the start
//    before a '/' or at the end after one matches across folders ("**/a",
//    "a/**/b", "a/**");
//  - a pattern with a '/' other than at its end (a leading '/' too) is
//    matched against the whole path below the root; otherwise against the
//    last name of the path, at any depth;
//  - a trailing '/' matches folders only;
//  - '!' re-includes what an earlier line excluded; the last matching line
//    wins. Nothing inside an excluded folder can be re-included, because
//    the walk never enters it.
//
// Matching is case-sensitive.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "files/guarded_file.h"

namespace tevra::files {

inline constexpr std::string_view kIgnoreFileName = ".tevraignore";

// A glob pattern as described above, read once. Matching never backtracks:
// it follows every way the pattern can stand against the text at once, so
// its time is bounded by the pattern's length times the text's length
// whatever the pattern ("**/**/**/*a*b" costs no more than "**/*a*b").
class Glob {
 public:
  explicit Glob(std::string_view pattern);

  // Whether the whole of `text` matches. When `steps` is given it receives
  // the number of steps the match took, which is never more than the
  // pattern's length times (2 × the text's length + 1).
  bool Matches(std::string_view text, size_t* steps = nullptr) const;

 private:
  enum class Kind : uint8_t {
    kChar,      // `ch` itself ('/' included)
    kAnyChar,   // '?': one character other than '/'
    kSet,       // "[...]": one character of sets_[set], never '/'
    kStar,      // '*': any characters other than '/'
    kStarStar,  // "**" between slashes: any characters
    // Before the "**" of "**/": no character, and the "**/" may be skipped
    // as a whole, so that "a/**/b" matches "a/b".
    kOrNoFolder,
  };
  struct Token {
    Kind kind;
    char ch = 0;
    uint32_t set = 0;
  };
  std::vector<Token> tokens_;
  std::vector<std::bitset<256>> sets_;
  bool matches_nothing_ = false;  // an unclosed set, an unknown class, a trailing '\'
};

class IgnoreRules {
 public:
  // The rules of an ignore file's text; no rules for "".
  static IgnoreRules Parse(std::string_view text);

  // True when the last line that matches `path` (relative to the root,
  // '/'-separated, no leading or trailing '/') excludes it. `is_dir` says
  // whether the path names a folder. Parents are not looked at: the caller
  // does not descend into an excluded folder.
  bool Excluded(std::string_view path, bool is_dir) const;

  bool empty() const { return patterns_.empty(); }

 private:
  struct Pattern {
    Glob glob;              // without '!', leading '/' and trailing '/'
    bool negated = false;   // '!': re-includes
    bool dir_only = false;  // trailing '/'
    bool basename = false;  // no '/': matched against the last name only
  };
  std::vector<Pattern> patterns_;
};

// Reads "<dir>/.tevraignore" as a project file (ReadProjectFile, at most
// kMaxIgnoreFileSize bytes). No such file: empty rules. A file that breaks
// the rule (a link out of the folder, a FIFO, too large) counts as missing,
// with `refused` saying why. Any other failure (a folder of that name, no
// permission) is the read error.
Result<ProjectLoad<IgnoreRules>> LoadIgnoreFile(const std::string& dir);

// Whether `text` matches the glob `pattern` as described above ('*' and
// '?' stop at '/', "**" crosses folders where it stands between slashes):
// Glob(pattern).Matches(text).
bool GlobMatch(std::string_view pattern, std::string_view text);

}  // namespace tevra::files
