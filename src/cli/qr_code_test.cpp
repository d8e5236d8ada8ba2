/*
 * Checks the drawing by parsing it back. Modules turns each line into its two rows of modules, and
 * the tests then check the size, the quiet zone, the three finder patterns and the error for an
 * overlong text. Both encoding tests are skipped when the build has no encoder.
 */
#include "cli/qr_code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tevra::cli {
namespace {

// The module rows the half blocks draw: true for light.
std::vector<std::vector<bool>> Modules(const std::vector<std::string>& lines) {
  std::vector<std::vector<bool>> rows;
  for (const std::string& line : lines) {
    std::vector<bool> top, bottom;
    // A blank is one byte and each block glyph is three bytes of UTF-8, so the index advances by
    // the width of what it found.
    for (size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        top.push_back(false), bottom.push_back(false), ++i;
        continue;
      }
      std::string glyph = line.substr(i, 3);
      EXPECT_TRUE(glyph == "\u2588" || glyph == "\u2580" || glyph == "\u2584") << line;
      // The full block and the upper half light the top row; the full block and the lower half
      // light the bottom row.
      top.push_back(glyph != "\u2584");
      bottom.push_back(glyph != "\u2580");
      i += 3;
    }
    rows.push_back(top);
    rows.push_back(bottom);
  }
  return rows;
}

#if TEVRA_HAVE_QRENCODE
constexpr bool kHaveEncoder = true;
#else
constexpr bool kHaveEncoder = false;
#endif
constexpr const char* kNoEncoder =
    "this build has no QR encoder (the Windows build goes without libqrencode, which Debian "
    "does not build for Windows)";

TEST(QrCodeLines, DrawsACodeInsideItsQuietZone) {
  if (!kHaveEncoder) GTEST_SKIP() << kNoEncoder;
  auto lines = QrCodeLines("http://192.168.77.1:8080");
  ASSERT_TRUE(lines.ok()) << lines.status().message();
  auto rows = Modules(*lines);
  // side is the width of the first row: the code plus two quiet zones of four.
  const size_t side = rows[0].size();
  const size_t size = side - 8;
  // Versions grow by four modules from 21; this text needs version 2 at level M.
  EXPECT_EQ(size, 25u);
  // Two rows per line, rounded up: a side of 33 needs 17 lines, the last one drawing one row past
  // the grid.
  ASSERT_EQ(lines->size(), (side + 1) / 2);
  for (const auto& row : rows) ASSERT_EQ(row.size(), side);
  // The row below the last one is the terminal's dark background.
  for (bool module : rows.back()) EXPECT_FALSE(module);
  rows.pop_back();
  ASSERT_EQ(rows.size(), side);
  for (size_t i = 0; i < side; ++i) {
    // Checks that the four outermost rows and columns on every side are light at each position i.
    for (size_t q = 0; q < 4; ++q) {
      EXPECT_TRUE(rows[q][i] && rows[side - 1 - q][i] && rows[i][q] && rows[i][side - 1 - q])
          << "quiet zone at " << i;
    }
  }
  // The three finder patterns: a dark ring of 7, a light ring, a dark 3x3.
  auto dark = [&](size_t r, size_t c) { return !rows[4 + r][4 + c]; };
  // The finders sit at the top-left, top-right and bottom-left corners, each seven modules wide.
  for (auto [r0, c0] : {std::pair<size_t, size_t>{0, 0}, {0, size - 7}, {size - 7, 0}}) {
    for (size_t r = 0; r < 7; ++r) {
      for (size_t c = 0; c < 7; ++c) {
        bool ring = r == 0 || r == 6 || c == 0 || c == 6;
        bool centre = r >= 2 && r <= 4 && c >= 2 && c <= 4;
        EXPECT_EQ(dark(r0 + r, c0 + c), ring || centre) << r0 << "," << c0 << " " << r << c;
      }
    }
  }
}

TEST(QrCodeLines, LongerTextsTakeLargerCodesAndTooLongOnesFail) {
  if (!kHaveEncoder) GTEST_SKIP() << kNoEncoder;
  auto small = QrCodeLines("http://10.0.0.1:80");
  auto large = QrCodeLines("http://" + std::string(200, 'a'));
  ASSERT_TRUE(small.ok() && large.ok());
  // The longer text needs a higher version, hence more modules and more lines.
  EXPECT_LT(small->size(), large->size());
  // 5000 bytes exceed what any version holds at level M, so the encoder reports the too-long case.
  auto too_long = QrCodeLines(std::string(5000, 'a'));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.status().message(), "QR code: the text is too long");
}

}  // namespace
}  // namespace tevra::cli
