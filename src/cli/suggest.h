// "Did you mean this?" for a word that names no command.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace tevra::cli {

// Edit distance (insertions, deletions, substitutions of single bytes)
// between `a` and `b`, ASCII letters compared without case.
int EditDistance(const std::string& a, const std::string& b);

// The visible subcommands of `cmd` (not `help`, not hidden) whose name is
// at most two edits from `typed` or starts with it, both ignoring case, in
// the order they were registered.
std::vector<std::string> SuggestionsFor(const Command& cmd, const std::string& typed);

// "" when there are no suggestions, else "\n\nDid you mean this?\n" and one
// "\t<name>\n" line per suggestion.
std::string SuggestionText(const Command& cmd, const std::string& typed);

}  // namespace tevra::cli
