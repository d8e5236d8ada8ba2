/*
 * Checks NeedsYAMLQuotes and QuoteYAMLScalar against two lists: strings that must come back
 * double-quoted, and strings that must pass through unchanged.
 */
#include "config/yaml_scalar.h"

#include <gtest/gtest.h>

#include <string>

namespace tevra::config {
namespace {

// Values that a YAML 1.1 or 1.2 reader would take as something other than
// the same string when written plain.
TEST(YAMLScalarTest, QuotesWhatWouldNotReadBackAsTheSameString) {
  // Literals are split after \x escapes because a hex escape would otherwise absorb the hex-digit
  // letters that follow, such as the b of "byte".
  const char* quoted[] = {
      "",
      "~",
      "null",
      "Null",
      "NULL",
      "true",
      "True",
      "TRUE",
      "false",
      "FALSE",
      "yes",
      "Yes",
      "YES",
      "no",
      "NO",
      "on",
      "On",
      "OFF",
      "y",
      "Y",
      "n",
      "N",
      "0",
      "42",
      "-7",
      "+3",
      "0x1F",
      "0o17",
      "017",
      "0b101",
      "1_000",
      "1.5",
      ".5",
      "5.",
      "1e3",
      "1E-3",
      "-1.5e+10",
      "1:30",
      ".inf",
      "-.Inf",
      "+.INF",
      ".nan",
      ".NaN",
      "1.2.3",
      "2001-12-14",
      "2001-12-14t21:59:43.10-05:00",
      " lead",
      "trail ",
      "-dash",
      "- item",
      "?q",
      ":colon",
      ",comma",
      "[x",
      "]x",
      "{x",
      "}x",
      "#hash",
      "&anchor",
      "*alias",
      "!tag",
      "|pipe",
      ">fold",
      "'single",
      "\"double",
      "%pct",
      "@at",
      "`tick",
      "key: value",
      "ends with:",
      "note #comment",
      "tab\there",
      "line\nbreak",
      "cr\rhere",
      "nul\x00"
      "byte",
      "bell\x07",
      "del\x7f",
      "\xc2\x85next-line",
      "\xe2\x80\xa8ls",
      "\xef\xbb\xbf"
      "bom",
      "bad\xff"
      "utf8",
      "<<",
      "=",
  };
  for (const char* v : quoted) {
    std::string value = v;
    // The const char* stops at the NUL, so this entry arrives as "nul" and is rebuilt with all 8
    // bytes.
    if (value == "nul") value = std::string("nul\0byte", 8);
    SCOPED_TRACE(value);
    EXPECT_TRUE(NeedsYAMLQuotes(value));
    // Only the opening quote is checked here, not the escapes inside.
    EXPECT_EQ(QuoteYAMLScalar(value).front(), '"');
  }
  // "a:b" and "a#b" lack the space that makes ": " or " #"; "0x" has no hex digit, so no number
  // form matches; "café" is printable UTF-8.
  const char* plain[] = {
      "abc",        "hello world", "https://api.example.com/api/v1",
      "a:b",        "a#b",         "tok_123-XYZ",
      "my site",    "café",        "user@example.com",
      "1a",         "0x",          "v1.2",
      "yes please", "Truely",      "é",
  };
  for (const char* v : plain) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(NeedsYAMLQuotes(v));
    // A plain value must come back byte for byte.
    EXPECT_EQ(QuoteYAMLScalar(v), v);
  }
}

}  // namespace
}  // namespace tevra::config
