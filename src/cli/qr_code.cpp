/*
 * Encodes text as a QR code with libqrencode when the build has it, and renders the module grid as
 * terminal lines of half-block characters, two module rows per line. Without the library, the
 * function only returns an error.
 */
#include "cli/qr_code.h"

#include <cerrno>
#include <memory>

#if TEVRA_HAVE_QRENCODE
#include <qrencode.h>
#endif

namespace tevra::cli {

#if TEVRA_HAVE_QRENCODE

Result<std::vector<std::string>> QrCodeLines(std::string_view text) {
  const std::string data(text);
  // errno is cleared first so that a failed encode can be told apart by the reason the library
  // leaves there: ERANGE means too long, and zero falls back to EINVAL.
  errno = 0;
  // The unique_ptr frees the code on every return path.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(data.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
  if (!code) {
    int err = errno;
    if (err == ERANGE) return Status::Error("QR code: the text is too long");
    return ErrnoStatus("QR code", err != 0 ? err : EINVAL);
  }
  constexpr int kQuiet = 4;
  const int size = code->width;
  // Example: a 25-module code gives side 33, so the loop draws 17 lines, and the last line's
  // bottom row falls below the grid.
  const int side = size + 2 * kQuiet;
  // Light (true) for the quiet zone and the light modules; below the last
  // row is the terminal's own background.
  auto light = [&](int row, int col) {
    if (row >= side) return false;
    int r = row - kQuiet, c = col - kQuiet;
    if (r < 0 || c < 0 || r >= size || c >= size) return true;
    // Only the lowest bit of each data byte marks a dark module; the other bits are ignored here.
    return (code->data[r * size + c] & 1) == 0;
  };
  std::vector<std::string> lines;
  for (int row = 0; row < side; row += 2) {
    std::string line;
    for (int col = 0; col < side; ++col) {
      bool top = light(row, col), bottom = light(row + 1, col);
      line += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

#else

Result<std::vector<std::string>> QrCodeLines(std::string_view) {
  return Status::Error("QR code: this build of tevra has no QR encoder");
}

#endif

}  // namespace tevra::cli
