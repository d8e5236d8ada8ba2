// Finding the command a command line names and parsing its flags.
//
// The rules are those of GNU-style long and short flags: `--name value`,
// `--name=value`, `-n value`, `-nvalue`, `-n=value`, grouped one-letter
// booleans (`-fh`), `--` ending the flags. Booleans given alone are true and
// take only attached values (`--force=false`).
#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "cli/command.h"

namespace tevra::cli {

// A command together with the commands above it: path.front() is the root,
// path.back() the command itself.
using CommandChain = std::vector<const Command*>;

// "tevra", "tevra completion bash": the names along the chain.
std::string CommandPath(const CommandChain& chain);

// The flags `cmd` accepts on its own command line: its table flags plus
// --help/-h (no shorthand when -h is taken, none at all when the table
// defines "help" itself).
std::vector<Flag> FlagsWithHelp(const Command& cmd);

// The words of `args` that could name subcommands: not flags, not values of
// flags that take one (by `flags`), not empty, and none after `--`.
std::vector<std::string> StripFlags(const std::vector<std::string>& args,
                                    const std::vector<Flag>& flags);

// The subcommand named by `name` (its name or an alias, exactly), or nullptr.
const Command* FindSubcommand(const Command& cmd, const std::string& name);

struct FoundCommand {
  CommandChain chain;
  std::vector<std::string> args;  // the command line minus the command words
};

// Follows the leading non-flag words of `args` down from `root` as far as
// they name subcommands. Never fails: a word that names nothing stays in
// `args` for the caller to judge.
FoundCommand FindCommand(const Command& root, const std::vector<std::string>& args);

// The word that the root refuses as an unknown command: when the search
// ended at a root that has subcommands, its first remaining non-flag word
// (words after `--` are the root's own arguments). "" when there is none.
std::string UnknownCommandWord(const FoundCommand& found);

// Parses `args` against `flags` into `inv`: every flag gets its default, the
// given ones their value (booleans "true"/"false", integers in decimal), and
// the remaining words become inv->args. Stops at the first bad flag.
Status ParseFlags(const std::vector<Flag>& flags, const std::vector<std::string>& args,
                  Invocation* inv);

}  // namespace tevra::cli
