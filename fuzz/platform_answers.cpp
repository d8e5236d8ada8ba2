// Decoding of the hosting platform's answers: the input is an answer body.
// The website list and the found website record are decoded as the first
// JSON value of the body; login, create and update answers as the whole
// body, whose "errors" member becomes the message in the generic text form.
//
// Properties: a body that decodes whole decodes the same as its first
// value, and so does any value followed by more text; the text form of a
// string is the string, of a number the shortest text that reads back as
// the same double, of arrays and objects their members' forms in brackets.
#include <cstdlib>

#include "base/json_codec.h"
#include "base/text.h"
#include "fuzz_support.h"

namespace {

using tevra::json;

void CheckText(const json& value, int depth = 0) {
  std::string text = tevra::JSONText(value);
  if (value.is_string()) {
    FUZZ_CHECK(text == value.get_ref<const std::string&>());
  } else if (value.is_number()) {
    double d = value.get<double>();
    FUZZ_CHECK(text == tevra::FormatNumber(d));
    FUZZ_CHECK(std::strtod(text.c_str(), nullptr) == d);
  } else if (value.is_null()) {
    FUZZ_CHECK(text == "<nil>");
  } else if (value.is_boolean()) {
    FUZZ_CHECK(text == (value.get<bool>() ? "true" : "false"));
  } else if (value.is_array()) {
    std::string expected = "[";
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it != value.begin()) expected += " ";
      expected += tevra::JSONText(*it);
    }
    FUZZ_CHECK(text == expected + "]");
  } else {
    std::string expected = "map[";
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it != value.begin()) expected += " ";
      expected += it.key() + ":" + tevra::JSONText(it.value());
    }
    FUZZ_CHECK(text == expected + "]");
  }
  // Members are checked a few levels down; deeper ones repeat the same code.
  if (value.is_structured() && depth < 3) {
    for (const auto& member : value) CheckText(member, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body = tevra::fuzz::AsText(data, size);
  std::optional<json> whole = tevra::DecodeJSON(body);
  std::optional<json> first = tevra::DecodeFirstJSON(body);
  if (whole) FUZZ_CHECK(first && *first == *whole);
  if (!first) return 0;

  std::string encoded = tevra::EncodeJSON(*first);
  std::optional<json> followed = tevra::DecodeFirstJSON(encoded + " trailing <html>");
  FUZZ_CHECK(followed && *followed == *first);
  FUZZ_CHECK(!tevra::DecodeJSON(encoded + " x"));

  CheckText(*first);
  if (first->is_object() && first->contains("errors")) CheckText((*first)["errors"]);
  return 0;
}
