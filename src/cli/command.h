// The command table: commands are data. One Command describes a command's
// name, usage, descriptions, argument limit, flags and run function; the same
// table drives parsing, help, suggestions and shell completion.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"

namespace tevra::cli {

// kStringArray: a text flag that may be given several times; each value is
// kept, in the order given.
enum class FlagKind { kBool, kString, kInt, kStringArray };

struct Flag {
  Flag() = default;
  Flag(std::string name, char shorthand, FlagKind kind, std::string default_value,
       std::string usage, std::function<Status(const std::string&)> validate = {},
       std::string implicit_value = "")
      : name(std::move(name)),
        shorthand(shorthand),
        kind(kind),
        default_value(std::move(default_value)),
        usage(std::move(usage)),
        validate(std::move(validate)),
        implicit_value(std::move(implicit_value)) {}

  std::string name;    // long name, without the leading "--"
  char shorthand = 0;  // one-letter form, or 0 for none
  FlagKind kind = FlagKind::kString;
  std::string default_value;  // as text: "false", "8080", ""; none for kStringArray
  std::string usage;          // help text
  // Checks one text value as it is parsed; the error's message is the reason
  // in "invalid argument <value> for <flag> flag: <reason>". Empty: any text.
  std::function<Status(const std::string&)> validate;
  // The value of a text flag given without one (`--poll`): such a flag
  // takes a value only attached (`--poll=1s`), never the next word. Empty:
  // the flag needs a value.
  std::string implicit_value;
};

// What the parser hands to a run function: positional arguments and the
// value of every flag of the command (defaults filled in).
class Invocation {
 public:
  std::vector<std::string> args;

  bool GetBool(const std::string& name) const;
  const std::string& GetString(const std::string& name) const;
  int64_t GetInt(const std::string& name) const;
  // The values of a kStringArray flag, in the order given.
  const std::vector<std::string>& GetStringArray(const std::string& name) const;
  // True when the user gave the flag on the command line.
  bool Changed(const std::string& name) const;

  // Filled by the parser.
  std::map<std::string, std::string> values;
  std::map<std::string, std::vector<std::string>> arrays;  // kStringArray flags
  std::map<std::string, bool> changed;
};

using RunFunc = std::function<Status(const Invocation&)>;

struct Command {
  std::string use;         // usage line; its first word is the name
  std::string short_desc;  // one line, shown in command lists
  std::string long_desc;   // shown by --help; short_desc when empty
  // -1: any number of positional arguments. A command with subcommands
  // refuses a first word that names none of them ("unknown command") and
  // takes words after "--" as its own, whatever the limit.
  int max_args = -1;
  std::vector<Flag> flags;
  RunFunc run;          // empty: the command only groups subcommands
  bool hidden = false;  // left out of help and completion
  std::vector<Command> subcommands;
  std::vector<std::string> aliases;  // other names that select the command
  std::string example;               // shown under "Examples:" as written
  // Variables the command reads, as (name, description), shown by --help
  // under "Environment variables:".
  std::vector<std::pair<std::string, std::string>> environment;
  bool no_flags_in_use_line = false;  // usage line without the " [flags]" suffix
  bool raw_args = false;              // no flag parsing, not even --help: every word goes to args

  std::string Name() const { return use.substr(0, use.find(' ')); }
};

// Adds the commands every tool gets from the framework: `help` (when `root`
// has subcommands) and `completion` with one subcommand per shell. Their run
// functions refer to *root, which must outlive them, and write to `out` and
// `err`. Run does this itself; the manual page generator calls it to document
// the whole tree.
void AddFrameworkCommands(Command* root, std::ostream& out, std::ostream& err);

// Runs `root` on `args` (the process's arguments without the program name)
// and returns the process's exit status. Writes the framework's reports to
// `err`, help to `out`. An error returned by the run function is reported,
// printed once more on `err`, and gives status 1; an exit request gives its
// own status silently.
int Run(const Command& root, const std::vector<std::string>& args, std::ostream& out,
        std::ostream& err);

}  // namespace tevra::cli
