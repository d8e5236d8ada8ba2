/*
 * Checks the JSON rules end to end: sorted keys and HTML escaping on output, two-blank
 * indentation, and U+FFFD for invalid UTF-8. It also covers whole-value versus first-value
 * decoding, the byte-order mark refusal, StringMember's fallback cases and JSONText's generic text
 * forms.
 */
#include "base/json_codec.h"

#include <gtest/gtest.h>

namespace tevra {
namespace {

TEST(EncodeJSON, SortsKeysAndEscapesHTMLCharacters) {
  // "Mid" sorts before "alpha" because uppercase letters have lower byte values.
  json v = {{"zeta", 1}, {"alpha", "<a href=\"x\">&</a>"}, {"Mid", {true, nullptr}}};
  EXPECT_EQ(
      EncodeJSON(v),
      R"({"Mid":[true,null],"alpha":"\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e","zeta":1})");
}

TEST(EncodeJSON, IndentsByTwoBlanksWithoutFinalLineBreak) {
  json v = {{"b", {{"c", 1}}}, {"a", json::array()}};
  EXPECT_EQ(EncodeJSONIndented(v), "{\n  \"a\": [],\n  \"b\": {\n    \"c\": 1\n  }\n}");
}

TEST(EncodeJSON, ReplacesInvalidUTF8InsteadOfFailing) {
  json v = std::string("ok\xff!");
  // The lone 0xFF byte becomes EF BF BD, the UTF-8 encoding of U+FFFD.
  EXPECT_EQ(EncodeJSON(v), "\"ok\xEF\xBF\xBD!\"");
}

TEST(DecodeJSON, RequiresOneWholeValue) {
  EXPECT_TRUE(DecodeJSON(" {\"a\":1}\n ").has_value());
  // Trailing white space is accepted after the value, but a trailing token is not.
  EXPECT_FALSE(DecodeJSON("{\"a\":1} x").has_value());
  EXPECT_FALSE(DecodeJSON("").has_value());
  EXPECT_FALSE(DecodeJSON("<html>").has_value());
}

TEST(DecodeJSON, ByteOrderMarkFailsAndInvalidUTF8ReadsAsReplacement) {
  EXPECT_FALSE(DecodeJSON("\xEF\xBB\xBF{}").has_value());
  EXPECT_FALSE(DecodeFirstJSON("\xEF\xBB\xBF[1]").has_value());
  // The literal is split so that the hex escape \xff ends before 'b', which would otherwise be
  // read as another hex digit.
  auto v = DecodeJSON(
      "{\"token\":\"a\xff"
      "b\"}");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ((*v)["token"],
            "a\xEF\xBF\xBD"
            "b");
}

TEST(DecodeFirstJSON, IgnoresWhatFollowsTheFirstValue) {
  auto v = DecodeFirstJSON("[1,2] trailing garbage");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, json({1, 2}));
  // "nope" starts no valid value, so the thrown parse error comes back as nullopt.
  EXPECT_FALSE(DecodeFirstJSON("nope").has_value());
}

TEST(StringMember, OnlyAStringMemberOfAnObjectCounts) {
  struct Case {
    const char* document;
    const char* result;  // with the fallback "fb"
  } cases[] = {
      {R"({"name":"blog"})", "blog"},
      {R"({"name":""})", ""},  // an empty name is still the record's name
      {R"({"name":null})", "fb"},
      {R"({"name":7})", "fb"},
      {R"({"name":["blog"]})", "fb"},
      {R"({"other":"blog"})", "fb"},
      {R"(["name","blog"])", "fb"},
      {R"("name")", "fb"},
      {"null", "fb"},
  };
  for (const auto& c : cases) {
    json value = json::parse(c.document);
    EXPECT_EQ(StringMember(value, "name", "fb"), c.result) << c.document;
    // Without a fallback the default is the empty string, so every "fb" case expects "".
    EXPECT_EQ(StringMember(value, "name"), std::string(c.result) == "fb" ? "" : c.result)
        << c.document;
  }
}

TEST(JSONText, GenericTextForm) {
  struct Case {
    json value;
    std::string text;
  } cases[] = {
      {json("taken"), "taken"},
      {json(422), "422"},
      {json(0.5), "0.5"},
      {json(1000000), "1e+06"},
      {json(1.5e-05), "1.5e-05"},
      {json(0.0001), "0.0001"},
      {json(123456.0), "123456"},
      {json(-2.25), "-2.25"},
      {json(true), "true"},
      {json(nullptr), "<nil>"},
      {json({"Name", "taken"}), "[Name taken]"},
      {json::parse(R"({"name":["has already been taken"],"a":1})"),
       "map[a:1 name:[has already been taken]]"},
      {json::array(), "[]"},
      {json::object(), "map[]"},
  };
  for (const auto& c : cases) {
    // dump() puts the failing value into the failure message.
    EXPECT_EQ(JSONText(c.value), c.text) << c.value.dump();
  }
}

}  // namespace
}  // namespace tevra
