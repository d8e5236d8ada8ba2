/*
 * Checks that CurrentDescriptorUse follows descriptors as they open and close. Ten pipes must
 * raise the count by twenty and closing them must bring it back, with the limit unchanged. Skipped
 * on Windows, whose count is a fixed guess.
 */
#include "os/descriptors.h"

#include <gtest/gtest.h>

#include <vector>

#include "os/pipe.h"

namespace tevra::os {
namespace {

TEST(CurrentDescriptorUse, CountsDescriptorsAsTheyOpenAndClose) {
#ifdef _WIN32
  GTEST_SKIP()
      << "Windows has no small descriptor limit; its budget is fixed and nothing is counted";
#endif
  const DescriptorUse before = CurrentDescriptorUse();
  EXPECT_GT(before.limit, before.open);
  std::vector<PipeEnds> pipes;
  for (int i = 0; i < 10; ++i) {
    Result<PipeEnds> pipe = OpenPipe();
    ASSERT_TRUE(pipe.ok()) << pipe.status().message();
    pipes.push_back(*pipe);
  }
  const DescriptorUse during = CurrentDescriptorUse();
  for (const PipeEnds& pipe : pipes) {
    ClosePipeEnd(pipe.read);
    ClosePipeEnd(pipe.write);
  }
  const DescriptorUse after = CurrentDescriptorUse();
  // Each pipe holds two descriptors, a read end and a write end.
  EXPECT_EQ(during.open, before.open + 20);
  EXPECT_EQ(after.open, before.open);
  EXPECT_EQ(after.limit, before.limit);
}

}  // namespace
}  // namespace tevra::os
