// JSON decoding as the mock API reads request bodies and the storage file.
//
// Properties: a raw NUL is refused; what decodes nests no deeper than the
// limit, holds only valid UTF-8 (broken bytes and lone surrogates became
// U+FFFD) and only whole numbers as integers; encoding it and decoding the
// result gives the same value and the same text again.
#include <cmath>

#include "base/text.h"
#include "fuzz_support.h"
#include "mockapi/server_internal.h"

namespace {

using tevra::json;

// Checks the value's strings and numbers; returns its nesting depth.
int CheckValue(const json& value) {
  if (value.is_string()) {
    FUZZ_CHECK(tevra::IsValidUTF8(value.get_ref<const std::string&>()));
    return 0;
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    FUZZ_CHECK(std::isfinite(d));
    FUZZ_CHECK(std::trunc(d) != d || std::fabs(d) >= 9.2e18);
    return 0;
  }
  if (!value.is_structured()) return 0;
  int depth = 0;
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      FUZZ_CHECK(tevra::IsValidUTF8(key));
      depth = std::max(depth, CheckValue(member));
    }
  } else {
    for (const auto& element : value) depth = std::max(depth, CheckValue(element));
  }
  return depth + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = tevra::fuzz::AsText(data, size);
  // The first byte picks the limit, so both the request and the storage
  // depth are exercised near their edge.
  int max_depth = tevra::mockapi::kMaxJSONDepth;
  if (!text.empty() && text[0] == '#') {
    max_depth = tevra::mockapi::kMaxStorageDepth;
    text.remove_prefix(1);
  }
  std::optional<json> value = tevra::mockapi::DecodeValue(text, max_depth);
  if (!value) return 0;
  FUZZ_CHECK(text.find('\0') == std::string_view::npos);
  FUZZ_CHECK(CheckValue(*value) <= max_depth);

  for (auto encode : {&tevra::EncodeJSON, &tevra::EncodeJSONIndented}) {
    std::string encoded = encode(*value);
    std::optional<json> again = tevra::mockapi::DecodeValue(encoded, max_depth);
    FUZZ_CHECK(again && *again == *value);
    FUZZ_CHECK(encode(*again) == encoded);
  }
  return 0;
}
