// POSIX systems keep their registrations in files (shared-mime-info's
// globs2, mime.types), which the MIME table reads itself.
#ifndef _WIN32

#include "os/content_types.h"

namespace tevra::os {

std::vector<ContentTypeRegistration> RegisteredContentTypes() { return {}; }

}  // namespace tevra::os

#endif  // !_WIN32
