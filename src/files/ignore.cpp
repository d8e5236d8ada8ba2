#include "files/ignore.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <utility>

#include "files/guarded_file.h"

namespace tevra::files {
namespace {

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

// The members of the bracket expression that opens at p[pi] ('['), with pi
// left on its closing ']'; nullopt when the expression is malformed (no
// closing ']', a lone backslash, an unknown class name), which makes the whole
// pattern match nothing. '/' is never a member.
std::optional<std::bitset<256>> ParseBracket(std::string_view p, size_t& pi) {
  std::bitset<256> members;
  auto set = [&members](unsigned char c) { members.set(c); };
  if (++pi >= p.size()) return std::nullopt;
  bool negated = p[pi] == '!' || p[pi] == '^';
  if (negated && ++pi >= p.size()) return std::nullopt;
  // The first character of a set may be ']' itself.
  unsigned char prev = 0;
  bool has_prev = false;
  for (bool first = true;; first = false) {
    if (pi >= p.size()) return std::nullopt;  // no closing ']'
    char c = p[pi];
    if (c == ']' && !first) break;
    if (c == '\\') {
      if (++pi >= p.size()) return std::nullopt;
      c = p[pi];
      set(c);
      prev = static_cast<unsigned char>(c);
      has_prev = true;
    } else if (c == '-' && has_prev && pi + 1 < p.size() && p[pi + 1] != ']') {
      char hi = p[++pi];
      if (hi == '\\') {
        if (++pi >= p.size()) return std::nullopt;
        hi = p[pi];
      }
      for (unsigned u = prev; u <= static_cast<unsigned char>(hi); ++u) set(u);
      has_prev = false;
    } else if (c == '[' && pi + 1 < p.size() && p[pi + 1] == ':') {
      size_t close = p.find(":]", pi + 2);
      if (close == std::string_view::npos) {
        // No ":]": the '[' is an ordinary member.
        set(c);
        prev = static_cast<unsigned char>(c);
        has_prev = true;
      } else {
        std::string_view name = p.substr(pi + 2, close - pi - 2);
        if (!IsClassName(name)) return std::nullopt;
        for (unsigned u = 0; u < 256; ++u) {
          if (InClass(name, static_cast<unsigned char>(u))) set(u);
        }
        pi = close + 1;
        has_prev = false;
      }
    } else {
      set(c);
      prev = static_cast<unsigned char>(c);
      has_prev = true;
    }
    ++pi;
  }
  if (negated) members.flip();
  members.reset('/');
  return members;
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

Glob::Glob(std::string_view p) {
  for (size_t pi = 0; pi < p.size(); ++pi) {
    switch (p[pi]) {
      case '\\':
        if (++pi >= p.size()) {
          matches_nothing_ = true;  // a lone trailing '\'
          return;
        }
        tokens_.push_back({Kind::kChar, p[pi]});
        break;
      case '?':
        tokens_.push_back({Kind::kAnyChar});
        break;
      case '*': {
        size_t first = pi;
        while (pi + 1 < p.size() && p[pi + 1] == '*') ++pi;
        size_t after = pi + 1;
        // A run of stars is one '*' unless it is a whole name: "**" after
        // a '/' (or at the start) and before one (or at the end).
        bool at_start = first == 0 || p[first - 1] == '/';
        bool at_end = after == p.size() || p[after] == '/' ||
                      (p[after] == '\\' && after + 1 < p.size() && p[after + 1] == '/');
        if (pi == first || !at_start || !at_end) {
          tokens_.push_back({Kind::kStar});
          break;
        }
        // "**/**" is "**": an optional folder chain before the new run
        // adds nothing, and dropping it keeps "**/" runs three states long.
        size_t n = tokens_.size();
        if (n >= 3 && tokens_[n - 3].kind == Kind::kOrNoFolder) tokens_.resize(n - 3);
        if (after < p.size() && p[after] == '/') tokens_.push_back({Kind::kOrNoFolder});
        tokens_.push_back({Kind::kStarStar});
        break;
      }
      case '[': {
        std::optional<std::bitset<256>> members = ParseBracket(p, pi);
        if (!members) {
          matches_nothing_ = true;
          return;
        }
        Token token{Kind::kSet};
        token.set = static_cast<uint32_t>(sets_.size());
        sets_.push_back(*members);
        tokens_.push_back(token);
        break;
      }
      default:
        tokens_.push_back({Kind::kChar, p[pi]});
        break;
    }
  }
}

bool Glob::Matches(std::string_view text, size_t* steps) const {
  if (steps) *steps = 0;
  if (matches_nothing_) return false;
  // live[i]: the text read so far can stand before token i; live[n]: the
  // text read so far matches the whole pattern.
  size_t n = tokens_.size();
  // Most patterns are short: their states fit on the stack.
  uint8_t on_stack[128];
  std::vector<uint8_t> on_heap;
  uint8_t* live = on_stack;
  if (2 * (n + 1) > sizeof(on_stack)) {
    on_heap.resize(2 * (n + 1));
    live = on_heap.data();
  }
  uint8_t* next = live + n + 1;
  std::memset(live, 0, n + 1);
  size_t count = 0;
  // Stars may match nothing, and "**/" may be skipped whole. Those moves
  // only go forward, so one pass in order takes them all.
  auto skip_empty = [&](uint8_t* states) {
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
      if (!states[i]) continue;
      ++count;
      any = true;
      const Token& token = tokens_[i];
      if (token.kind == Kind::kStar || token.kind == Kind::kStarStar) states[i + 1] = 1;
      if (token.kind == Kind::kOrNoFolder) states[i + 1] = states[i + 3] = 1;
    }
    return any || states[n];
  };
  live[0] = 1;
  skip_empty(live);
  for (char c : text) {
    std::memset(next, 0, n + 1);
    for (size_t i = 0; i < n; ++i) {
      if (!live[i]) continue;
      ++count;
      const Token& token = tokens_[i];
      switch (token.kind) {
        case Kind::kChar:
          if (c == token.ch) next[i + 1] = 1;
          break;
        case Kind::kAnyChar:
          if (c != '/') next[i + 1] = 1;
          break;
        case Kind::kSet:
          if (sets_[token.set].test(static_cast<unsigned char>(c))) next[i + 1] = 1;
          break;
        case Kind::kStar:
          if (c != '/') next[i] = 1;
          break;
        case Kind::kStarStar:
          next[i] = 1;
          break;
        case Kind::kOrNoFolder:
          break;
      }
    }
    std::swap(live, next);
    if (!skip_empty(live)) break;  // no way left; live[n] is 0 too
  }
  if (steps) *steps = count;
  return live[n] != 0;
}

bool GlobMatch(std::string_view pattern, std::string_view text) {
  return Glob(pattern).Matches(text);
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

    bool negated = !line.empty() && line[0] == '!';
    if (negated) line.remove_prefix(1);
    bool dir_only = !line.empty() && line.back() == '/';
    if (dir_only) line.remove_suffix(1);
    bool basename = line.find('/') == std::string_view::npos;
    if (!line.empty() && line[0] == '/') line.remove_prefix(1);
    if (line.empty()) continue;
    rules.patterns_.push_back(Pattern{Glob(line), negated, dir_only, basename});
  }
  return rules;
}

bool IgnoreRules::Excluded(std::string_view path, bool is_dir) const {
  size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    if (it->glob.Matches(it->basename ? base : path)) return !it->negated;
  }
  return false;
}

Result<ProjectLoad<IgnoreRules>> LoadIgnoreFile(const std::string& dir) {
  GuardedRead read = ReadProjectFile(dir, kIgnoreFileName, kMaxIgnoreFileSize);
  if (read.absent() || read.refused()) {
    return ProjectLoad<IgnoreRules>{IgnoreRules(), read.Reason()};
  }
  if (!read.ok()) return read.error;
  return ProjectLoad<IgnoreRules>{IgnoreRules::Parse(read.content), ""};
}

}  // namespace tevra::files
