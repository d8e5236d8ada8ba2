// Random values that others must not guess, such as the boundaries that
// separate the parts of a multipart body: a sender who could predict one
// could forge a part inside a file's content.
#pragma once

#include <cstddef>
#include <string>

#include "base/status.h"

namespace tevra::os {

// Fills `out` with `n` bytes from the system's secure source: getrandom(2) on
// Linux, getentropy(3) elsewhere on POSIX, BCryptGenRandom on Windows. Waits
// only if the source is not yet seeded. Errors name the call and its reason.
Status RandomBytes(void* out, size_t n);

// `digits` random lower-case hexadecimal digits (0-9, a-f), each drawn from
// RandomBytes; its error as is.
Result<std::string> RandomHexDigits(size_t digits);

}  // namespace tevra::os
