// JSON in and out with this tool's rules. Documents are written with object
// keys in ascending byte order (nlohmann::json keeps them sorted), the
// characters <, > and & written as \u003c, \u003e and \u0026, invalid UTF-8
// replaced by U+FFFD instead of failing, compact or indented by two blanks.
// Documents are read without exceptions: a syntax error is an empty result.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tevra {

using json = nlohmann::json;

// Compact form: {"a":1,"b":[true,null]}
std::string EncodeJSON(const json& value);
// Indented by two blanks per level, no final line break.
std::string EncodeJSONIndented(const json& value);

// Turns every whole number in `value` (within the 64-bit integer range)
// into an integer and every other number into a double, so that encoding
// writes 12.0 as 12 and keeps 2.5 as it is.
void NormalizeNumbers(json& value);

// Decodes all of `text` as one JSON value; nullopt on any syntax error or on
// anything but white space after the value. Never throws.
std::optional<json> DecodeJSON(std::string_view text);
// Decodes the first JSON value of `text` and ignores what follows it.
std::optional<json> DecodeFirstJSON(std::string_view text);

// The string member `key` of `object`; `fallback` when `object` is no
// object or the member is missing or not a string. A member that is the
// empty string is returned as it is.
std::string StringMember(const json& object, const char* key, std::string_view fallback = "");

// The generic text form of a JSON value used in error messages: strings bare,
// numbers in shortest form (exponent below 1e-4 and from 1e+06), true/false,
// <nil> for null, [a b] for arrays and map[k:v ...] for objects.
std::string JSONText(const json& value);
// A number in the same shortest form: 422, 0.5, 1e+06, 1.5e-05.
std::string FormatNumber(double value);

}  // namespace tevra
