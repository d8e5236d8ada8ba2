/*
 * Tests the real interface list and the helper that fills it. The first test needs a loopback
 * device that is up, and is skipped without one. The second feeds AddInterfaceAddress by hand to
 * show that loopback goes by address range and that repeats and zones collapse.
 */
#include "os/interfaces.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "os/interfaces_internal.h"

namespace tevra::os {
namespace {

TEST(InterfaceAddresses, ListsTheLoopbackAddressAsLoopback) {
  auto list = InterfaceAddresses();
  ASSERT_TRUE(list.ok()) << list.status().message();
  auto it = std::find_if(list->begin(), list->end(),
                         [](const InterfaceAddress& a) { return a.address == "127.0.0.1"; });
  if (it == list->end()) GTEST_SKIP() << "no loopback device is up here";
  EXPECT_FALSE(it->ipv6);
  EXPECT_TRUE(it->loopback);
  // Every address must occur exactly once, whichever interface listed it.
  for (const InterfaceAddress& a : *list) {
    EXPECT_EQ(std::count_if(list->begin(), list->end(),
                            [&](const InterfaceAddress& b) { return b.address == a.address; }),
              1)
        << a.address;
  }
}

TEST(InterfaceAddresses, LoopbackGoesByTheAddressAndZonesAndRepeatsAreDropped) {
  std::vector<InterfaceAddress> list;
  internal::AddInterfaceAddress(list, "127.0.1.1", false);
  internal::AddInterfaceAddress(list, "192.168.77.1", false);  // on lo, still no loopback
  internal::AddInterfaceAddress(list, "::1", true);
  internal::AddInterfaceAddress(list, "fe80::1%eth0", true);
  internal::AddInterfaceAddress(list, "fe80::1%wlan0", true);
  internal::AddInterfaceAddress(list, "192.168.77.1", false);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].address, "127.0.1.1");
  EXPECT_TRUE(list[0].loopback);
  EXPECT_EQ(list[1].address, "192.168.77.1");
  EXPECT_FALSE(list[1].loopback);
  EXPECT_TRUE(list[2].loopback);
  EXPECT_TRUE(list[2].ipv6);
  EXPECT_EQ(list[3].address, "fe80::1");
  EXPECT_FALSE(list[3].loopback);
}

}  // namespace
}  // namespace tevra::os
