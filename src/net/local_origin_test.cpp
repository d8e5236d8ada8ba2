/*
 * Table-driven checks of the local-origin rules: each test lists inputs beside the expected answer
 * and loops over them, streaming the input into the failure message so a failing row names itself.
 * PreviewOrigins results are sorted before comparing. AllowedOrigins takes its allow list from
 * PreviewOrigins, so it depends on that function's canonical forms as well. RepeatedOriginHeader
 * rows pair a list of header names with the lower-case name expected back.
 */
#include "net/local_origin.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tevra {
namespace {

TEST(LocalOriginTest, AllowedHosts) {
  struct Case {
    const char* host;
    const char* bound;
    bool want;
  };
  // The rejected rows cover look-alikes: "localhost.evil.example" does not end in ".localhost",
  // "evillocalhost" lacks the dot, "::1" without brackets and "a:1:2" have too many colons to be
  // host:port, and ":3000" has an empty host part, which must not match an empty bound_host.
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
    EXPECT_EQ(IsAllowedHost(c.host, c.bound), c.want) << c.host << " bound " << c.bound;
  }
}

TEST(LocalOriginTest, CanonicalOrigins) {
  struct Case {
    const char* text;
    const char* want;  // canonical form, or the reason it is refused
    bool ok;
  };
  const Case cases[] = {
      {"http://localhost:5173", "http://localhost:5173", true},
      {"HTTP://LocalHost", "http://localhost:80", true},
      {"https://app.example", "https://app.example:443", true},
      {"http://app.example:443", "http://app.example:443", true},
      {"http://[0:0:0:0:0:0:0:1]:8080", "http://[::1]:8080", true},
      {"http://127.0.0.1:08080", "http://127.0.0.1:8080", true},
      {"app://desk", "app://desk", true},
      {"localhost:5173", "want scheme://host[:port]", false},
      {"http://localhost:5173/", "want scheme://host[:port]", false},
      {"http://localhost/app", "want scheme://host[:port]", false},
      {"http://localhost?x", "want scheme://host[:port]", false},
      {"http://user@localhost", "want scheme://host[:port]", false},
      {"http://", "want scheme://host[:port]", false},
      {"://localhost", "want scheme://host[:port]", false},
      {"1ttp://localhost", "invalid scheme", false},
      {"http://localhost:", "invalid port", false},
      {"http://localhost:0", "invalid port", false},
      {"http://localhost:65536", "invalid port", false},
      {"http://localhost:-1", "invalid port", false},
      {"http://localhost:1:2", "invalid port", false},
      {"http://*", "invalid host", false},
      {"http://::1", "invalid host", false},
      {"http://[::1", "invalid IPv6 address", false},
      {"http://[::g]", "invalid IPv6 address", false},
      {"http://[::1]x", "want scheme://host[:port]", false},
      {"null", "want scheme://host[:port]", false},
  };
  for (const Case& c : cases) {
    auto got = CanonicalOrigin(c.text);
    // ASSERT stops the test on an ok() mismatch, so the next line never dereferences an error
    // Result.
    ASSERT_EQ(got.ok(), c.ok) << c.text;
    EXPECT_EQ(c.ok ? *got : got.status().message(), c.want) << c.text;
  }
}

TEST(LocalOriginTest, PreviewOriginsFollowTheBoundHost) {
  using V = std::vector<std::string>;
  // The order plays no part.
  auto sorted = [](V v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  // No machine addresses are passed here, so a wildcard bind adds only its own address and the
  // loopback names.
  auto origins = [&](std::string_view host, const std::vector<int>& ports) {
    return sorted(PreviewOrigins(host, ports));
  };
  // Each port appears once under each of the three loopback names, 2 ports × 3 names = 6 origins.
  const V loopback =
      sorted({"http://localhost:8080", "http://localhost:3000", "http://127.0.0.1:8080",
              "http://127.0.0.1:3000", "http://[::1]:8080", "http://[::1]:3000"});
  auto with = [&](const char* first, const char* second) {
    V v = {first, second};
    v.insert(v.end(), loopback.begin(), loopback.end());
    return sorted(v);
  };
  EXPECT_EQ(origins("localhost", {8080, 3000}), loopback);
  EXPECT_EQ(origins("127.0.0.1", {8080, 3000}), loopback);
  EXPECT_EQ(origins("[::1]", {8080, 3000}), loopback);
  // "" is a wildcard but makes no origin of its own, so only the loopback set remains.
  EXPECT_EQ(origins("", {8080, 3000}), loopback);
  EXPECT_EQ(origins("0.0.0.0", {8080, 3000}), with("http://0.0.0.0:8080", "http://0.0.0.0:3000"));
  // "::" comes back in brackets, as an IPv6 host must be in an origin.
  EXPECT_EQ(origins("::", {8080, 3000}), with("http://[::]:8080", "http://[::]:3000"));
  // A plain name gets no loopback origins, and its case is lowered.
  EXPECT_EQ(origins("DevBox.lan", {8080, 3000}),
            V({"http://devbox.lan:3000", "http://devbox.lan:8080"}));
  // Port 0 is dropped; port 80 stays written because the canonical http form always carries the
  // port.
  EXPECT_EQ(origins("192.168.1.4", {80, 0}), V({"http://192.168.1.4:80"}));
  EXPECT_EQ(origins("127.0.0.2", {3000}), V({"http://127.0.0.2:3000"}));
}

TEST(LocalOriginTest, WildcardBindsAddTheMachinesOwnAddresses) {
  const std::vector<std::string> machine = {"192.168.77.1", "fe80::1", "127.0.0.1"};
  for (const char* wildcard : {"0.0.0.0", "::", "[::]", ""}) {
    EXPECT_TRUE(IsWildcardHost(wildcard)) << wildcard;
    std::vector<std::string> got = PreviewOrigins(wildcard, {8080, 3000}, machine);
    for (const char* want : {"http://192.168.77.1:8080", "http://192.168.77.1:3000",
                             "http://[fe80::1]:8080", "http://localhost:3000"}) {
      EXPECT_NE(std::find(got.begin(), got.end(), want), got.end()) << wildcard << " " << want;
    }
    EXPECT_EQ(std::count(got.begin(), got.end(), "http://127.0.0.1:8080"), 1) << wildcard;
  }
  // A bound address or name serves no page of the machine's other addresses.
  for (const char* bound : {"localhost", "127.0.0.1", "192.168.77.2", "devbox.lan"}) {
    EXPECT_FALSE(IsWildcardHost(bound)) << bound;
    std::vector<std::string> got = PreviewOrigins(bound, {8080}, machine);
    EXPECT_EQ(std::find(got.begin(), got.end(), "http://192.168.77.1:8080"), got.end()) << bound;
  }
}

TEST(LocalOriginTest, HostForURLTakesOnlyPlainHosts) {
  struct Case {
    const char* header;
    const char* want;
  };
  // A port that is not decimal ("host:port") and characters that could break out of a quoted
  // string or page markup both give "". Surrounding spaces are trimmed.
  const Case cases[] = {
      {"192.168.77.1:8080", "192.168.77.1"},
      {"192.168.77.1", "192.168.77.1"},
      {"LocalHost.:8080", "localhost"},
      {"[::1]:8080", "[::1]"},
      {"[FE80::1]", "[fe80::1]"},
      {" devbox.lan:80 ", "devbox.lan"},
      {"", ""},
      {"a'b.localhost:8080", ""},  // would end the script's string
      {"a<b.localhost", ""},
      {"::1", ""},  // unbracketed IPv6
      {"[::1", ""},
      {"host:port", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HostForURL(c.header), c.want) << c.header;
}

TEST(LocalOriginTest, AllowedOrigins) {
  const std::vector<std::string> allowed = PreviewOrigins("localhost", {8080, 3000});
  struct Case {
    const char* origin;
    const char* sec_fetch_site;
    bool want;
  };
  const Case cases[] = {
      {"", "", true},  // curl, scripts
      {"", "same-origin", true},
      {"", "none", true},         // typed into the address bar
      {"", "cross-site", false},  // <img src=...> on another site
      {"", " Cross-Site ", false},
      {"http://localhost:8080", "", true},
      {"http://LOCALHOST:8080", "same-site", true},
      {"http://127.0.0.1:8080", "cross-site", true},  // an allowed origin wins
      {"http://[::1]:3000", "", true},
      {"http://localhost:5173", "", false},  // another dev server
      {"http://localhost:5173", "same-site", false},
      {"http://localhost", "", false},
      {"https://localhost:8080", "", false},
      {"http://app.localhost:8080", "", false},
      {"http://127.0.0.2:8080", "", false},
      {"https://evil.example", "", false},
      {"null", "", false},
      {"http://localhost:8080/path", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAllowedOrigin(c.origin, c.sec_fetch_site, allowed), c.want)
        << c.origin << " / " << c.sec_fetch_site;
  }
}

TEST(LocalOriginTest, RepeatedOriginHeaders) {
  using Names = std::vector<std::string>;
  // "First" follows the order host, origin, sec-fetch-site, not the order of the names:
  // {"Origin","Origin","Host","Host"} gives "host". Only exact names count, so "Hosts" repeated
  // gives "".
  const std::pair<Names, std::string_view> cases[] = {
      {{}, ""},
      {{"Host", "Origin", "Sec-Fetch-Site", "Accept", "accept"}, ""},
      {{"Host", "host"}, "host"},
      {{"HOST", "Accept", "Host"}, "host"},
      {{"origin", "Origin"}, "origin"},
      {{"Sec-Fetch-Site", "sec-fetch-site", "Sec-Fetch-Site"}, "sec-fetch-site"},
      {{"Origin", "Origin", "Host", "Host"}, "host"},
      {{"Sec-Fetch-Mode", "Sec-Fetch-Mode", "Hosts", "Hosts"}, ""},
  };
  for (const auto& [names, want] : cases) {
    EXPECT_EQ(RepeatedOriginHeader(names), want) << ::testing::PrintToString(names);
  }
}

}  // namespace
}  // namespace tevra
