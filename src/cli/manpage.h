// The manual page: a roff document (man macros) built from the command table,
// so that every command and flag the tool accepts is documented with the
// same descriptions its help shows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace tevra::cli {

// One tagged paragraph: an environment variable, a file, an exit status.
struct ManEntry {
  std::string tag;
  std::string text;
};

// A section the table cannot tell about (ENVIRONMENT, FILES, EXIT STATUS).
struct ManSection {
  std::string title;
  std::string intro;  // a paragraph before the entries; may be empty
  std::vector<ManEntry> entries;
  bool tags_are_files = false;  // file names are set in italics, other tags in bold
};

struct ManPageInfo {
  std::string version;  // footer: "<program> <version>"
  std::string date;     // footer date, as given
  // Paragraphs that follow the root's description.
  std::vector<std::string> description;
  // Sections after COMMANDS, in order.
  std::vector<ManSection> sections;
};

// The manual page of `root` in section 1: NAME (the root's name and short
// description), SYNOPSIS, DESCRIPTION (the root's long description, then
// info.description and a note on --help), COMMANDS (every command that is
// not hidden, depth first and sorted by name as help lists them, each with
// its usage line, short description and flags), then info.sections. All
// text is escaped for roff; nothing in the table can inject a request.
std::string ManPage(const Command& root, const ManPageInfo& info);

// `text` as roff input text: backslashes and minus signs escaped, characters
// beyond ASCII (and bytes that are not UTF-8) as \[uXXXX] glyphs, a request
// character at the start of a line neutralised, blank lines turned into
// paragraph spacing.
std::string RoffText(std::string_view text);

}  // namespace tevra::cli
