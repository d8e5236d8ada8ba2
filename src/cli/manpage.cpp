/*
 * Renders the command table as a roff page in the man macros. ManPage writes the title, NAME,
 * SYNOPSIS and DESCRIPTION, then DocumentSubcommands recurses through the visible commands, then
 * the caller's extra sections follow. Every piece of table text passes through one of three
 * escapers: RoffLine for a single line, Arg for a quoted macro argument, and RoffText for
 * multi-line body text. Usage lines, flag placeholders and default notes come from the same
 * helpers the help output uses.
 */
#include "cli/manpage.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "cli/help.h"
#include "cli/parser.h"

namespace tevra::cli {
namespace {

// At least four uppercase hex digits: U+2713 gives \[u2713] and U+1F680 gives \[u1F680]; the
// buffer has room for eight digits.
std::string Glyph(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\[u%04X]", static_cast<unsigned>(cp));
  return buf;
}

// One line of text, without the line-start rule.
std::string RoffLine(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    unsigned char ch = static_cast<unsigned char>(line[i]);
    // Bytes above ASCII are decoded as UTF-8; when DecodeUTF8 reports 0, the byte becomes U+FFFD
    // and only that byte is skipped, so a truncated \xe2\x9c yields two replacement glyphs.
    if (ch >= 0x80) {
      char32_t cp = 0;
      size_t n = DecodeUTF8(line, i, &cp);
      out += Glyph(n == 0 ? U'\uFFFD' : cp);
      i += n == 0 ? 1 : n;
      continue;
    }
    switch (ch) {
      case '\\':
        out += "\\e";
        break;
      case '-':
        out += "\\-";
        break;
      // Typeset as curly quotes otherwise; the plain ones keep commands
      // copyable.
      case '\'':
        out += "\\(aq";
        break;
      case '`':
        out += "\\(ga";
        break;
      case '\t':
        out += ' ';
        break;
      default:
        // Newlines also land here and turn into U+FFFD, so callers split or flatten lines before
        // calling RoffLine.
        if (ch < 0x20 || ch == 0x7f) {
          out += Glyph(U'\uFFFD');
        } else {
          out += static_cast<char>(ch);
        }
    }
    ++i;
  }
  return out;
}

// A macro argument: one line, in double quotes.
std::string Arg(std::string_view text) {
  // Newlines become spaces because a macro's arguments must stay on its line; double quotes become
  // \(dq after escaping because a plain one would end the argument.
  std::string flat(text);
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  std::string escaped = RoffLine(flat);
  std::string out = "\"";
  for (char ch : escaped) out += ch == '"' ? std::string("\\(dq") : std::string(1, ch);
  return out + "\"";
}

// A usage line with its command path in bold: "\fBtevra deploy\fR [NAME]".
std::string UseLineText(const CommandChain& chain, const std::string& line) {
  const std::string path = CommandPath(chain);
  // When the line starts with the path, only the path is bold: "tool [flags]" with path "tool"
  // gives \fBtool\fR [flags]. Otherwise the whole line stays roman.
  if (line.compare(0, path.size(), path) != 0) return RoffLine(line);
  return "\\fB" + RoffLine(path) + "\\fR" + RoffLine(line.substr(path.size()));
}

std::string FlagEntry(const Flag& f) {
  std::string usage;
  const std::string value_name = FlagValueName(f, &usage);
  std::string tag;
  if (f.shorthand != 0) tag += "\\fB\\-" + RoffLine(std::string(1, f.shorthand)) + "\\fR, ";
  tag += "\\fB\\-\\-" + RoffLine(f.name) + "\\fR";
  if (!value_name.empty()) {
    // A flag with an implicit value takes its value only when attached, so its placeholder is
    // shown as [=value]; other flags show the placeholder as a separate word.
    tag += !f.implicit_value.empty() ? "[=\\fI" + RoffLine(value_name) + "\\fR]"
                                     : " \\fI" + RoffLine(value_name) + "\\fR";
  }
  return ".TP\n" + tag + "\n" + RoffText(usage + FlagDefaultNote(f)) + "\n";
}

// The subsections of every visible command below chain.back(), depth first.
void DocumentSubcommands(const CommandChain& chain, std::string* out) {
  for (const Command* sub :
       SortedSubcommands(*chain.back(), [](const Command& s) { return !s.hidden; })) {
    CommandChain sub_chain = chain;
    sub_chain.push_back(sub);
    // Runnable commands are headed by their usage line and groups by their path plus [command]; a
    // hidden command is filtered out together with everything beneath it.
    const std::string heading = sub->run ? UseLine(sub_chain, !FlagsWithHelp(*sub).empty())
                                         : CommandPath(sub_chain) + " [command]";
    *out += ".SS " + Arg(heading) + "\n";
    if (!sub->short_desc.empty()) *out += RoffText(sub->short_desc) + "\n";
    for (const Flag* f : SortedFlags(sub->flags)) *out += FlagEntry(*f);
    DocumentSubcommands(sub_chain, out);
  }
}

}  // namespace

std::string RoffText(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!out.empty()) out += '\n';
    if (line.find_first_not_of(" \t") == std::string_view::npos && !text.empty()) {
      out += ".sp";
    } else {
      // A line that begins with a control character would be a request.
      if (!line.empty() && (line[0] == '.' || line[0] == '\'')) out += "\\&";
      out += RoffLine(line);
    }
    start = end + 1;
  }
  return out;
}

std::string ManPage(const Command& root, const ManPageInfo& info) {
  const std::string program = root.Name();
  const CommandChain root_chain = {&root};
  std::string out = ".\\\" Generated from the command table: edit the table, not this page.\n";
  out += ".TH " + Arg(AsciiUpper(program)) + " 1 " + Arg(info.date) + " " +
         Arg(program + " " + info.version) + " \"User Commands\"\n";

  out += ".SH NAME\n" + RoffLine(program) + " \\- " + RoffLine(root.short_desc) + "\n";

  out += ".SH SYNOPSIS\n";
  std::vector<std::string> synopsis;
  // A runnable root gets its own usage line and a root with subcommands gets a generic one; .br
  // puts the second on its own line.
  if (root.run) synopsis.push_back(UseLineText(root_chain, UseLine(root_chain, true)));
  if (!root.subcommands.empty())
    synopsis.push_back("\\fB" + RoffLine(program) + "\\fR \\fIcommand\\fR [flags]");
  for (size_t i = 0; i < synopsis.size(); ++i) out += (i > 0 ? ".br\n" : "") + synopsis[i] + "\n";

  out += ".SH DESCRIPTION\n";
  out += RoffText(root.long_desc.empty() ? root.short_desc : root.long_desc) + "\n";
  for (const auto& paragraph : info.description) out += ".PP\n" + RoffText(paragraph) + "\n";
  out +=
      ".PP\nEvery command takes \\fB\\-h\\fR, \\fB\\-\\-help\\fR, which prints its "
      "description, usage and flags.\n";

  if (!root.subcommands.empty()) {
    out += ".SH COMMANDS\n";
    DocumentSubcommands(root_chain, &out);
  }

  for (const auto& section : info.sections) {
    out += ".SH " + Arg(section.title) + "\n";
    if (!section.intro.empty()) out += RoffText(section.intro) + "\n";
    const char* font = section.tags_are_files ? "\\fI" : "\\fB";
    for (const auto& entry : section.entries)
      out += ".TP\n" + std::string(font) + RoffLine(entry.tag) + "\\fR\n" + RoffText(entry.text) +
             "\n";
  }
  return out;
}

}  // namespace tevra::cli
