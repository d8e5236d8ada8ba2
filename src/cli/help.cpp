/*
 * Builds the help and usage texts for the last command of a command chain. HelpText puts the
 * trimmed description above UsageText, which appends its sections in a fixed order and decides
 * which to show from the command table. HasAvailableSubcommands and IsAvailable call each other
 * down the tree to find anything runnable, IsHelpTopic picks subcommands that only hold text, and
 * FlagUsages lays out the flag block. Each flag line is assembled from FlagValueName,
 * FlagValueColumn and FlagDefaultNote. Nothing is stored between calls; every function reads only
 * the table it is given.
 */
#include "cli/help.h"

#include <algorithm>

#include "base/text.h"
#include "cli/literals.h"

namespace tevra::cli {
namespace {

// The name column of command lists is at least this wide; a longer name widens the column for
// every row.
constexpr size_t kMinNamePadding = 11;

bool Runnable(const Command& c) { return static_cast<bool>(c.run); }

// The root's help command is listed but does not by itself make a command
// list worth showing.
bool IsHelpCommand(const CommandChain& parent_chain, const Command& c) {
  // Only a command named help directly under the root (a chain of one) counts, so a deeper
  // subcommand called help is treated like any other.
  return parent_chain.size() == 1 && c.Name() == "help";
}

// Declared ahead because it and IsAvailable recurse into each other.
bool HasAvailableSubcommands(const CommandChain& chain);

// A group with no run of its own is available only if some subcommand at any depth is; the chain
// copy grows one level per call, so IsHelpCommand keeps seeing the real depth.
bool IsAvailable(const CommandChain& parent_chain, const Command& c) {
  if (c.hidden || IsHelpCommand(parent_chain, c)) return false;
  if (Runnable(c)) return true;
  CommandChain chain = parent_chain;
  chain.push_back(&c);
  return HasAvailableSubcommands(chain);
}

// Expects a non-empty chain whose last entry is the command to inspect.
bool HasAvailableSubcommands(const CommandChain& chain) {
  for (const auto& sub : chain.back()->subcommands)
    if (IsAvailable(chain, sub)) return true;
  return false;
}

// A command that runs nothing and only holds text (or other such topics).
bool IsHelpTopic(const Command& c) {
  if (Runnable(c) || c.hidden) return false;
  for (const auto& sub : c.subcommands)
    if (!IsHelpTopic(sub)) return false;
  return true;
}

std::string PadRight(const std::string& s, size_t width) {
  // Never truncates: a string already at or beyond `width` comes back unchanged.
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string TrimRightSpace(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' ||
                        s.back() == '\r' || s.back() == '\v' || s.back() == '\f'))
    s.pop_back();
  return s;
}

// An empty default counts as zero for every kind, so such flags never get a default note.
bool DefaultIsZero(const Flag& f) {
  switch (f.kind) {
    case FlagKind::kBool:
      return f.default_value == "false" || f.default_value.empty();
    case FlagKind::kInt:
      return f.default_value == "0" || f.default_value.empty();
    case FlagKind::kString:
    case FlagKind::kStringArray:
      return f.default_value.empty();
  }
  // Reached only for a kind value outside the listed enumerators.
  return true;
}

}  // namespace

// Traced: chain app then serve, with use "serve [DIR]" and flags, gives "app serve [DIR] [flags]";
// a use that already mentions [flags] is left as it is.
std::string UseLine(const CommandChain& chain, bool has_flags) {
  const Command& c = *chain.back();
  std::string line = c.use;
  if (chain.size() > 1) {
    CommandChain parent(chain.begin(), chain.end() - 1);
    line = CommandPath(parent) + " " + line;
  }
  if (!c.no_flags_in_use_line && has_flags && line.find("[flags]") == std::string::npos)
    line += " [flags]";
  return line;
}

std::string FlagValueName(const Flag& f, std::string* usage) {
  *usage = f.usage;
  // Only the first pair of back quotes is used; a lone back quote leaves the usage untouched and
  // the kind name is used. Example: "write to `FILE`" yields FILE and usage "write to FILE".
  size_t open = usage->find('`');
  if (open != std::string::npos) {
    size_t close = usage->find('`', open + 1);
    if (close != std::string::npos) {
      std::string name = usage->substr(open + 1, close - open - 1);
      *usage = usage->substr(0, open) + name + usage->substr(close + 1);
      return name;
    }
  }
  switch (f.kind) {
    case FlagKind::kBool:
      return "";
    case FlagKind::kInt:
      return "int";
    case FlagKind::kString:
      return "string";
    case FlagKind::kStringArray:
      return "stringArray";
  }
  return "";
}

std::string FlagValueColumn(const Flag& f, const std::string& value_name) {
  if (value_name.empty()) return "";
  // A non-boolean flag with an implicit value gets its placeholder attached without a blank, e.g.
  // "--level[=level]", because the value may be omitted.
  if (!f.implicit_value.empty() && f.kind != FlagKind::kBool) return "[=" + value_name + "]";
  return " " + value_name;
}

std::string FlagDefaultNote(const Flag& f) {
  if (DefaultIsZero(f)) return "";
  // Only kString defaults go through Quote; ints and string arrays print raw, e.g. 8080 gives "
  // (default 8080)".
  return f.kind == FlagKind::kString ? " (default " + Quote(f.default_value) + ")"
                                     : " (default " + f.default_value + ")";
}

// The pointers point into `flags`, so the result is usable only while that vector lives unchanged.
std::vector<const Flag*> SortedFlags(const std::vector<Flag>& flags) {
  std::vector<const Flag*> sorted;
  for (const auto& f : flags) sorted.push_back(&f);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return sorted;
}

std::vector<const Command*> SortedSubcommands(const Command& c,
                                              const std::function<bool(const Command&)>& keep) {
  std::vector<const Command*> subs;
  // A null `keep` keeps every subcommand, hidden ones included.
  for (const auto& sub : c.subcommands)
    if (!keep || keep(sub)) subs.push_back(&sub);
  std::stable_sort(subs.begin(), subs.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return subs;
}

std::string FlagUsages(const std::vector<Flag>& flags) {
  // Two passes: the first builds every flag column and measures the widest, the second pads each
  // to that width.
  const std::vector<const Flag*> sorted = SortedFlags(flags);

  std::vector<std::pair<std::string, std::string>> lines;  // flag column, description
  size_t width = 0;
  for (const Flag* f : sorted) {
    // Both prefixes are eight characters up to the name, so long names line up whether or not a
    // shorthand exists.
    std::string left = f->shorthand != 0 ? std::string("  -") + f->shorthand + ", --" + f->name
                                         : "      --" + f->name;
    std::string usage;
    std::string value_name = FlagValueName(*f, &usage);
    left += FlagValueColumn(*f, value_name);
    usage += FlagDefaultNote(*f);
    width = std::max(width, left.size());
    lines.emplace_back(std::move(left), std::move(usage));
  }
  std::string out;
  for (auto& [left, usage] : lines) {
    // Continuation lines of a multi-line description start under its first.
    std::string indented;
    for (char ch : usage) {
      indented += ch;
      // Indenting by width + 3 puts continuation lines under the description start: in the tests a
      // 17-wide column gives 20 blanks before "times".
      if (ch == '\n') indented += std::string(width + 3, ' ');
    }
    out += PadRight(left, width) + "   " + indented + "\n";
  }
  return out;
}

std::string UsageText(const CommandChain& chain, bool with_help_flag, bool with_environment) {
  const Command& c = *chain.back();
  const std::string path = CommandPath(chain);
  const std::vector<Flag> flags = with_help_flag ? FlagsWithHelp(c) : c.flags;
  // Computed before listing, so a root whose only subcommand is help gets no command list and no
  // [command] line.
  const bool has_subs = HasAvailableSubcommands(chain);
  // Unfiltered; hidden entries are skipped when printing but still count toward the padding below.
  const std::vector<const Command*> subs = SortedSubcommands(c);

  std::string out = "Usage:";
  // A group without run shows only the "[command]" line, as remote does.
  if (Runnable(c)) out += "\n  " + UseLine(chain, !flags.empty());
  if (has_subs) out += "\n  " + path + " [command]";
  if (!c.aliases.empty()) {
    out += "\n\nAliases:\n  " + c.Name();
    for (const auto& a : c.aliases) out += ", " + a;
  }
  if (!c.example.empty()) out += "\n\nExamples:\n" + c.example;
  if (has_subs) {
    size_t pad = kMinNamePadding;
    for (const Command* s : subs) pad = std::max(pad, s->Name().size());
    out += "\n\nAvailable Commands:";
    for (const Command* s : subs) {
      // The root's help is listed although IsAvailable rejects it.
      if (IsAvailable(chain, *s) || IsHelpCommand(chain, *s))
        out += "\n  " + PadRight(s->Name(), pad) + " " + s->short_desc;
    }
  }
  // FlagUsages ends every line with a line break; trimming lets the next section's "\n\n" prefix
  // and the final "\n" leave exactly one blank line.
  if (!flags.empty()) out += "\n\nFlags:\n" + TrimRightSpace(FlagUsages(flags));
  if (with_environment && !c.environment.empty()) {
    size_t width = 0;
    // Unlike the command columns, this column has no minimum width.
    for (const auto& [name, _] : c.environment) width = std::max(width, name.size());
    out += "\n\nEnvironment variables:";
    for (const auto& [name, description] : c.environment)
      out += "\n  " + PadRight(name, width) + "   " + description;
  }
  std::vector<const Command*> topics;
  for (const Command* s : subs)
    if (IsHelpTopic(*s)) topics.push_back(s);
  if (!topics.empty()) {
    size_t pad = kMinNamePadding;
    // The width counts the full "path name" of every subcommand, not only topics, with the same
    // minimum of 11.
    for (const Command* s : subs) pad = std::max(pad, path.size() + 1 + s->Name().size());
    out += "\n\nAdditional help topics:";
    for (const Command* s : topics)
      out += "\n  " + PadRight(path + " " + s->Name(), pad) + " " + s->short_desc;
  }
  if (has_subs) {
    out += "\n\nUse \"" + path + " [command] --help\" for more information about a command.";
  }
  out += "\n";
  return out;
}

std::string HelpText(const CommandChain& chain) {
  const Command& c = *chain.back();
  std::string out;
  // Trailing blanks are trimmed, so "Serve a folder over HTTP.  " ends right before the blank
  // line.
  const std::string& desc = c.long_desc.empty() ? c.short_desc : c.long_desc;
  if (!desc.empty()) out += TrimRightSpace(desc) + "\n\n";
  // A pure help topic prints only its description, with no usage block.
  if (Runnable(c) || !c.subcommands.empty()) out += UsageText(chain, true, true);
  return out;
}

}  // namespace tevra::cli
