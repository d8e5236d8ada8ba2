/*
 * Tests ReadLine against a pipe, and UploadProgressLine against a string stream with times fed in
 * by hand, so the 100 ms throttle and the computed rate are exact.
 */
#include "cli/terminal.h"

#include <gtest/gtest.h>

#include <sstream>

#include "os/pipe.h"

namespace tevra::cli {
namespace {

using std::chrono::milliseconds;

TEST(ReadLineTest, ReadsOneLineAndLeavesTheRest) {
  Result<os::PipeEnds> pipe = os::OpenPipe();
  ASSERT_TRUE(pipe.ok()) << pipe.status().message();
  ASSERT_TRUE(os::WriteToPipe(pipe->write, "first\r\n\nlast").ok());
  os::ClosePipeEnd(pipe->write);
  EXPECT_FALSE(IsTerminal(pipe->read));
  // The carriage return is part of the line; only the line feed ends it, and the next read starts
  // just after it.
  EXPECT_EQ(ReadLine(pipe->read), "first\r");
  EXPECT_EQ(ReadLine(pipe->read), "");
  EXPECT_EQ(ReadLine(pipe->read), "last");
  // The writer is closed, so once the last line is read, further reads return an empty line at the
  // end of input.
  EXPECT_EQ(ReadLine(pipe->read), "");
  os::ClosePipeEnd(pipe->read);
}

TEST(UploadProgressLineTest, RedrawsAtMostEveryTenthOfASecondAndErasesItself) {
  std::ostringstream out;
  UploadProgressLine line(out);
  const UploadProgressLine::Clock::time_point t0{};
  // Returns what was written since the last call and empties the stream.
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
  // 2,000,000 bytes over the 1000 ms since the first update is 2.0 MB/s; the update at 50 ms fell
  // under the throttle and wrote nothing.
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
  // A done call before any draw finds nothing shown, so it writes nothing.
  line.Update(0, 0, true);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace tevra::cli
