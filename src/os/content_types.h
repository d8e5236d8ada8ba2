// The content types the operating system itself registers for file-name
// extensions, the layer of the MIME table between the tool's built-in
// values and its own eight registrations.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tevra::os {

// One registration: an extension with its dot (".txt", in the case the
// system spells it) and its content type as registered.
using ContentTypeRegistration = std::pair<std::string, std::string>;

// On Windows, every extension key of HKEY_CLASSES_ROOT (".<ext>") that has a
// string value "Content Type", UTF-8, in the registry's order. Elsewhere
// nothing: POSIX systems register types in files the MIME table reads
// itself. A key that cannot be read is left out.
std::vector<ContentTypeRegistration> RegisteredContentTypes();

}  // namespace tevra::os
