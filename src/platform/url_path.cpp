/*
 * Wraps the shared URL path escaper as the platform's EscapePath.
 */
#include "platform/url_path.h"

#include "base/url_chars.h"

namespace tevra::platform {

std::string EscapePath(std::string_view name) { return EscapeURLPath(name); }

}  // namespace tevra::platform
