/*
 * Wraps nlohmann::json with this tool's encoding and decoding rules. Encoders dump the value and
 * then escape <, > and & as a separate pass over the text. Both decoders go through DecodeWith,
 * which refuses a byte-order mark and repairs invalid UTF-8 before parsing. JSONText recurses
 * through arrays and objects and prints every number kind through FormatNumber.
 */
#include "base/json_codec.h"

#include "base/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace tevra {
namespace {

// <, > and & occur in a serialised document only inside strings, so
// replacing them afterwards is exact.
std::string EscapeHTMLCharacters(std::string text) {
  // Counting first lets text with nothing to escape be returned as is; each hit turns one byte
  // into six, hence 5 extra.
  size_t extra = 0;
  for (char c : text) {
    if (c == '<' || c == '>' || c == '&') extra += 5;
  }
  if (extra == 0) return text;
  std::string out;
  out.reserve(text.size() + extra);
  for (char c : text) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string EncodeJSON(const json& value) {
  // Indent -1 is compact, and ensure_ascii false keeps non-ASCII as raw UTF-8. The replace handler
  // writes U+FFFD for invalid UTF-8 instead of throwing.
  return EscapeHTMLCharacters(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::string EncodeJSONIndented(const json& value) {
  return EscapeHTMLCharacters(value.dump(2, ' ', false, json::error_handler_t::replace));
}

void NormalizeNumbers(json& value) {
  if (value.is_number()) {
    double d = value.get<double>();
    // The 9.2e18 bound stays below INT64_MAX (about 9.223e18), so the cast is in range. 12.0
    // becomes 12, while 2.5 and 1e19 stay doubles.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18) {
      value = static_cast<int64_t>(d);
    } else {
      value = d;
    }
  } else if (value.is_structured()) {
    // Iterating a json object visits its values, so keys are left alone and nesting at any depth
    // is reached.
    for (auto& element : value) NormalizeNumbers(element);
  }
}

namespace {

// Decoding follows the common rules for JSON from the network: a leading
// byte-order mark is a syntax error, and invalid UTF-8 inside strings reads
// as U+FFFD instead of failing the whole document.
template <typename Parse>
std::optional<json> DecodeWith(std::string_view text, Parse parse) {
  // The byte-order mark is checked on the raw input, before any repair.
  if (StartsWith(text, "\xEF\xBB\xBF")) return std::nullopt;
  // Valid text is parsed where it lies; otherwise a repaired copy is parsed, and that copy lives
  // until parse returns.
  if (IsValidUTF8(text)) return parse(text);
  std::string fixed = ToValidUTF8(text);
  return parse(std::string_view(fixed));
}

}  // namespace

std::optional<json> DecodeJSON(std::string_view text) {
  return DecodeWith(text, [](std::string_view t) -> std::optional<json> {
    // With exceptions off, a syntax error or trailing non-blank text yields a discarded value
    // rather than a throw.
    json value = json::parse(t.begin(), t.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  });
}

std::optional<json> DecodeFirstJSON(std::string_view text) {
  return DecodeWith(text, [](std::string_view t) -> std::optional<json> {
    // Stream extraction reads one value and leaves the rest unread.
    try {
      json value;
      // Stream extraction throws on a syntax error, which the catch turns into nullopt; whatever
      // follows the first value is never read.
      std::istringstream in{std::string(t)};
      in >> value;
      return value;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  });
}

std::string StringMember(const json& object, const char* key, std::string_view fallback) {
  if (!object.is_object()) return std::string(fallback);
  auto it = object.find(key);
  // Only a string member counts, so null, numbers and arrays under `key` all give the fallback.
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

std::string FormatNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // Zero is handled apart, since scientific form would print "0e+00"; signbit keeps negative zero
  // as "-0".
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  char buf[64];
  // Shortest digits that read back as the same double; to_chars writes the
  // exponent with at least two digits ("1e+06", "1.5e-05").
  auto sci = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, sci.ptr - buf);
  size_t e = text.find('e');
  int exp = 0;
  // The '+' of the exponent is skipped before from_chars, which does not take a leading plus; a
  // minus is read as the sign.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  exp);
  // 1.5e-05 has exponent -5 and stays scientific. 0.0001 (-4) and 123456 (5) switch to fixed, and
  // 1e+06 (6) stays scientific.
  if (exp < -4 || exp >= 6) return std::string(text);
  auto fixed = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

std::string JSONText(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      return "<nil>";
    case json::value_t::string:
      return value.get<std::string>();
    case json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      // Integers go through double as well, so 422 prints "422" and 1000000 prints "1e+06".
      return FormatNumber(value.get<double>());
    case json::value_t::array: {
      std::string out = "[";
      bool first = true;
      for (const auto& el : value) {
        if (!first) out += ' ';
        first = false;
        out += JSONText(el);
      }
      return out + "]";
    }
    case json::value_t::object: {
      std::string out = "map[";
      bool first = true;
      // Keys come out in the object's stored, sorted order, e.g. "map[a:1 name:[has already been
      // taken]]".
      for (const auto& [k, v] : value.items()) {
        if (!first) out += ' ';
        first = false;
        out += k;
        out += ':';
        out += JSONText(v);
      }
      return out + "]";
    }
    case json::value_t::binary:
      return "<binary>";
  }
  return "";
}

}  // namespace tevra
