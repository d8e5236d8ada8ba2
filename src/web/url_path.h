// Request paths as the website server sees them: splitting a request target,
// percent-decoding, cleaning and re-encoding slash-separated paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tevra::web {

struct Target {
  std::string path;       // percent-decoded; always starts with "/"
  std::string raw_query;  // after the first "?", undecoded; "" when none
};

// Splits an origin-form ("/a/b?q") or absolute-form ("http://h/a?q") request
// target. nullopt for any other form or a malformed percent escape.
std::optional<Target> ParseTarget(std::string_view target);

// Escapes `path` for use as the path of a URL: keeps letters, digits,
// "-_.~$&+,/:;=@" and escapes every other byte as %XX.
std::string EscapePath(std::string_view path);

// Lexical cleaning of a slash-separated path: doubled slashes collapse, "."
// segments go, ".." removes the segment before it (and is dropped at the
// start of a rooted path); a trailing slash is dropped; "" becomes ".".
std::string CleanPath(std::string_view path);

// The canonical form of a request path: rooted, cleaned, with a trailing "/"
// kept. A request whose path differs from this form is redirected to it.
std::string CanonicalRequestPath(std::string_view path);

// Escapes the five characters that are special in HTML text and attributes.
std::string HtmlEscape(std::string_view s);

}  // namespace tevra::web
