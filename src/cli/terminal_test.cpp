#include "cli/terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

namespace tevra::cli {
namespace {

using std::chrono::milliseconds;

TEST(ReadLineTest, ReadsOneLineAndLeavesTheRest) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string input = "first\r\n\nlast";
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  EXPECT_EQ(ReadLine(fds[0]), "first\r");
  EXPECT_EQ(ReadLine(fds[0]), "");
  EXPECT_EQ(ReadLine(fds[0]), "last");
  EXPECT_EQ(ReadLine(fds[0]), "");
  close(fds[0]);
  EXPECT_FALSE(IsTerminal(fds[0]));
}

TEST(UploadProgressLineTest, RedrawsAtMostEveryTenthOfASecondAndErasesItself) {
  std::ostringstream out;
  UploadProgressLine line(out);
  const UploadProgressLine::Clock::time_point t0{};
  auto shown = [&out] {
    std::string text = out.str();
    out.str("");
    return text;
  };

  line.Update(0, 4'000'000, false, t0);
  EXPECT_EQ(shown(), "\r\033[K  Uploading:   0% (0.0 MB of 4.0 MB, 0.0 MB/s)");
  line.Update(1'000'000, 4'000'000, false, t0 + milliseconds(50));
  EXPECT_EQ(shown(), "") << "redrawn too soon";
  line.Update(2'000'000, 4'000'000, false, t0 + milliseconds(1000));
  EXPECT_EQ(shown(), "\r\033[K  Uploading:  50% (2.0 MB of 4.0 MB, 2.0 MB/s)");
  // The last byte is always shown, however soon it comes.
  line.Update(4'000'000, 4'000'000, false, t0 + milliseconds(1010));
  EXPECT_EQ(shown(), "\r\033[K  Uploading: 100% (4.0 MB of 4.0 MB, 4.0 MB/s)");
  line.Update(4'000'000, 4'000'000, true, t0 + milliseconds(1020));
  EXPECT_EQ(shown(), "\r\033[K");
  line.Update(4'000'000, 4'000'000, true, t0 + milliseconds(1030));
  EXPECT_EQ(shown(), "") << "nothing left to erase";
}

TEST(UploadProgressLineTest, AnUploadThatEndsBeforeAnyUpdateLeavesNoTrace) {
  std::ostringstream out;
  UploadProgressLine line(out);
  line.Update(0, 0, true);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace tevra::cli
