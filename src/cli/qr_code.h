// A QR code drawn with text, for showing a URL on a terminal that a phone's
// camera can read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace tevra::cli {

// The lines of a QR code of `text` (libqrencode: byte data, error correction
// level M, the smallest version that holds it), surrounded by the quiet zone
// of four modules that readers need. Drawn for a terminal with a dark
// background: light modules are the characters' foreground and dark ones
// are blank. Each line holds two rows of modules in half blocks ("█", "▀",
// "▄", " "); the row below the last odd one counts as dark. Lines carry no
// line feed and are all (size + 8) characters wide. Errors: the encoder's
// reason, such as a text too long for any QR code.
Result<std::vector<std::string>> QrCodeLines(std::string_view text);

}  // namespace tevra::cli
