// Generated help and usage text.
#pragma once

#include <functional>
#include <string>

#include "cli/parser.h"

namespace tevra::cli {

// The usage text of chain.back(): "Usage:" with its usage lines, then
// "Aliases:", "Examples:", "Available Commands:" (sorted by name, `help`
// included), "Flags:", "Environment variables:" (only when
// `with_environment`, as help asked for shows it) and "Additional help
// topics:" where they apply, and the `Use "<path> [command] --help" ...` line
// when there are subcommands. Ends with a line break. `with_help_flag` lists
// --help among the flags.
std::string UsageText(const CommandChain& chain, bool with_help_flag = true,
                      bool with_environment = false);

// What --help prints: the long description (else the short one) with
// trailing blanks removed, a blank line, and the usage text with its
// environment variables when the command runs something or has subcommands.
std::string HelpText(const CommandChain& chain);

// The usage line of chain.back(): the parent's command path, the command's
// `use`, and " [flags]" when `has_flags` unless the table says otherwise.
std::string UseLine(const CommandChain& chain, bool has_flags);

// The value placeholder shown after a flag: a `quoted` word of its usage
// text, else its kind ("string", "int"; "" for booleans). Sets *usage to the
// usage text with that word's backquotes removed.
std::string FlagValueName(const Flag& f, std::string* usage);

// The flag column's value part: " <name>" for a value that must be given,
// "[=<name>]" for one that may be left out (Flag::implicit_value), "" for
// booleans. `value_name` is FlagValueName's.
std::string FlagValueColumn(const Flag& f, const std::string& value_name);

// The note that ends a flag's description when its default is not the zero
// value of its kind: ` (default "localhost")`, ` (default 8080)`; else "".
std::string FlagDefaultNote(const Flag& f);

// Flags, and the subcommands `keep` accepts, in order of their names
// (equal names keep their order).
std::vector<const Flag*> SortedFlags(const std::vector<Flag>& flags);
std::vector<const Command*> SortedSubcommands(
    const Command& c, const std::function<bool(const Command&)>& keep = nullptr);

// The "Flags:" block: one line per flag sorted by name, descriptions
// aligned three blanks after the longest flag column.
std::string FlagUsages(const std::vector<Flag>& flags);

}  // namespace tevra::cli
