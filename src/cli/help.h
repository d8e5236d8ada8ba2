// Generated help and usage text.
#pragma once

#include <string>

#include "cli/parser.h"

namespace tevra::cli {

// The usage text of chain.back(): "Usage:" with its usage lines, then
// "Aliases:", "Examples:", "Available Commands:" (sorted by name, `help`
// included), "Flags:" and "Additional help topics:" where they apply, and
// the `Use "<path> [command] --help" ...` line when there are subcommands.
// Ends with a line break. `with_help_flag` lists --help among the flags.
std::string UsageText(const CommandChain& chain, bool with_help_flag = true);

// What --help prints: the long description (else the short one) with
// trailing blanks removed, a blank line, and the usage text when the
// command runs something or has subcommands.
std::string HelpText(const CommandChain& chain);

// The "Flags:" block: one line per flag sorted by name, descriptions
// aligned three blanks after the longest flag column.
std::string FlagUsages(const std::vector<Flag>& flags);

}  // namespace tevra::cli
