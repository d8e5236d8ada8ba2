// Run: finds the command, parses its flags, checks its arguments, runs it,
// and is the one place that turns a failure into streams and a status.
#include <cstdlib>
#include <ostream>

#include "base/text.h"
#include "cli/command.h"
#include "cli/completion.h"
#include "cli/help.h"
#include "cli/literals.h"
#include "cli/parser.h"
#include "cli/suggest.h"

namespace tevra::cli {

// Only the exact text "true" counts as true; a flag that is missing reads as false.
bool Invocation::GetBool(const std::string& name) const {
  auto it = values.find(name);
  return it != values.end() && it->second == "true";
}
// A missing name gives a reference to a static empty string, which stays valid for the whole
// program.
const std::string& Invocation::GetString(const std::string& name) const {
  static const std::string kEmpty;
  auto it = values.find(name);
  return it == values.end() ? kEmpty : it->second;
}
int64_t Invocation::GetInt(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end()) return 0;
  // The parser stores integers in decimal; a default written with a base
  // prefix is read the same way a command-line value would be.
  Result<int64_t> n = ParseIntLiteral(it->second);
  // A missing flag, or text that does not parse, reads as 0; for "-p 0x1f90" in the tests the
  // value read back is 8080.
  return n.ok() ? *n : 0;
}
const std::vector<std::string>& Invocation::GetStringArray(const std::string& name) const {
  static const std::vector<std::string> kNone;
  auto it = arrays.find(name);
  return it == arrays.end() ? kNone : it->second;
}
bool Invocation::Changed(const std::string& name) const {
  auto it = changed.find(name);
  return it != changed.end() && it->second;
}

namespace {

struct Streams {
  std::ostream& out;
  std::ostream& err;
};

// The run function keeps the root pointer and the streams and looks up topics with the same
// FindCommand as the command line. An unknown topic writes to err but still returns OK, so `help
// nosuch` exits with status 0.
Command HelpCommand(const Command* root, Streams io) {
  Command c;
  c.use = "help [command]";
  c.short_desc = "Help about any command";
  c.long_desc = "Help provides help for any command in the application.\nSimply type " +
                root->Name() + " help [path to command] for full details.";
  c.run = [root, io](const Invocation& inv) {
    FoundCommand topic = FindCommand(*root, inv.args);
    if (!UnknownCommandWord(topic).empty()) {
      // The root's usage here lists no flags: none were parsed for it.
      io.err << "Unknown help topic " << BackquoteList(inv.args) << "\n"
             << UsageText({root}, false);
      return Status::OK();
    }
    io.out << HelpText(topic.chain);
    return Status::OK();
  };
  return c;
}

constexpr char kBashHelp[] = R"(Generate the autocompletion script for the bash shell.

This script depends on the 'bash-completion' package.
If it is not installed already, you can install it via your OS's package manager.

To load completions in your current shell session:

	source <(@PROG@ completion bash)

To load completions for every new session, execute once:

#### Linux:

	@PROG@ completion bash > /etc/bash_completion.d/@PROG@

#### macOS:

	@PROG@ completion bash > $(brew --prefix)/etc/bash_completion.d/@PROG@

You will need to start a new shell for this setup to take effect.
)";

constexpr char kZshHelp[] = R"(Generate the autocompletion script for the zsh shell.

If shell completion is not already enabled in your environment you will need
to enable it.  You can execute the following once:

	echo "autoload -U compinit; compinit" >> ~/.zshrc

To load completions in your current shell session:

	source <(@PROG@ completion zsh)

To load completions for every new session, execute once:

#### Linux:

	@PROG@ completion zsh > "${fpath[1]}/_@PROG@"

#### macOS:

	@PROG@ completion zsh > $(brew --prefix)/share/zsh/site-functions/_@PROG@

You will need to start a new shell for this setup to take effect.
)";

constexpr char kFishHelp[] = R"(Generate the autocompletion script for the fish shell.

To load completions in your current shell session:

	@PROG@ completion fish | source

To load completions for every new session, execute once:

	@PROG@ completion fish > ~/.config/fish/completions/@PROG@.fish

You will need to start a new shell for this setup to take effect.
)";

constexpr char kPowerShellHelp[] = R"(Generate the autocompletion script for powershell.

To load completions in your current shell session:

	@PROG@ completion powershell | Out-String | Invoke-Expression

To load completions for every new session, add the output of the above command
to your powershell profile.
)";

// 6 is the length of "@PROG@". Searching resumes after the inserted name, so a program name that
// contains the placeholder is not expanded again.
std::string WithProgram(std::string text, const std::string& program) {
  for (size_t pos = text.find("@PROG@"); pos != std::string::npos;
       pos = text.find("@PROG@", pos + program.size()))
    text.replace(pos, 6, program);
  return text;
}

Command CompletionCommand(const std::string& program, Streams io) {
  Command c;
  c.use = "completion";
  c.short_desc = "Generate the autocompletion script for the specified shell";
  c.long_desc = "Generate the autocompletion script for " + program +
                " for the specified shell.\n"
                "See each sub-command's help for details on how to use the generated script.\n";
  // Each shell becomes a subcommand with its own help text and a --no-descriptions flag; its run
  // function captures the shell name, the program and the streams by value.
  const std::pair<const char*, const char*> shells[] = {
      {"bash", kBashHelp}, {"zsh", kZshHelp}, {"fish", kFishHelp}, {"powershell", kPowerShellHelp}};
  for (const auto& [shell, help] : shells) {
    Command s;
    s.use = shell;
    s.short_desc = std::string("Generate the autocompletion script for ") + shell;
    s.long_desc = WithProgram(help, program);
    s.no_flags_in_use_line = true;
    s.flags = {{"no-descriptions", 0, FlagKind::kBool, "false", "disable completion descriptions"}};
    s.run = [shell = std::string(shell), program, io](const Invocation& inv) {
      // These subcommands have no subcommands, so extra words arrive here as arguments. They are
      // refused in the wording of an unknown command and, through Fail, give status 1.
      if (!inv.args.empty()) {
        return Status::Error("unknown command " + Quote(inv.args[0]) + " for " +
                             Quote(program + " completion " + shell));
      }
      io.out << CompletionScript(shell, program, !inv.GetBool("no-descriptions"));
      return Status::OK();
    };
    c.subcommands.push_back(std::move(s));
  }
  return c;
}

// The request command is hidden and takes raw arguments, so words such as "--port" reach
// CompletionAnswer untouched instead of being parsed as its own flags.
Command CompleteRequestCommand(const Command* root, bool descriptions, Streams io) {
  Command c;
  c.use = std::string(descriptions ? kCompleteRequest : kCompleteRequestNoDesc) + " [command-line]";
  c.short_desc = "Request shell completion choices for the specified command-line";
  c.hidden = true;
  c.raw_args = true;
  c.no_flags_in_use_line = true;
  c.run = [root, descriptions, io](const Invocation& inv) {
    io.out << CompletionAnswer(*root, inv.args, descriptions);
    return Status::OK();
  };
  return c;
}

// The framework's report of a failed command: the message, the command's
// usage, then the bare message once more for scripts that read the last line.
// The message may carry text from outside (a file name, a header the
// platform sent), so it is shown with its controls made visible.
int Fail(const CommandChain& chain, const Status& st, std::ostream& err) {
  const std::string message = VisibleText(st.message());
  err << "Error: " << message << "\n" << UsageText(chain) << "\n";
  err << message << "\n";
  return 1;
}

// Steps run in order: parse the flags, answer --help, show help for a grouping command, check the
// argument limit, then run. Each failure before the run goes through Fail with the chain's usage,
// and help goes to out with status 0.
int Execute(const FoundCommand& found, Streams io) {
  const CommandChain& chain = found.chain;
  const Command& cmd = *chain.back();
  Invocation inv;
  if (cmd.raw_args) {
    inv.args = found.args;
  } else {
    Status parsed = ParseFlags(FlagsWithHelp(cmd), found.args, &inv);
    // A parse error returns here, before --help is checked.
    if (!parsed.ok()) return Fail(chain, parsed, io.err);
    if (inv.GetBool("help")) {
      io.out << HelpText(chain);
      return 0;
    }
  }
  if (!cmd.run) {
    io.out << HelpText(chain);
    return 0;
  }
  // A command with subcommands refuses unknown words while it is looked up;
  // what reaches it here came after "--" and is its own.
  if (cmd.max_args >= 0 && cmd.subcommands.empty() &&
      inv.args.size() > static_cast<size_t>(cmd.max_args)) {
    return Fail(chain,
                Status::Error("accepts at most " + std::to_string(cmd.max_args) +
                              " arg(s), received " + std::to_string(inv.args.size())),
                io.err);
  }
  Status st = cmd.run(inv);
  if (st.ok()) return 0;
  // An exit request is neither printed nor counted as a failure; its code becomes the process
  // status unchanged.
  if (st.is_exit()) return st.exit_code();
  return Fail(chain, st, io.err);
}

}  // namespace

void AddFrameworkCommands(Command* root, std::ostream& out, std::ostream& err) {
  Streams io{out, err};
  // `help` is added only to a root that has subcommands; `completion` is always added and named
  // after the root's program.
  if (!root->subcommands.empty()) root->subcommands.push_back(HelpCommand(root, io));
  root->subcommands.push_back(CompletionCommand(root->Name(), io));
}

int Run(const Command& root_table, const std::vector<std::string>& args, std::ostream& out,
        std::ostream& err) {
  Streams io{out, err};
  // A copy of the table is extended, so the caller's table gains no framework commands; the added
  // run functions point at this local root, which lives until Execute returns.
  Command root = root_table;
  const std::string program = root.Name();
  AddFrameworkCommands(&root, out, err);
  // The request commands exist only while they answer, so that they never
  // widen the command column of the help text.
  if (!args.empty() && (args[0] == kCompleteRequest || args[0] == kCompleteRequestNoDesc))
    root.subcommands.push_back(CompleteRequestCommand(&root, args[0] == kCompleteRequest, io));

  FoundCommand found = FindCommand(root, args);
  std::string unknown = UnknownCommandWord(found);
  // An unknown command is reported here rather than by Fail, since there is no chain whose usage
  // could be shown; the text points to --help instead, and the message, with any suggestion, is
  // repeated at the end.
  if (!unknown.empty()) {
    std::string message = "unknown command " + Quote(unknown) + " for " + Quote(program) +
                          SuggestionText(root, unknown);
    err << "Error: " << message << "\n"
        << "Run '" << program << " --help' for usage.\n"
        << message << "\n";
    return 1;
  }
  return Execute(found, io);
}

}  // namespace tevra::cli
