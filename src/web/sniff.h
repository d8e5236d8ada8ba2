// Content-type sniffing for files whose extension the MIME table does not
// know, following the WHATWG MIME Sniffing Standard's rules as browsers and
// common servers apply them.
#pragma once

#include <string>
#include <string_view>

namespace tevra::web {

// How many leading bytes of a file SniffContentType looks at.
inline constexpr size_t kSniffLength = 512;

// The content type judged from the first bytes of a file (only the first
// kSniffLength are considered). Always a valid type: text that holds no
// control bytes is "text/plain; charset=utf-8", anything else unknown is
// "application/octet-stream".
std::string SniffContentType(std::string_view data);

}  // namespace tevra::web
