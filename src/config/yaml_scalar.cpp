/*
 * Decides whether a string can be written as a plain YAML scalar and, when it cannot, writes it
 * double-quoted with escapes. NeedsYAMLQuotes first decodes the whole text as UTF-8, so an
 * undecodable byte or a character PlainSafe rejects forces quotes before any other test. The
 * first- and last-character checks and the ": " and " #" searches come next, and the word list and
 * regex resolvers run last. QuoteYAMLScalar calls NeedsYAMLQuotes once and, only when quoting is
 * needed, decodes the text again to escape it character by character.
 */
#include "config/yaml_scalar.h"

#include "base/text.h"

#include <array>
#include <cstdio>
#include <regex>

namespace tevra::config {
namespace {

// Characters a plain scalar may hold: printable, and no line breaks, tabs,
// byte-order marks or the line separators of YAML 1.1.
bool PlainSafe(char32_t c) {
  // 0x7F is DEL, and 0x80 to 0x9F are the C1 controls, NEL among them.
  if (c < 0x20 || c == 0x7F) return false;
  if (c >= 0x80 && c <= 0x9F) return false;
  if (c == 0x2028 || c == 0x2029 || c == 0xFEFF) return false;
  if (c == 0xFFFE || c == 0xFFFF) return false;
  return true;
}

bool IsSpecialWord(std::string_view s) {
  // The declared size must equal the number of words listed, because any extra slots would be
  // empty views that match an empty string.
  static constexpr std::array<std::string_view, 29> kWords = {
      "~",  "null", "Null", "NULL", "y",    "Y",    "yes",  "Yes",   "YES",   "n",
      "N",  "no",   "No",   "NO",   "true", "True", "TRUE", "false", "False", "FALSE",
      "on", "On",   "ON",   "off",  "Off",  "OFF",  "<<",   "=",     "-"};
  for (std::string_view w : kWords) {
    if (s == w) return true;
  }
  return false;
}

// Numbers and dates as the YAML 1.1 and 1.2 resolvers (and the common
// parsers built on them) recognise them.
bool LooksResolvable(std::string_view s) {
  // Only whole strings match. "0x1F" takes the hex branch, "017" and "1_000" the decimal one,
  // "1:30" the sexagesimal part, and "-.Inf" the infinity branch; ".nan" sits outside the sign
  // group, so it takes no sign.
  static const std::regex kNumber(
      "[-+]?(0b[01_]+|0o[0-7_]+|0x[0-9a-fA-F_]+"
      "|[0-9][0-9_]*(:[0-5]?[0-9])*(\\.[0-9_]*)?([eE][-+]?[0-9]+)?"
      "|\\.[0-9][0-9_]*([eE][-+]?[0-9]+)?"
      "|\\.(inf|Inf|INF))"
      "|\\.(nan|NaN|NAN)",
      std::regex::optimize);
  // YAML 1.1's float form also takes runs of dots, such as "1.2.3".
  static const std::regex kOldFloat("[-+]?([0-9][0-9_]*)?\\.[0-9.]*([eE][-+][0-9]+)?",
                                    std::regex::optimize);
  static const std::regex kDate("[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt ].*)?", std::regex::optimize);
  std::string str(s);
  if (std::regex_match(str, kNumber)) return true;
  // The digit test keeps strings such as "." or "-.." from counting as floats. "1.2.3" fails
  // kNumber, which allows one fraction, but matches here.
  if (str.find_first_of("0123456789") != std::string::npos && std::regex_match(str, kOldFloat)) {
    return true;
  }
  // The optional tail after T, t or a space takes any time part, as in
  // "2001-12-14t21:59:43.10-05:00".
  return std::regex_match(str, kDate);
}

}  // namespace

bool NeedsYAMLQuotes(std::string_view text) {
  // An empty plain scalar reads back as null.
  if (text.empty()) return true;
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t len = DecodeUTF8(text, i, &c);
    // A zero length marks a byte that does not decode, which QuoteYAMLScalar also treats as one
    // raw byte; such text is always quoted.
    if (len == 0 || !PlainSafe(c)) return true;
    i += len;
  }
  static constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  // Checking the first byte is enough because every indicator is ASCII, and text is non-empty
  // here. For example, "-dash" and "*alias" are quoted.
  if (kIndicators.find(text.front()) != std::string_view::npos) return true;
  // A reader would strip these blanks; tabs have already been refused by PlainSafe.
  if (text.front() == ' ' || text.back() == ' ') return true;
  if (text.back() == ':') return true;
  // "key: value" would read as a mapping and "note #comment" would lose its comment, but "a:b" and
  // "a#b" stay plain.
  if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos) {
    return true;
  }
  return IsSpecialWord(text) || LooksResolvable(text);
}

std::string QuoteYAMLScalar(std::string_view text) {
  if (!NeedsYAMLQuotes(text)) return std::string(text);
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t len = DecodeUTF8(text, i, &c);
    // A byte that does not decode is copied as is and the walk advances one byte, so invalid input
    // never stalls the loop.
    if (len == 0) {
      out += text[i];
      ++i;
      continue;
    }
    char buf[16];
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0:
        out += "\\0";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case 0x1B:
        out += "\\e";
        break;
      case 0x2028:
        out += "\\L";
        break;
      case 0x2029:
        out += "\\P";
        break;
      default:
        // NEL (U+0085) goes out as \x85 too: yaml-cpp turns the shorter \N
        // into a lone byte instead of the character.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
          // Every code point reaching here is below 0x100, so two hex digits suffice; DEL becomes
          // \x7F.
          std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
          out += buf;
        } else if (c == 0xFEFF || c == 0xFFFE || c == 0xFFFF) {
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
          out += buf;
        } else {
          // Printable characters, such as é, keep their original UTF-8 bytes.
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  out += "\"";
  return out;
}

}  // namespace tevra::config
