#include "files/ignore.h"

#include <cctype>

#include "files/guarded_file.h"

namespace tevra::files {
namespace {

enum class Wild { kMatch, kNoMatch, kAbortAll, kAbortToStarStar };

bool InClass(std::string_view name, unsigned char c) {
  if (name == "alnum") return std::isalnum(c);
  if (name == "alpha") return std::isalpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c);
  if (name == "digit") return std::isdigit(c);
  if (name == "graph") return std::isgraph(c);
  if (name == "lower") return std::islower(c);
  if (name == "print") return std::isprint(c);
  if (name == "punct") return std::ispunct(c);
  if (name == "space") return std::isspace(c);
  if (name == "upper") return std::isupper(c);
  return std::isxdigit(c);  // the caller has checked the name
}

bool IsClassName(std::string_view name) {
  for (const char* known : {"alnum", "alpha", "blank", "cntrl", "digit", "graph", "lower", "print",
                            "punct", "space", "upper", "xdigit"}) {
    if (name == known) return true;
  }
  return false;
}

// Matches `p` from `pi` against `t` from `ti`. The two abort results cut the
// search short: kAbortAll when the text ran out (no later start of a '*' can
// match either), kAbortToStarStar when a single '*' would have to cross a
// '/' (only an enclosing "**" may go on trying).
Wild Match(std::string_view p, size_t pi, std::string_view t, size_t ti) {
  for (; pi < p.size(); ++pi, ++ti) {
    char pc = p[pi];
    if (ti >= t.size() && pc != '*') return Wild::kAbortAll;
    char tc = ti < t.size() ? t[ti] : '\0';
    switch (pc) {
      case '\\':
        if (++pi >= p.size()) return Wild::kNoMatch;  // a lone trailing '\' matches nothing
        if (tc != p[pi]) return Wild::kNoMatch;
        break;
      case '?':
        if (tc == '/') return Wild::kNoMatch;
        break;
      case '*': {
        bool cross = false;
        if (pi + 1 < p.size() && p[pi + 1] == '*') {
          size_t first = pi;
          while (pi + 1 < p.size() && p[pi + 1] == '*') ++pi;
          size_t after = pi + 1;
          bool at_start = first == 0 || p[first - 1] == '/';
          bool at_end = after == p.size() || p[after] == '/' ||
                        (p[after] == '\\' && after + 1 < p.size() && p[after + 1] == '/');
          if (at_start && at_end) {
            // "**/" also matches no folder at all: "a/**/b" matches "a/b".
            if (after < p.size() && p[after] == '/' && Match(p, after + 1, t, ti) == Wild::kMatch) {
              return Wild::kMatch;
            }
            cross = true;
          }
        }
        size_t next = pi + 1;
        if (next == p.size()) {
          if (!cross && t.find('/', ti) != std::string_view::npos) return Wild::kNoMatch;
          return Wild::kMatch;
        }
        if (!cross && p[next] == '/') {
          // One '*' before a '/' takes the rest of this name.
          size_t slash = t.find('/', ti);
          if (slash == std::string_view::npos) return Wild::kNoMatch;
          ti = slash - 1;  // the loop steps onto the '/', matched against the pattern's
          break;
        }
        for (; ti < t.size(); ++ti) {
          Wild w = Match(p, next, t, ti);
          if (w != Wild::kNoMatch) {
            if (!cross || w != Wild::kAbortToStarStar) return w;
          } else if (!cross && t[ti] == '/') {
            return Wild::kAbortToStarStar;
          }
        }
        return Wild::kAbortAll;
      }
      case '[': {
        if (++pi >= p.size()) return Wild::kAbortAll;
        bool negated = p[pi] == '!' || p[pi] == '^';
        if (negated && ++pi >= p.size()) return Wild::kAbortAll;
        bool matched = false;
        // The first character of a set may be ']' itself.
        unsigned char prev = 0;
        bool has_prev = false;
        bool first = true;
        for (;; first = false) {
          if (pi >= p.size()) return Wild::kAbortAll;
          char c = p[pi];
          if (c == ']' && !first) break;
          if (c == '\\') {
            if (++pi >= p.size()) return Wild::kAbortAll;
            c = p[pi];
            if (tc == c) matched = true;
            prev = static_cast<unsigned char>(c);
            has_prev = true;
          } else if (c == '-' && has_prev && pi + 1 < p.size() && p[pi + 1] != ']') {
            char hi = p[++pi];
            if (hi == '\\') {
              if (++pi >= p.size()) return Wild::kAbortAll;
              hi = p[pi];
            }
            unsigned char u = static_cast<unsigned char>(tc);
            if (u >= prev && u <= static_cast<unsigned char>(hi)) matched = true;
            has_prev = false;
          } else if (c == '[' && pi + 1 < p.size() && p[pi + 1] == ':') {
            size_t close = p.find(":]", pi + 2);
            if (close == std::string_view::npos) {
              // No ":]": the '[' is an ordinary member.
              if (tc == c) matched = true;
              prev = static_cast<unsigned char>(c);
              has_prev = true;
            } else {
              std::string_view name = p.substr(pi + 2, close - pi - 2);
              if (!IsClassName(name)) return Wild::kAbortAll;
              if (InClass(name, static_cast<unsigned char>(tc))) matched = true;
              pi = close + 1;
              has_prev = false;
            }
          } else {
            if (tc == c) matched = true;
            prev = static_cast<unsigned char>(c);
            has_prev = true;
          }
          ++pi;
        }
        if (matched == negated || tc == '/') return Wild::kNoMatch;
        break;
      }
      default:
        if (tc != pc) return Wild::kNoMatch;
        break;
    }
  }
  return ti < t.size() ? Wild::kNoMatch : Wild::kMatch;
}

// Trailing blanks go, except one escaped by a backslash.
std::string_view TrimTrailingSpaces(std::string_view line) {
  size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') {
    size_t backslashes = 0;
    while (backslashes < end - 1 && line[end - 2 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 1) break;
    --end;
  }
  return line.substr(0, end);
}

}  // namespace

bool GlobMatch(std::string_view pattern, std::string_view text) {
  return Match(pattern, 0, text, 0) == Wild::kMatch;
}

IgnoreRules IgnoreRules::Parse(std::string_view text) {
  IgnoreRules rules;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    line = TrimTrailingSpaces(line);

    Pattern pattern;
    if (!line.empty() && line[0] == '!') {
      pattern.negated = true;
      line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
      pattern.dir_only = true;
      line.remove_suffix(1);
    }
    pattern.basename = line.find('/') == std::string_view::npos;
    if (!line.empty() && line[0] == '/') line.remove_prefix(1);
    if (line.empty()) continue;
    pattern.text = std::string(line);
    rules.patterns_.push_back(std::move(pattern));
  }
  return rules;
}

bool IgnoreRules::Excluded(std::string_view path, bool is_dir) const {
  size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    if (GlobMatch(it->text, it->basename ? base : path)) return !it->negated;
  }
  return false;
}

Result<IgnoreRules> LoadIgnoreFile(const std::string& dir, std::string* refused) {
  GuardedRead read = ReadProjectFile(dir, kIgnoreFileName, kMaxIgnoreFileSize);
  if (refused != nullptr) *refused = read.Reason();
  if (!read.ok()) {
    if (read.absent() || read.refused()) return IgnoreRules();
    return read.error;
  }
  return IgnoreRules::Parse(read.content);
}

}  // namespace tevra::files
