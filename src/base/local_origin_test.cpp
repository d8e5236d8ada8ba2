/*
 * Table tests of IsAllowedHost and IsAllowedOrigin, each case pairing header values with the
 * expected verdict.
 */
#include "base/local_origin.h"

#include <gtest/gtest.h>

namespace tevra {
namespace {

TEST(LocalOriginTest, AllowedHosts) {
  struct Case {
    const char* host;
    const char* bound;
    bool want;
  };
  // The cases cover case folding, one trailing dot and bracketed or mixed-case bound hosts, plus
  // malformed forms: an unbracketed or unterminated IPv6, bad hex, a non-digit port, two colons
  // and an empty host.
  const Case cases[] = {
      {"", "localhost", true},
      {"localhost", "localhost", true},
      {"localhost:3000", "0.0.0.0", true},
      {"LOCALHOST:3000", "localhost", true},
      {"localhost.:3000", "localhost", true},
      {"app.localhost:8080", "localhost", true},
      {"127.0.0.1:3000", "localhost", true},
      {"10.1.2.3", "localhost", true},
      {"[::1]:3000", "localhost", true},
      {"[fe80::1]", "localhost", true},
      {"devbox:3000", "DevBox", true},
      {"devbox:3000", "[devbox]", true},
      {"evil.example:3000", "localhost", false},
      {"localhost.evil.example", "localhost", false},
      {"evillocalhost", "localhost", false},
      {"::1", "localhost", false},
      {"[::1", "localhost", false},
      {"[nothex]:3000", "localhost", false},
      {"localhost:30a0", "localhost", false},
      {"a:1:2", "localhost", false},
      {":3000", "", false},
      {"127.0.0.1.evil.example", "localhost", false},
  };
  for (const Case& c : cases) {
    // The streamed host and bound show which case failed.
    EXPECT_EQ(IsAllowedHost(c.host, c.bound), c.want) << c.host << " bound " << c.bound;
  }
}

TEST(LocalOriginTest, AllowedOrigins) {
  struct Case {
    const char* origin;
    const char* host;
    bool want;
  };
  const Case cases[] = {
      {"", "evil.example", true},
      {"http://localhost:8080", "127.0.0.1:3000", true},
      {"http://app.localhost", "localhost:3000", true},
      {"http://127.0.0.1:8080", "localhost:3000", true},
      {"http://127.9.9.9", "localhost:3000", true},
      {"http://[::1]:8080", "localhost:3000", true},
      {"http://devbox.lan:8080", "devbox.lan:3000", true},
      {"http://DEVBOX.lan:8080", "devbox.lan:3000", true},
      {"http://192.168.1.4:8080", "192.168.1.4:3000", true},
      {"https://evil.example", "localhost:3000", false},
      {"https://evil.example", "", false},
      {"http://128.0.0.1", "localhost:3000", false},
      {"null", "localhost:3000", false},
      {"http://localhost.evil.example", "localhost:3000", false},
      {"localhost", "localhost:3000", false},
      {"http://localhost/path", "localhost:3000", false},
  };
  for (const Case& c : cases) {
    // Each failure prints the origin and host pair that produced it.
    EXPECT_EQ(IsAllowedOrigin(c.origin, c.host), c.want) << c.origin << " host " << c.host;
  }
}

}  // namespace
}  // namespace tevra
