#include "cli/literals.h"

#include <gtest/gtest.h>

namespace tevra::cli {
namespace {

TEST(QuoteTest, EscapesControlsInvalidBytesAndUnprintables) {
  const std::pair<std::string, std::string> cases[] = {
      {"mysite", R"("mysite")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\x01\x1b\x7f", R"("\x01\x1b\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},            // printable UTF-8 stays
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji is printable
      {"a\xff"
       "b",
       R"("a\xffb")"},                          // invalid byte
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},    // encoded surrogate is invalid
      {"\xc2\xa0", R"("\u00a0")"},              // no-break space is not printable
      {"\xc2\x85", R"("\u0085")"},              // C1 control
      {"\xef\xbb\xbf", R"("\ufeff")"},          // byte-order mark
      {"\xee\x80\x80", R"("\ue000")"},          // private use
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},  // private use, plane 15
      {"it's", R"("it's")"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Quote(in), want) << in;
}

TEST(QuoteTest, RunesUseSingleQuotes) {
  EXPECT_EQ(QuoteRune('x'), "'x'");
  EXPECT_EQ(QuoteRune('\''), R"('\'')");
  EXPECT_EQ(QuoteRune('"'), R"('"')");
  EXPECT_EQ(QuoteRune('\n'), R"('\n')");
  EXPECT_EQ(QuoteRune(0xC3), "'\xc3\x83'");  // a lone byte reads as U+00C3
}

// A word goes in backquotes unless it holds a backquote or a newline, in which case it is quoted
// with Quote. A tab alone keeps the backquotes and stays raw, and an empty list still gets its
// brackets.
TEST(QuoteTest, BackquoteListFallsBackToDoubleQuotes) {
  EXPECT_EQ(BackquoteList({"nosuch"}), "[`nosuch`]");
  EXPECT_EQ(BackquoteList({"a", "b"}), "[`a` `b`]");
  EXPECT_EQ(BackquoteList({"a`b", "tab\there", "nl\n"}), "[\"a`b\" `tab\there` \"nl\\n\"]");
  EXPECT_EQ(BackquoteList({}), "[]");
}

TEST(ParseBoolLiteralTest, AcceptsTheTwelveWordsOnly) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
    EXPECT_TRUE(*ParseBoolLiteral(t)) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
    EXPECT_FALSE(*ParseBoolLiteral(f)) << f;
  for (const char* bad : {"maybe", "yes", "tRUE", "", " true"}) {
    Result<bool> r = ParseBoolLiteral(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.status().message(),
              std::string("strconv.ParseBool: parsing ") + Quote(bad) + ": invalid syntax");
  }
}

// Accepted forms are 0x, 0o and 0b in either case, a bare leading 0 for octal (017 is 15), one
// underscore between digits or after a prefix (0x_1f is 31, 0_17 is 15), a sign, and the whole
// int64 range.
TEST(ParseIntLiteralTest, BasePrefixesAndUnderscores) {
  const std::pair<const char*, int64_t> ok[] = {
      {"8080", 8080},
      {"0x1f90", 8080},
      {"0X1F90", 8080},
      {"0o17", 15},
      {"0O17", 15},
      {"017", 15},
      {"0b101", 5},
      {"0", 0},
      {"-0x10", -16},
      {"+42", 42},
      {"1_000", 1000},
      {"0x_1f", 31},
      {"0_17", 15},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& [in, want] : ok) {
    Result<int64_t> r = ParseIntLiteral(in);
    ASSERT_TRUE(r.ok()) << in << ": " << r.status().message();
    EXPECT_EQ(*r, want) << in;
  }
}

// 08 fails because a leading 0 makes it octal, and 0b2 fails because 2 is not binary; doubled,
// leading or trailing underscores fail, and so does trailing whitespace.
TEST(ParseIntLiteralTest, ErrorsNameTheInputAndReason) {
  const std::pair<const char*, const char*> bad[] = {
      {"abc", "invalid syntax"},
      {"", "invalid syntax"},
      {"0x", "invalid syntax"},
      {"08", "invalid syntax"},
      {"0b2", "invalid syntax"},
      {"1__0", "invalid syntax"},
      {"_1", "invalid syntax"},
      {"1_", "invalid syntax"},
      {"--1", "invalid syntax"},
      {"12 ", "invalid syntax"},
      {"9223372036854775808", "value out of range"},
      {"-9223372036854775809", "value out of range"},
      {"99999999999999999999", "value out of range"},
      {"99999999999999999999x", "value out of range"},  // overflow is seen first
  };
  for (const auto& [in, reason] : bad) {
    Result<int64_t> r = ParseIntLiteral(in);
    ASSERT_FALSE(r.ok()) << in;
    EXPECT_EQ(r.status().message(),
              std::string("strconv.ParseInt: parsing ") + Quote(in) + ": " + reason);
  }
}

}  // namespace
}  // namespace tevra::cli
