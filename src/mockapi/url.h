// URL pieces the mock API needs: parsing a request target the way the
// browser-facing routes see it, and the escaping forms used when calling
// external services.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tevra::mockapi {

struct ParsedURL {
  std::string scheme;     // lower case; empty for an origin-form target
  std::string authority;  // userinfo@host:port as written; empty when none
  std::string path;       // percent-decoded
  std::string raw_query;  // between the first "?" and any "#", undecoded
  bool opaque = false;    // "scheme:rest" without "/" after the colon
};

// Parses an absolute URL or a URL reference (an origin-form request target).
// Fails on control characters, a malformed percent escape, a scheme-less
// reference whose first segment holds a colon, or a malformed host or port.
std::optional<ParsedURL> ParseURL(std::string_view raw);

// Query-component escaping: letters, digits, "-", "_", ".", "~" stay, a blank
// becomes "+", every other byte %XX with upper-case hex digits.
std::string QueryEscape(std::string_view text);

// Standard Base64 with padding.
std::string Base64(std::string_view data);

// The URL text with the password of its userinfo, if any, replaced by
// "xxxxx", so that it can be shown on a console.
std::string RedactPassword(std::string_view url);

}  // namespace tevra::mockapi
