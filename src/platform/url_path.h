// Turning names into URL path text for the platform's endpoints.
#pragma once

#include <string>
#include <string_view>

namespace tevra::platform {

// Percent-escapes `name` for insertion into a URL path, segment by segment:
// every '/' is kept as a separator, and within a segment every byte other
// than the unreserved characters and "!$&'()*+,;=:@" is written as %XX
// (upper-case hex). So '#', '?' and '%' address the very name instead of
// starting a query, a fragment or an escape; a blank becomes %20 and
// non-ASCII text its UTF-8 bytes escaped. "." and ".." are left as they are:
// paths go out without dot-segment squashing.
std::string EscapePath(std::string_view name);

}  // namespace tevra::platform
