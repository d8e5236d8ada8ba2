// Ignore-file glob matching against a reference matcher.
//
// The input is a pattern, a line feed, then the path to match. The
// reference is the backtracking matcher the program used before (the one
// git's wildmatch follows, with its cut-offs), kept here on its own and
// stopped after a budget of steps, since some patterns take it exponential
// time. Properties: whenever the reference finishes, Glob agrees with it;
// Glob never takes more steps than the pattern's length times
// (2 × the path's length + 1), so a slow input stops the run at once.
#include <cctype>
#include <optional>

#include "files/ignore.h"
#include "fuzz_support.h"

namespace {

// Checks Glob from files/ignore.h against Reference, a budgeted backtracking glob matcher whose
// outcomes are the Wild values. Reference::Match walks pattern and path together from given
// offsets and recurses at each star. kAbortAll tells every enclosing star that no later start
// point can help, kAbortToStarStar lets only a ** retry, and kOverBudget unwinds everything once
// steps_ passes kReferenceBudget. The entry point splits the input at its first line feed, runs
// Glob with a step counter, checks that counter against its bound, and compares answers only when
// Reference finished.
enum class Wild { kMatch, kNoMatch, kAbortAll, kAbortToStarStar, kOverBudget };

// Both Match calls and star start points count as steps; past this, Run gives nullopt.
constexpr size_t kReferenceBudget = 200000;

struct NamedClass {
  std::string_view name;
  int (*member)(int);
};

int IsBlank(int c) { return c == ' ' || c == '\t'; }

// Only these names are accepted inside "[:name:]"; any other name aborts the whole match.
constexpr NamedClass kClasses[] = {
    {"alnum", isalnum}, {"alpha", isalpha}, {"blank", IsBlank}, {"cntrl", iscntrl},
    {"digit", isdigit}, {"graph", isgraph}, {"lower", islower}, {"print", isprint},
    {"punct", ispunct}, {"space", isspace}, {"upper", isupper}, {"xdigit", isxdigit},
};

const NamedClass* FindClass(std::string_view name) {
  for (const auto& c : kClasses) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

class Reference {
 public:
  Reference(std::string_view p, std::string_view t) : p_(p), t_(t) {}

  // The answer, or nullopt when the budget ran out first.
  std::optional<bool> Run() {
    Wild w = Match(0, 0);
    if (w == Wild::kOverBudget) return std::nullopt;
    return w == Wild::kMatch;
  }

 private:
  // Each call counts one step on entry, so deep recursion alone also uses up the budget.
  Wild Match(size_t pi, size_t ti) {
    std::string_view p = p_, t = t_;
    if (++steps_ > kReferenceBudget) return Wild::kOverBudget;
    for (; pi < p.size(); ++pi, ++ti) {
      char pc = p[pi];
      // The path is used up but pattern remains, and only a star can match empty, so shifting any
      // outer star further cannot help either.
      if (ti >= t.size() && pc != '*') return Wild::kAbortAll;
      char tc = ti < t.size() ? t[ti] : '\0';
      switch (pc) {
        case '\\':
          if (++pi >= p.size()) return Wild::kNoMatch;
          if (tc != p[pi]) return Wild::kNoMatch;
          break;
        case '?':
          if (tc == '/') return Wild::kNoMatch;
          break;
        case '*': {
          bool cross = false;
          if (p.substr(pi, 2) == "**") {
            // A ** crosses folders only when it starts a segment and what follows is empty or a
            // slash; pi is left on the last star, so next is the first character after the stars.
            bool after_slash = pi == 0 || p[pi - 1] == '/';
            pi = p.find_first_not_of('*', pi);
            if (pi == std::string_view::npos) pi = p.size();
            std::string_view rest = p.substr(pi--);
            if (after_slash && (rest.empty() || rest[0] == '/' || rest.substr(0, 2) == "\\/")) {
              if (!rest.empty() && rest[0] == '/') {
                Wild w = Match(pi + 2, ti);
                if (w == Wild::kMatch || w == Wild::kOverBudget) return w;
              }
              cross = true;
            }
          }
          size_t next = pi + 1;
          if (next == p.size()) {
            // A trailing single star takes the rest of the path only when the rest holds no slash.
            if (!cross && t.find('/', ti) != std::string_view::npos) return Wild::kNoMatch;
            return Wild::kMatch;
          }
          if (!cross && p[next] == '/') {
            size_t slash = t.find('/', ti);
            if (slash == std::string_view::npos) return Wild::kNoMatch;
            // One before the slash, because the loop's ++ti then lands on it for the pattern's
            // slash.
            ti = slash - 1;
            break;
          }
          for (; ti < t.size(); ++ti) {
            if (++steps_ > kReferenceBudget) return Wild::kOverBudget;
            Wild w = Match(next, ti);
            if (w != Wild::kNoMatch) {
              // Under ** an inner kAbortToStarStar does not end the search; the next start point
              // is tried.
              if (!cross || w != Wild::kAbortToStarStar) return w;
            } else if (!cross && t[ti] == '/') {
              // A single star cannot pass this slash, so only an enclosing ** may retry.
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
          unsigned char prev = 0;
          bool has_prev = false;
          for (bool first = true;; first = false) {
            if (pi >= p.size()) return Wild::kAbortAll;
            char c = p[pi];
            // A ']' right after the opening or negation is a literal member.
            if (c == ']' && !first) break;
            if (c == '\\') {
              if (++pi >= p.size()) return Wild::kAbortAll;
              c = p[pi];
              matched |= tc == c;
              prev = static_cast<unsigned char>(c);
              has_prev = true;
            } else if (c == '-' && has_prev && pi + 1 < p.size() && p[pi + 1] != ']') {
              char hi = p[++pi];
              if (hi == '\\') {
                if (++pi >= p.size()) return Wild::kAbortAll;
                hi = p[pi];
              }
              unsigned char u = static_cast<unsigned char>(tc);
              matched |= u >= prev && u <= static_cast<unsigned char>(hi);
              has_prev = false;
            } else if (c == '[' && pi + 1 < p.size() && p[pi + 1] == ':') {
              size_t close = p.find(":]", pi + 2);
              if (close == std::string_view::npos) {
                matched |= tc == c;
                prev = static_cast<unsigned char>(c);
                has_prev = true;
              } else {
                const NamedClass* named = FindClass(p.substr(pi + 2, close - pi - 2));
                if (!named) return Wild::kAbortAll;
                matched |= named->member(static_cast<unsigned char>(tc)) != 0;
                pi = close + 1;
                has_prev = false;
              }
            } else {
              matched |= tc == c;
              prev = static_cast<unsigned char>(c);
              has_prev = true;
            }
            ++pi;
          }
          // A bracket never matches '/', negated or not.
          if (matched == negated || tc == '/') return Wild::kNoMatch;
          break;
        }
        default:
          if (tc != pc) return Wild::kNoMatch;
          break;
      }
    }
    // The pattern is used up, so the match holds only if the path is too.
    return ti < t.size() ? Wild::kNoMatch : Wild::kMatch;
  }

  std::string_view p_, t_;
  size_t steps_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = tevra::fuzz::AsText(data, size);
  size_t eol = input.find('\n');
  std::string_view pattern = input.substr(0, eol);
  // Without a line feed the whole input is the pattern and the path is empty.
  std::string_view path = eol == std::string_view::npos ? "" : input.substr(eol + 1);

  size_t steps = 0;
  bool matched = tevra::files::Glob(pattern).Matches(path, &steps);
  // For example, pattern "*a" against path "xyz" allows 2 × (2 × 3 + 1) = 14 steps.
  FUZZ_CHECK(steps <= pattern.size() * (2 * path.size() + 1));

  std::optional<bool> expected = Reference(pattern, path).Run();
  // When the reference ran out of budget, only the step bound is checked.
  if (expected) FUZZ_CHECK(matched == *expected);
  return 0;
}
