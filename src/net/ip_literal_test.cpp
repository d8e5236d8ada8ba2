/*
 * Checks that the parsers accept only the strict literal forms, that FormatIPv6 gives the shortest
 * text, and that this text parses back to the same bytes.
 */
#include "net/ip_literal.h"

#include <gtest/gtest.h>

namespace tevra {
namespace {

TEST(ParseIPv4, TakesOnlyTheStrictDottedQuad) {
  EXPECT_EQ(ParseIPv4("127.0.0.1"), (IPv4Bytes{127, 0, 0, 1}));
  EXPECT_EQ(ParseIPv4("0.0.0.0"), (IPv4Bytes{0, 0, 0, 0}));
  EXPECT_EQ(ParseIPv4("255.255.255.255"), (IPv4Bytes{255, 255, 255, 255}));
  // Each refused text shows one broken rule: a shortened form, a missing or extra part, a leading
  // zero, a value above 255, hex, a blank, a sign or a port.
  for (const char* text : {"", "127.1", "127.0.0", "127.0.0.1.", ".127.0.0.1", "127..0.1",
                           "127.0.0.01", "00.0.0.0", "256.0.0.1", "1.2.3.1000", "0x7f.0.0.1",
                           "1.2.3.4 ", " 1.2.3.4", "1.2.3.-4", "1.2.3.4:80", "a.b.c.d"}) {
    EXPECT_FALSE(ParseIPv4(text)) << text;
  }
}

TEST(ParseIPv6, ReadsEveryFormAndRefusesTheRest) {
  struct Case {
    const char* text;
    const char* shortest;  // nullptr: refused
  };
  // Each case gives the shortest text it must print, or nullptr when ParseIPv6 must refuse it.
  const Case cases[] = {
      {"::", "::"},
      {"::1", "::1"},
      {"1::", "1::"},
      {"0:0:0:0:0:0:0:1", "::1"},
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
      {"2001:0db8:0000:0000:0001:0000:0000:0001", "2001:db8::1:0:0:1"},  // the first longest run
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},                  // one zero group stays
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},                                 // the longest run wins
      {"fe80::1:2", "fe80::1:2"},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
      {"::ffff:127.0.0.1", "::ffff:127.0.0.1"},
      {"::ffff:7f00:1", "::ffff:127.0.0.1"},
      {"::1.2.3.4", "::1.2.3.4"},
      {"0:0:0:0:0:0:1.2.3.4", "::1.2.3.4"},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
      {"::0.0.0.1", "::1"},
      {"", nullptr},
      {":", nullptr},
      {":::", nullptr},
      {":1::2", nullptr},
      {"1::2::3", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"1:2:3:4:5:6:7", nullptr},
      {"1:2:3:4:5:6:7:8::", nullptr},  // "::" must stand for one group at least
      {"::1:", nullptr},
      {"12345::", nullptr},
      {"g::", nullptr},
      {"fe80::1%eth0", nullptr},  // no scope ids
      {"::ffff:127.0.0.01", nullptr},
      {"::ffff:127.1", nullptr},
      {"1:2:3:4:5:6:7:1.2.3.4", nullptr},
      {"::1.2.3.4:5", nullptr},
      {"1.2.3.4", nullptr},
      {"[::1]", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto address = ParseIPv6(c.text);
    ASSERT_EQ(address.has_value(), c.shortest != nullptr);
    if (!address) continue;
    EXPECT_EQ(FormatIPv6(*address), c.shortest);
    // A round trip: the printed text must parse to the very same bytes, including the dotted-quad
    // and "::" forms.
    EXPECT_EQ(ParseIPv6(FormatIPv6(*address)), address);
  }
  // Each group is stored high byte first, so group 1 becomes bytes 0,1.
  EXPECT_EQ(ParseIPv6("1:2:3:4:5:6:7:8"),
            (IPv6Bytes{0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}));
  // "::" in the middle puts the groups after it at the end of the array.
  EXPECT_EQ(ParseIPv6("12::34"), (IPv6Bytes{0, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x34}));
}

}  // namespace
}  // namespace tevra
