/*
 * Tests for the random source. RandomHexDigits must give exactly the asked number of lowercase hex
 * digits, and its results must not repeat. RandomBytes must reach both halves of a buffer and must
 * accept an empty request.
 */
#include "os/random.h"

#include <gtest/gtest.h>

#include <set>

namespace tevra::os {
namespace {

TEST(RandomHexDigits, GivesFreshDigitsOfTheAskedLength) {
  std::set<std::string> seen;
  for (size_t digits : {0u, 1u, 7u, 60u}) {
    Result<std::string> hex = RandomHexDigits(digits);
    ASSERT_TRUE(hex.ok()) << hex.status().message();
    EXPECT_EQ(hex->size(), digits);
    EXPECT_EQ(hex->find_first_not_of("0123456789abcdef"), std::string::npos) << *hex;
    seen.insert(*hex);
  }
  // Each 60-digit draw is checked against every earlier result, including the four above, so any
  // repeat fails the test.
  for (int i = 0; i < 50; ++i) {
    Result<std::string> hex = RandomHexDigits(60);
    ASSERT_TRUE(hex.ok());
    EXPECT_TRUE(seen.insert(*hex).second) << "repeated: " << *hex;
  }
}

TEST(RandomBytes, FillsTheWholeBuffer) {
  // Each 32-byte half staying all zero would happen once in 2^256 draws.
  unsigned char buf[64] = {};
  ASSERT_TRUE(RandomBytes(buf, sizeof buf).ok());
  auto any_set = [](const unsigned char* from, const unsigned char* to) {
    for (; from != to; ++from) {
      if (*from != 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(any_set(buf, buf + 32));
  EXPECT_TRUE(any_set(buf + 32, buf + 64));
  // A null buffer with length 0 must succeed: each platform's loop runs only while got < n, so it
  // never touches the pointer.
  EXPECT_TRUE(RandomBytes(nullptr, 0).ok());
}

}  // namespace
}  // namespace tevra::os
