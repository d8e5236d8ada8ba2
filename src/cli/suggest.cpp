/*
 * Proposes subcommand names close to a word that named none. A name qualifies if it is at most two
 * edits from the word, ignoring case, or if it starts with the word. SuggestionText wraps the
 * matches in a printable block.
 */
#include "cli/suggest.h"

#include <algorithm>

#include "base/text.h"

namespace tevra::cli {
namespace {

constexpr int kMaxSuggestionDistance = 2;

}  // namespace

// Dynamic programming kept in two rows: prev holds distances for the first i-1 bytes of a, and cur
// is filled for the first i. Equal bytes carry the diagonal over; otherwise the cell is one plus
// the cheapest of delete, insert or substitute. Example: serv to serve ends at 1, one insertion.
int EditDistance(const std::string& a0, const std::string& b0) {
  const std::string a = AsciiLower(a0);
  const std::string b = AsciiLower(b0);
  std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      cur[j] =
          a[i - 1] == b[j - 1] ? prev[j - 1] : 1 + std::min({prev[j], cur[j - 1], prev[j - 1]});
    }
    // After the swap, prev holds the row just finished, which is why the result is read from prev.
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

std::vector<std::string> SuggestionsFor(const Command& cmd, const std::string& typed) {
  std::vector<std::string> out;
  const std::string lower_typed = AsciiLower(typed);
  for (const auto& sub : cmd.subcommands) {
    // The help command and commands that neither run nor group anything
    // visible are never proposed.
    if (sub.hidden || sub.Name() == "help") continue;
    // A command without a run function still counts when it groups at least one visible
    // subcommand.
    if (!sub.run && std::none_of(sub.subcommands.begin(), sub.subcommands.end(),
                                 [](const Command& s) { return !s.hidden; }))
      continue;
    const std::string name = sub.Name();
    // The prefix test lets a short start like comp match completion, which is far beyond two
    // edits.
    if (EditDistance(typed, name) <= kMaxSuggestionDistance ||
        StartsWith(AsciiLower(name), lower_typed))
      out.push_back(name);
  }
  return out;
}

std::string SuggestionText(const Command& cmd, const std::string& typed) {
  std::vector<std::string> names = SuggestionsFor(cmd, typed);
  if (names.empty()) return "";
  std::string out = "\n\nDid you mean this?\n";
  for (const auto& n : names) out += "\t" + n + "\n";
  return out;
}

}  // namespace tevra::cli
