/*
 * Checks the URL character helpers against tables of expected results: the character classes and
 * hex digit values, escaping a path one segment at a time, percent escaping under a caller's
 * predicate, percent decoding together with the position of the first bad escape, and finding the
 * password inside a URL's userinfo.
 */
#include "base/url_chars.h"

#include <gtest/gtest.h>

namespace tevra {
namespace {

TEST(URLChars, CharacterClasses) {
  const std::string unreserved =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  const std::string sub_delims = "!$&'()*+,;=";
  // All 256 byte values are tried, so a character wrongly added to or left out of either class
  // fails, and SCOPED_TRACE shows its number.
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(IsUnreservedURLChar(c), unreserved.find(static_cast<char>(c)) != std::string::npos);
    EXPECT_EQ(IsSubDelimURLChar(c), sub_delims.find(static_cast<char>(c)) != std::string::npos);
  }
  struct Case {
    char c;
    int value;
  } hex[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
             {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'%', -1}, {'\xff', -1}};
  // Letters past f, the characters just before '0' and just after '9', '%' and a high byte all
  // give -1, while hex letters count in both cases.
  for (const auto& h : hex) EXPECT_EQ(HexDigitValue(h.c), h.value) << h.c;
}

TEST(URLChars, EscapeURLPathEscapesEachSegmentAndKeepsSlashes) {
  struct Case {
    const char* name;
    const char* escaped;
  } cases[] = {
      {"index.html", "index.html"},
      {"my photo.jpg", "my%20photo.jpg"},
      {"h#x.css", "h%23x.css"},
      {"q?.js", "q%3F.js"},
      {"100%.css", "100%25.css"},
      {"css/sub dir/a.css", "css/sub%20dir/a.css"},
      {"café.html", "caf%C3%A9.html"},
      {"../up.html", "../up.html"},
      {"a+b=c@d:e;f,g!$&'()*~", "a+b=c@d:e;f,g!$&'()*~"},
      {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeURLPath(c.name), c.escaped) << c.name;
}

TEST(URLChars, AppendPercentEscapedKeepsWhatThePredicateKeeps) {
  std::string out = "x=";
  AppendPercentEscaped(
      std::string("a b\x00\xff/Z", 7), [](unsigned char c) { return c >= 'a' && c <= 'z'; }, &out);
  EXPECT_EQ(out, "x=a%20b%00%FF%2F%5A");
}

TEST(URLChars, PercentDecodingAndItsValidityRule) {
  // A position of npos marks input with no bad escape; the loop requires PercentDecode to succeed
  // exactly in those cases and to fail in every other.
  constexpr size_t kValid = std::string_view::npos;
  struct Case {
    std::string in;
    size_t invalid_at;
    std::string decoded;
  } cases[] = {
      {"", kValid, ""},
      {"a%20b", kValid, "a b"},
      {"a+b", kValid, "a+b"},  // no form decoding
      {"%2f%2F", kValid, "//"},
      {"%00%e9", kValid, std::string("\0\xe9", 2)},
      {"%252F", kValid, "%2F"},  // decoded once
      {"%", 0, ""},
      {"a%2", 1, ""},
      {"%zz", 0, ""},
      {"%41%g1", 3, ""},
      {"%%41", 0, ""},
      {"100%", 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(InvalidPercentEscapeAt(c.in), c.invalid_at);
    std::optional<std::string> decoded = PercentDecode(c.in);
    ASSERT_EQ(decoded.has_value(), c.invalid_at == kValid);
    if (decoded) {
      EXPECT_EQ(*decoded, c.decoded);
    }
  }
}

TEST(URLChars, FindURLPasswordFindsTheUserinfoPasswordOnly) {
  struct Case {
    const char* url;
    std::optional<std::pair<size_t, size_t>> span;  // colon, at
  } cases[] = {
      {"s://u:pw@h", std::pair<size_t, size_t>{5, 8}},
      {"https://u:p@h:1/x@y", std::pair<size_t, size_t>{9, 11}},  // "@" in the path is no userinfo
      {"https://u:a@b@h/", std::pair<size_t, size_t>{9, 13}},     // the last "@" ends it
      {"https://u:@h", std::pair<size_t, size_t>{9, 10}},         // an empty password
      {"https://u@h/", std::nullopt},
      {"https://h/p:q@r", std::nullopt},
      {"https://h?q=a:b@c", std::nullopt},
      {"u:p@h", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto span = FindURLPassword(c.url);
    ASSERT_EQ(span.has_value(), c.span.has_value()) << c.url;
    if (!span) continue;
    EXPECT_EQ(span->colon, c.span->first) << c.url;
    EXPECT_EQ(span->at, c.span->second) << c.url;
  }
}

}  // namespace
}  // namespace tevra
