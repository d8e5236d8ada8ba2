/*
 * Resolves a command line in two stages. FindCommand walks down from the root, using StripFlags to
 * find candidate command words and WithoutCommandWord to remove each match; both rely on
 * ConsumesNextWord to tell flag values from command words. ParseFlags then loads every default
 * into the Invocation and hands each flag word to ParseLong or ParseShort. Those find the flag's
 * value and pass it to SetFlag, which checks it, normalises it and records it along with the
 * changed mark.
 */
#include "cli/parser.h"

#include <algorithm>

#include "base/text.h"
#include "cli/literals.h"

namespace tevra::cli {
namespace {

const Flag* LookupLong(const std::vector<Flag>& flags, std::string_view name) {
  for (const auto& f : flags)
    if (f.name == name) return &f;
  return nullptr;
}

const Flag* LookupShort(const std::vector<Flag>& flags, char c) {
  for (const auto& f : flags)
    if (f.shorthand != 0 && f.shorthand == c) return &f;
  return nullptr;
}

// A flag that needs no value word after it (booleans, and flags with a value
// of their own for when none is attached).
bool TakesNoValueWord(const Flag* f) {
  // A null flag counts as taking a value word, which is how unknown flags come to be treated as
  // taking one.
  return f != nullptr && (f->kind == FlagKind::kBool || !f->implicit_value.empty());
}

// The word after a flag is that flag's value unless the flag is a known
// boolean or the value is attached; unknown flags are assumed to take one.
bool ConsumesNextWord(const std::string& s, const std::vector<Flag>& flags) {
  // Any '=' means the value is attached, for short flags too (-p=80). Only a lone letter such as
  // -p is looked up, so a group like -fp is taken to consume nothing.
  if (s.find('=') != std::string::npos) return false;
  if (StartsWith(s, "--")) return !TakesNoValueWord(LookupLong(flags, s.substr(2)));
  if (s.size() == 2 && s[0] == '-') return !TakesNoValueWord(LookupShort(flags, s[1]));
  return false;
}

// The command line without the first non-flag occurrence of `word`.
std::vector<std::string> WithoutCommandWord(const std::vector<std::string>& args,
                                            const std::string& word,
                                            const std::vector<Flag>& flags) {
  // Flags and their values are skipped the same way StripFlags skips them, so only a word in
  // command position is removed. With -c taking a value, {-c, deploy, deploy, x} and the word
  // deploy give {-c, deploy, x}; with no match, args come back unchanged.
  for (size_t pos = 0; pos < args.size(); ++pos) {
    const std::string& s = args[pos];
    if (s == "--") break;
    if (StartsWith(s, "-")) {
      if (ConsumesNextWord(s, flags)) ++pos;
      continue;
    }
    if (s == word) {
      std::vector<std::string> rest(args.begin(), args.begin() + static_cast<long>(pos));
      rest.insert(rest.end(), args.begin() + static_cast<long>(pos) + 1, args.end());
      return rest;
    }
  }
  return args;
}

std::string FlagDisplayName(const Flag& f) {
  if (f.shorthand != 0) return std::string("-") + f.shorthand + ", --" + f.name;
  return "--" + f.name;
}

// Booleans are stored as true or false (T gives true) and integers in decimal (0x1f90 gives 8080);
// other kinds keep the raw text after the optional validate check. Errors wrap the parser's
// message and name both the value and the flag, as in -p, --port.
Status SetFlag(const Flag& f, const std::string& value, Invocation* inv) {
  auto invalid = [&](const Status& why) {
    return Status::Error("invalid argument " + Quote(value) + " for " + Quote(FlagDisplayName(f)) +
                         " flag: " + why.message());
  };
  std::string stored = value;
  if (f.kind == FlagKind::kBool) {
    Result<bool> b = ParseBoolLiteral(value);
    if (!b.ok()) return invalid(b.status());
    stored = *b ? "true" : "false";
  } else if (f.kind == FlagKind::kInt) {
    Result<int64_t> n = ParseIntLiteral(value);
    if (!n.ok()) return invalid(n.status());
    stored = std::to_string(*n);
  } else if (f.validate) {
    if (Status st = f.validate(value); !st.ok()) return invalid(st);
  }
  // String arrays append every occurrence; other kinds overwrite, so the last value given wins.
  if (f.kind == FlagKind::kStringArray) {
    inv->arrays[f.name].push_back(value);
  } else {
    inv->values[f.name] = stored;
  }
  inv->changed[f.name] = true;
  return Status::OK();
}

// `--name`, `--name=value`, `--name value`.
Status ParseLong(const std::vector<Flag>& flags, const std::string& s,
                 std::vector<std::string>::const_iterator* next,
                 std::vector<std::string>::const_iterator end, Invocation* inv) {
  std::string name = s.substr(2);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return Status::Error("bad flag syntax: " + s);
  }
  // The split is at the first '=', so --name=a=b gives a=b, and --name= passes an empty value to
  // SetFlag.
  size_t eq = name.find('=');
  bool attached = eq != std::string::npos;
  std::string value = attached ? name.substr(eq + 1) : "";
  if (attached) name.resize(eq);

  const Flag* f = LookupLong(flags, name);
  if (f == nullptr) return Status::Error("unknown flag: --" + name);
  // Without '=', a boolean is true, an implicit value comes next, and only then is the next word
  // taken, whatever it is, even one starting with '-'.
  if (!attached) {
    if (f->kind == FlagKind::kBool) {
      value = "true";
    } else if (!f->implicit_value.empty()) {
      value = f->implicit_value;
    } else if (*next != end) {
      value = **next;
      ++*next;
    } else {
      return Status::Error("flag needs an argument: " + s);
    }
  }
  return SetFlag(*f, value, inv);
}

// `-abc`: one-letter flags, each boolean unless it is the last one to take
// a value (the rest of the group, or the next word).
Status ParseShort(const std::vector<Flag>& flags, const std::string& s,
                  std::vector<std::string>::const_iterator* next,
                  std::vector<std::string>::const_iterator end, Invocation* inv) {
  // Errors name the letter and the whole group as typed.
  std::string shorthands = s.substr(1);
  // Each pass handles one letter: with f boolean and p an int, -fp8080 sets f to true, then p
  // takes the rest, 8080.
  while (!shorthands.empty()) {
    char c = shorthands[0];
    const Flag* f = LookupShort(flags, c);
    if (f == nullptr) {
      // The byte goes through unsigned char so that bytes above 0x7f do not turn negative before
      // QuoteRune reads them as a code point.
      return Status::Error("unknown shorthand flag: " + QuoteRune(static_cast<unsigned char>(c)) +
                           " in -" + s.substr(1));
    }
    std::string value;
    std::string rest = shorthands.substr(1);
    // Only a letter followed by '=' and at least one more character counts as attached; -p= falls
    // through to the cases below.
    if (shorthands.size() > 2 && shorthands[1] == '=') {
      value = shorthands.substr(2);
      rest.clear();
    } else if (f->kind == FlagKind::kBool) {
      value = "true";
    } else if (!f->implicit_value.empty()) {
      value = f->implicit_value;
    } else if (shorthands.size() > 1) {
      value = shorthands.substr(1);
      rest.clear();
    } else if (*next != end) {
      value = **next;
      ++*next;
    } else {
      return Status::Error("flag needs an argument: " + QuoteRune(static_cast<unsigned char>(c)) +
                           " in -" + s.substr(1));
    }
    Status st = SetFlag(*f, value, inv);
    if (!st.ok()) return st;
    shorthands = rest;
  }
  return Status::OK();
}

}  // namespace

std::string CommandPath(const CommandChain& chain) {
  std::string path;
  for (const Command* c : chain) {
    if (!path.empty()) path += ' ';
    path += c->Name();
  }
  return path;
}

std::vector<Flag> FlagsWithHelp(const Command& cmd) {
  std::vector<Flag> flags = cmd.flags;
  if (LookupLong(flags, "help") == nullptr) {
    char shorthand = LookupShort(flags, 'h') == nullptr ? 'h' : 0;
    flags.push_back({"help", shorthand, FlagKind::kBool, "false", "help for " + cmd.Name()});
  }
  return flags;
}

std::vector<std::string> StripFlags(const std::vector<std::string>& args,
                                    const std::vector<Flag>& flags) {
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") break;
    if (StartsWith(s, "-")) {
      if (ConsumesNextWord(s, flags)) {
        // A flag value at the very end could still be a command word being
        // typed, so the search for command words stops there.
        if (args.size() - i <= 2) break;
        ++i;
      }
      continue;
    }
    if (!s.empty()) words.push_back(s);
  }
  return words;
}

const Command* FindSubcommand(const Command& cmd, const std::string& name) {
  for (const auto& sub : cmd.subcommands) {
    if (sub.Name() == name) return &sub;
    // Subcommands are tried in table order, each by its name and then its aliases, so an earlier
    // command's alias wins over a later command's name.
    if (std::find(sub.aliases.begin(), sub.aliases.end(), name) != sub.aliases.end()) return &sub;
  }
  return nullptr;
}

FoundCommand FindCommand(const Command& root, const std::vector<std::string>& args) {
  FoundCommand found{{&root}, args};
  // Each pass removes one command word, judging the remaining flags by the current command's
  // table. With group holding leaf, {group, leaf, a} ends with the chain root, group, leaf and
  // args {a}.
  for (;;) {
    const Command& cmd = *found.chain.back();
    // Only the table flags count here: --help is not known yet while the
    // command is being looked up, exactly as the help flag is added late.
    std::vector<std::string> words = StripFlags(found.args, cmd.flags);
    if (words.empty()) return found;
    const Command* sub = FindSubcommand(cmd, words[0]);
    if (sub == nullptr) return found;
    found.args = WithoutCommandWord(found.args, words[0], cmd.flags);
    found.chain.push_back(sub);
  }
}

std::string UnknownCommandWord(const FoundCommand& found) {
  if (found.chain.size() != 1 || found.chain[0]->subcommands.empty()) return "";
  std::vector<std::string> words = StripFlags(found.args, found.chain[0]->flags);
  return words.empty() ? "" : words[0];
}

Status ParseFlags(const std::vector<Flag>& flags, const std::vector<std::string>& args,
                  Invocation* inv) {
  // Every call resets values, changed and arrays to the defaults first, so flag values from an
  // earlier parse do not carry over.
  for (const auto& f : flags) {
    inv->values[f.name] = f.default_value;
    inv->changed[f.name] = false;
    if (f.kind == FlagKind::kStringArray) inv->arrays[f.name].clear();
  }
  for (auto it = args.begin(); it != args.end();) {
    const std::string& s = *it++;
    // A lone - and any word not starting with - is an argument, so flags and arguments may be
    // interleaved.
    if (s.size() < 2 || s[0] != '-') {
      inv->args.push_back(s);
      continue;
    }
    if (s == "--") {
      inv->args.insert(inv->args.end(), it, args.end());
      break;
    }
    Status st = s[1] == '-' ? ParseLong(flags, s, &it, args.end(), inv)
                            : ParseShort(flags, s, &it, args.end(), inv);
    if (!st.ok()) return st;
  }
  return Status::OK();
}

}  // namespace tevra::cli
