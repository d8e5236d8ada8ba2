/*
 * Tests the external-service proxy through the mock server's own router. Each test sets a
 * service's configuration table through the table data routes, points it at a local Upstream that
 * records every request it receives (seen()), and routes a page request to
 * /api/v1/websites/x/external/<service>/... without a socket. It then checks both the answer the
 * page gets and what the upstream saw. The tests cover where each credential kind is placed, how
 * the path and query are rebuilt, how methods, bodies and redirects are forwarded, and which
 * origins keep the credential. They also cover the size bound, the shared budget, decompression
 * and error texts, and end with the URL parsing and escaping helpers the proxy relies on.
 */
#include "mockapi/proxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json_codec.h"
#include "base/test_support.h"
#include "base/url_chars.h"
#include "mockapi/server.h"
#include "mockapi/test_support.h"
#include "mockapi/url.h"

namespace tevra::mockapi {
namespace {

using ::testing::HasSubstr;
using testing::Upstream;

// A mock server (no listener) whose service tables are set through its own
// routes, and an upstream that answers {"ok":true} unless told otherwise.
class ProxyTest : public ::testing::Test {
 protected:
  // Each test gets a fresh server whose storage file lives in its own temporary directory, and
  // every proxy call is bounded to 10 s.
  void SetUp() override {
    Options o;
    o.storage_path = storage();
    o.out = &console_;
    o.proxy_timeout = std::chrono::seconds(10);
    server_ = Server::New({}, o);
  }
  // The server is destroyed here, before the fixture's members, so the temporary directory and the
  // console stream outlive anything it still writes on shutdown.
  void TearDown() override { server_.reset(); }

  std::string storage() const { return tmp_.Join("storage.json"); }

  // Posts each field as its own entry {"value": v} to /tables/<table>/data/<k>, which RouteEntry
  // answers with 201. Entries are added or overwritten one by one and never cleared, so repeated
  // calls merge into the table. For example, {{"url",u},{"token","t"}} makes two POSTs, and a null
  // v is stored as a JSON null. ASSERT_EQ only leaves this helper, not the calling test.
  void Configure(const std::string& table, const json& fields) {
    for (const auto& [k, v] : fields.items()) {
      json body = {{"value", v}};
      ASSERT_EQ(
          Route("POST", "/api/v1/websites/x/tables/" + table + "/data/" + k, body.dump()).status,
          201);
    }
  }
  // Goes through Refuse and Dispatch like a served request but with no headers; a proxy call runs
  // synchronously and its service body is joined into the answer's body.
  Server::Answer Route(const std::string& method, const std::string& target,
                       const std::string& body = "") {
    return server_->routeRequest(method, target, {}, body);
  }

  tevra::testing::TempDir tmp_;
  testing::SyncStream console_;
  std::unique_ptr<Server> server_;
};

// Default upstream handler: the fixed JSON body that most tests compare against.
Upstream::Reply Ok(const Upstream::Seen&) { return {200, R"({"ok":true})", {}}; }

// The token "t k&/é" needs escaping, so each placement is visible. As a query parameter it is
// QueryEscape'd to "t+k%26%2F%C3%A9". The base URL's path "/3" and query "lang=en" are both
// replaced: the seen path "/3/movie/popular" comes entirely from the request, and the query is the
// request's "page=2" plus the credential parameter. A missing or empty auth_type means bearer,
// while "Bearer" (other case) and "query:" (no name) send no credential at all.
TEST_F(ProxyTest, CredentialsByAuthType) {
  Upstream up(Ok);
  struct Case {
    json auth_type;  // null: none stored
    std::string want_query;
    std::string want_authorization;  // empty: no header
  };
  const Case cases[] = {
      {"api_key", "page=2&api_key=t+k%26%2F%C3%A9", ""},
      {"query:apikey", "page=2&apikey=t+k%26%2F%C3%A9", ""},
      {"plex_token", "page=2&X-Plex-Token=t+k%26%2F%C3%A9", ""},
      {"basic", "page=2", "Basic " + Base64("t k&/\xc3\xa9")},
      {nullptr, "page=2", "Bearer t k&/\xc3\xa9"},
      {"", "page=2", "Bearer t k&/\xc3\xa9"},
      {"bearer", "page=2", "Bearer t k&/\xc3\xa9"},
      {"none", "page=2", ""},
      {"Bearer", "page=2", ""},
      {"query:", "page=2", ""},
  };
  for (const Case& c : cases) {
    json fields = {{"url", up.base() + "/3?lang=en"}, {"token", "t k&/\xc3\xa9"}};
    if (!c.auth_type.is_null()) fields["auth_type"] = c.auth_type;
    // Removes the previous case's auth_type first, so a case that stores none really has none
    // instead of inheriting it.
    Route("DELETE", "/api/v1/websites/x/tables/tmdb_config/data/auth_type");
    Configure("tmdb_config", fields);
    Server::Answer a = Route("GET", "/api/v1/websites/x/external/tmdb/3/movie/popular?page=2");
    EXPECT_EQ(a.status, 200) << c.auth_type;
    EXPECT_EQ(a.body, R"({"ok":true})");
    Upstream::Seen seen = up.seen().back();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/3/movie/popular?" + c.want_query) << c.auth_type;
    // Accept is always JSON, and a bodiless GET carries no Content-Type.
    EXPECT_EQ(seen.headers["accept"], "application/json");
    EXPECT_EQ(seen.headers.count("content-type"), 0u);
    if (c.want_authorization.empty()) {
      EXPECT_EQ(seen.headers.count("authorization"), 0u) << c.auth_type;
    } else {
      EXPECT_EQ(seen.headers["authorization"], c.want_authorization) << c.auth_type;
    }
  }
}

// The base URL's "/base/path" and "lang=en" never reach the upstream. "%2F" is decoded when the
// target is parsed, so it leaves as a real "/". Characters the path allows pass as written, while
// space and "?" stay escaped. "//twice" loses one leading slash in MatchExternal. The fragment is
// dropped and the raw query "x=%20y" is forwarded unchanged.
TEST_F(ProxyTest, RestPathReplacesTheBasePathAndIsSentEncoded) {
  Upstream up(Ok);
  Configure("svc_config", {{"url", up.base() + "/base/path?lang=en"}, {"token", "t"}});
  const std::pair<std::string, std::string> cases[] = {
      {"/api/v1/websites/x/external/svc", "/"},
      {"/api/v1/websites/x/external/svc/", "/"},
      {"/api/v1/websites/x/external/svc/a%2Fb", "/a/b"},
      {"/api/v1/websites/x/external/svc/a%20b/c%3Fd!$'()*+,;=:@~", "/a%20b/c%3Fd!$'()*+,;=:@~"},
      {"/api/v1/websites/x/external/svc//twice", "/twice"},
      {"/api/v1/websites/x/external/svc/q?x=%20y#frag", "/q?x=%20y"},
  };
  for (const auto& [target, want] : cases) {
    EXPECT_EQ(Route("GET", target).status, 200) << target;
    EXPECT_EQ(up.seen().back().target, want) << target;
  }
}

// The upstream echoes the method it saw, so the lower-case "post" is shown to arrive as "POST";
// its 404 still reaches the page as 200 because RunProxy answers 200 for any completed call.
TEST_F(ProxyTest, MethodAndBodyAreForwarded) {
  Upstream up([](const Upstream::Seen& s) {
    return Upstream::Reply{404, R"({"error":"nope","method":")" + s.method + "\"}", {}};
  });
  Configure("svc_config", {{"url", up.base()}, {"token", "t"}});
  Server::Answer a = Route("post", "/api/v1/websites/x/external/svc/items", R"({"a":1})");
  // The service's error status reaches the page as 200 with its body.
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, R"({"error":"nope","method":"POST"})");
  Upstream::Seen seen = up.seen().back();
  EXPECT_EQ(seen.body, R"({"a":1})");
  // A forwarded body is labelled as JSON, and the DELETE below, sent without a body, arrives with
  // an empty one.
  EXPECT_EQ(seen.headers["content-type"], "application/json");
  EXPECT_EQ(Route("DELETE", "/api/v1/websites/x/external/svc/items/1").status, 200);
  EXPECT_EQ(up.seen().back().method, "DELETE");
  EXPECT_EQ(up.seen().back().body, "");
  // OPTIONS is answered locally.
  size_t before = up.seen().size();
  EXPECT_EQ(Route("OPTIONS", "/api/v1/websites/x/external/svc/items").status, 204);
  EXPECT_EQ(up.seen().size(), before);
  // A method that is no HTTP token cannot be sent.
  a = Route("GE{T", "/api/v1/websites/x/external/svc/items");
  EXPECT_EQ(a.status, 502);
  EXPECT_THAT(a.body, HasSubstr("Failed to proxy svc request: "));
}

// "nullurl" is 503 because a null url counts as not configured. An empty string or a number is a
// present, non-null member, so those services count as configured and fail later in the proxy with
// 502. Table names are case-sensitive, so "TMDB" finds no "TMDB_config". Plex needs both url and
// token to be non-empty, so an empty token gives 503 before the unreachable address is ever tried.
TEST_F(ProxyTest, NotConfiguredServices) {
  Configure("nullurl_config", {{"url", nullptr}, {"token", "t"}});
  Configure("emptyurl_config", {{"url", ""}, {"token", "t"}});
  Configure("numurl_config", {{"url", 5}});
  Configure("noscheme_config", {{"url", "example.com/x"}});
  const std::tuple<std::string, int, std::string> cases[] = {
      {"foo", 503, R"({"error":"Service 'foo' not configured"})"},
      {"TMDB", 503, R"({"error":"Service 'TMDB' not configured"})"},
      {"plex", 503, R"({"error":"Plex server not configured"})"},
      {"nullurl", 503, R"({"error":"Service 'nullurl' not configured"})"},
      {"emptyurl", 502, "Failed to proxy emptyurl request: "},
      {"numurl", 502, "Failed to proxy numurl request: "},
      {"noscheme", 502, "Failed to proxy noscheme request: "},
  };
  for (const auto& [service, status, body] : cases) {
    Server::Answer a = Route("GET", "/api/v1/websites/x/external/" + service + "/a");
    EXPECT_EQ(a.status, status) << service;
    EXPECT_THAT(a.body, HasSubstr(body)) << service;
  }
  Configure("plex_config", {{"url", "http://127.0.0.1:1"}, {"token", ""}});
  EXPECT_EQ(Route("GET", "/api/v1/websites/x/external/plex/a").status, 503);
}

// proxyPlex always sends a GET without body or query and replaces the base path "/ignored", so the
// page's POST, "{}" and "x=1" are all dropped. A non-2xx answer becomes the error "Plex server
// returned 401". Only the exact spelling "plex" is special: "PLEX" takes the generic route, which
// returns the 401 body as is and sends a Bearer header.
TEST_F(ProxyTest, Plex) {
  Upstream up([](const Upstream::Seen& s) {
    if (s.target == "/denied") return Upstream::Reply{401, "no", {}};
    return Upstream::Reply{200, R"({"MediaContainer":{}})", {}};
  });
  Configure("plex_config", {{"url", up.base() + "/ignored"}, {"token", "public"}});
  Server::Answer a = Route("POST", "/api/v1/websites/x/external/plex/library/sections?x=1", "{}");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, R"({"MediaContainer":{}})");
  Upstream::Seen seen = up.seen().back();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/library/sections");
  EXPECT_EQ(seen.headers["x-plex-token"], "public");
  EXPECT_EQ(seen.headers["accept"], "application/json");
  EXPECT_EQ(seen.body, "");
  a = Route("GET", "/api/v1/websites/x/external/plex/denied");
  EXPECT_EQ(a.status, 502);
  EXPECT_EQ(a.body, R"({"error":"Failed to proxy Plex request: Plex server returned 401"})");
  // Another spelling takes the generic route.
  Configure("PLEX_config", {{"url", up.base()}, {"token", "t"}});
  EXPECT_EQ(Route("GET", "/api/v1/websites/x/external/PLEX/denied").body, "no");
  EXPECT_EQ(up.seen().back().headers["authorization"], "Bearer t");
}

// Every upstream answer is another 302, so hops counts requests. The generic call stops after its
// fifth request and returns that redirect's body "hop 5" as a 200 answer. Plex makes ten requests
// and then fails with the "stopped after 10 redirects" error.
TEST_F(ProxyTest, RedirectLimits) {
  std::atomic<int> hops{0};
  Upstream up([&](const Upstream::Seen&) {
    int n = ++hops;
    return Upstream::Reply{
        302, "hop " + std::to_string(n), {{"Location", "/next" + std::to_string(n)}}};
  });
  Configure("svc_config", {{"url", up.base()}, {"token", "t"}});
  Server::Answer a = Route("GET", "/api/v1/websites/x/external/svc/start");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "hop 5");
  EXPECT_EQ(hops, 5);

  hops = 0;
  Configure("plex_config", {{"url", up.base()}, {"token", "t"}});
  a = Route("GET", "/api/v1/websites/x/external/plex/start");
  EXPECT_EQ(a.status, 502);
  EXPECT_THAT(a.body, HasSubstr("stopped after 10 redirects"));
  EXPECT_EQ(hops, 10);
}

// A 303 turns the POST into a body-less GET to the same origin, which keeps the Bearer header. A
// 307 repeats the method and body but drops the credential at the other origin.
TEST_F(ProxyTest, RedirectedPostBecomesGetAndCredentialsStayOnTheHost) {
  Upstream other(Ok);
  Upstream up([&](const Upstream::Seen& s) {
    if (s.target == "/form") return Upstream::Reply{303, "", {{"Location", "/done"}}};
    if (s.target == "/away") return Upstream::Reply{307, "", {{"Location", other.base() + "/x"}}};
    return Upstream::Reply{200, "done", {}};
  });
  Configure("svc_config", {{"url", up.base()}, {"token", "t"}});
  EXPECT_EQ(Route("POST", "/api/v1/websites/x/external/svc/form", "{}").body, "done");
  Upstream::Seen last = up.seen().back();
  EXPECT_EQ(last.method, "GET");
  EXPECT_EQ(last.body, "");
  EXPECT_EQ(last.headers["authorization"], "Bearer t");
  // 307 repeats method and body, also to another origin (without the credential).
  EXPECT_EQ(Route("PUT", "/api/v1/websites/x/external/svc/away", "{\"a\":1}").status, 200);
  Upstream::Seen moved = other.seen().back();
  EXPECT_EQ(moved.method, "PUT");
  EXPECT_EQ(moved.body, "{\"a\":1}");
  EXPECT_EQ(moved.headers.count("authorization"), 0u);
}

// True when the request carries the token anywhere: a header value (Basic
// included) or the target.
bool Carries(const Upstream::Seen& seen, const std::string& token) {
  // A credential sent as a query parameter shows up in the target.
  if (seen.target.find(token) != std::string::npos) return true;
  for (const auto& [name, value] : seen.headers) {
    // A Basic header holds Base64 of the token itself, as in CredentialsByAuthType, so both the
    // raw and the encoded token are looked for in every header value.
    if (value.find(token) != std::string::npos || value.find(Base64(token)) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST_F(ProxyTest, CredentialsStayWithTheServiceOrigin) {
  // The service is reached as 127.0.0.1; "localhost" names another host even
  // though it is the same machine, and another port may be another program.
  std::string bounce_to;
  Upstream other([&](const Upstream::Seen& s) {
    if (s.target == "/bounce") return Upstream::Reply{302, "", {{"Location", bounce_to}}};
    return Upstream::Reply{200, "landed", {}};
  });
  const std::string by_name = "http://localhost:" + std::to_string(other.port());
  const std::string by_address = other.base();
  std::string location;
  Upstream up([&](const Upstream::Seen& s) {
    if (s.target == "/back") return Upstream::Reply{200, "back", {}};
    return Upstream::Reply{302, "", {{"Location", location}}};
  });
  bounce_to = up.base() + "/back";
  const std::string token = "t0k3n";
  struct Case {
    std::string service;
    json auth_type;  // null: none stored
    std::string location;
    bool follows;
  };
  const Case cases[] = {
      {"svc", nullptr, by_name + "/x", false},
      {"svc", "basic", by_name + "/x", false},
      {"svc", "api_key", by_name + "/x", false},
      {"svc", "query:key", by_name + "/x", false},
      {"svc", "plex_token", by_name + "/x", false},
      {"plex", nullptr, by_name + "/x", false},
      {"svc", nullptr, "HTTP://LOCALHOST:" + std::to_string(other.port()) + "/x", false},
      // Same address, another port.
      {"svc", nullptr, by_address + "/x", false},
      {"svc", "basic", by_address + "/x", false},
      {"plex", nullptr, by_address + "/x", false},
      // The service's own origin, written out or relative.
      {"svc", nullptr, up.base() + "/back", true},
      {"plex", nullptr, up.base() + "/back", true},
      {"svc", "basic", "/back", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service + " " + c.auth_type.dump() + " -> " + c.location);
    location = c.location;
    // The url and token are rewritten for each case; for generic services a null auth_type is
    // stored as "", which RouteExternal turns into bearer.
    Configure(c.service + "_config", {{"url", up.base()}, {"token", token}});
    if (c.service != "plex") {
      Configure(c.service + "_config", {{"auth_type", c.auth_type.is_null() ? "" : c.auth_type}});
    }
    Server::Answer a = Route("GET", "/api/v1/websites/x/external/" + c.service + "/start");
    EXPECT_EQ(a.status, 200) << a.body;
    // Home cases leave "/start" then "/back" at the service, so "/start" is second to last;
    // otherwise it is the last request there, and the redirected request is the last one `other`
    // saw.
    const bool home = c.location.find("/back") != std::string::npos;
    EXPECT_EQ(a.body, home ? "back" : "landed");
    std::vector<Upstream::Seen> at_service = up.seen();
    const Upstream::Seen& start = at_service[at_service.size() - (home ? 2 : 1)];
    ASSERT_TRUE(StartsWith(start.target, "/start"));
    ASSERT_TRUE(Carries(start, token));
    EXPECT_EQ(Carries(home ? at_service.back() : other.seen().back(), token), c.follows);
  }
  // Once gone, the credentials do not come back with a redirect home.
  location = by_name + "/bounce";
  Configure("svc_config", {{"auth_type", "bearer"}});
  EXPECT_EQ(Route("GET", "/api/v1/websites/x/external/svc/start").body, "back");
  EXPECT_EQ(up.seen().back().target, "/back");
  EXPECT_FALSE(Carries(up.seen().back(), token));
}

// proxy_max_answer is 1024, which the message shows as "1 KiB". Exactly 1024 bytes pass and 1025
// fail. The small gzip body fails because it is counted after decoding. "/redirect" fails on the
// 4096-byte body of a redirect being followed, even though its target "/exact" would fit. Here the
// service URLs are given through Server::New's first argument rather than through Configure.
TEST_F(ProxyTest, AnswersBeyondTheBoundAre502) {
  // gzip of 64 KiB of zero bytes: 96 bytes on the wire.
  const std::string bomb = std::string(
                               "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xed\xc1\x01\x01"
                               "\x00\x00\x00\x80\x90\xfe\xaf\xee\x08\x0a",
                               24) +
                           std::string(63, '\0') +
                           std::string("\x6a\xeb\x8e\x97\xd7\x00\x00\x01\x00", 9);
  Upstream up([&](const Upstream::Seen& s) {
    if (s.target == "/bomb") return Upstream::Reply{200, bomb, {{"Content-Encoding", "gzip"}}};
    if (s.target == "/exact") return Upstream::Reply{200, std::string(1024, 'x'), {}};
    if (s.target == "/redirect") {
      return Upstream::Reply{302, std::string(4096, 'r'), {{"Location", "/exact"}}};
    }
    return Upstream::Reply{200, std::string(1025, 'x'), {}};
  });
  Options o;
  o.storage_path = storage();
  o.out = &console_;
  o.proxy_max_answer = 1024;
  server_ = Server::New({{"SVC_URL", up.base()}, {"PLEX_URL", up.base()}}, o);
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  const std::string too_large =
      R"({"error":"Failed to proxy svc request: answer larger than 1 KiB"})";
  const Case cases[] = {
      {"svc/exact", 200, std::string(1024, 'x')},
      {"svc/over", 502, too_large},
      {"svc/bomb", 502, too_large},  // counted after decompression
      {"svc/redirect", 502, too_large},
      {"plex/bomb", 502, R"({"error":"Failed to proxy Plex request: answer larger than 1 KiB"})"},
  };
  for (const Case& c : cases) {
    Server::Answer a = Route("GET", "/api/v1/websites/x/external/" + c.path);
    EXPECT_EQ(a.status, c.status) << c.path;
    EXPECT_EQ(a.body, c.body) << c.path;
  }
}

// A budget of 1024 bytes is shared by all calls; an answer needing more makes the call Busy, which
// RunProxy maps to 503. Two 1024-byte answers in a row both succeed, because each releases what it
// held once answered.
TEST_F(ProxyTest, AnswersBeyondTheSharedBudgetAre503) {
  Upstream up([&](const Upstream::Seen& s) {
    return Upstream::Reply{200, std::string(s.target == "/fits" ? 1024 : 1025, 'x'), {}};
  });
  Options o;
  o.storage_path = storage();
  o.out = &console_;
  o.proxy_answer_budget = 1024;
  server_ = Server::New({{"SVC_URL", up.base()}, {"PLEX_URL", up.base()}}, o);
  const std::tuple<std::string, int, std::string> cases[] = {
      {"svc/over", 503,
       R"({"error":"Failed to proxy svc request: answers in progress hold 1 KiB"})"},
      {"plex/over", 503,
       R"({"error":"Failed to proxy Plex request: answers in progress hold 1 KiB"})"},
      // What an answer held is free again once it has been answered.
      {"svc/fits", 200, std::string(1024, 'x')},
      {"svc/fits", 200, std::string(1024, 'x')},
  };
  for (const auto& [path, status, body] : cases) {
    Server::Answer a = Route("GET", "/api/v1/websites/x/external/" + path);
    EXPECT_EQ(a.status, status) << path;
    EXPECT_EQ(a.body, body) << path;
  }
}

// The upstream only sends gzip; the page must get the decoded JSON, and the request must have
// offered gzip in Accept-Encoding.
TEST_F(ProxyTest, CompressedAnswersAreDecoded) {
  // gzip of {"ok":true}
  const std::string gz(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff\xab\x56\xca\xcf\x56\xb2\x2a\x29\x2a\x4d"
      "\xad\x05\x00\x90\x5f\xd4\xa7\x0b\x00\x00\x00",
      31);
  Upstream up([&](const Upstream::Seen&) {
    return Upstream::Reply{200, gz, {{"Content-Encoding", "gzip"}}};
  });
  Configure("svc_config", {{"url", up.base()}, {"token", "t"}});
  EXPECT_EQ(Route("GET", "/api/v1/websites/x/external/svc/z").body, R"({"ok":true})");
  EXPECT_THAT(up.seen().back().headers["accept-encoding"], HasSubstr("gzip"));
}

TEST_F(ProxyTest, EnvironmentProxyIsNotUsed) {
  Upstream up(Ok);
  Configure("svc_config", {{"url", up.base()}, {"token", "t"}});
  // All three variables point at port 1, where nothing is expected to answer, so a 200 shows the
  // call went directly to the upstream.
  tevra::testing::SetEnvironment("http_proxy", "http://127.0.0.1:1");
  tevra::testing::SetEnvironment("HTTP_PROXY", "http://127.0.0.1:1");
  tevra::testing::SetEnvironment("ALL_PROXY", "http://127.0.0.1:1");
  Server::Answer a = Route("GET", "/api/v1/websites/x/external/svc/p");
  // The variables are removed before the checks so later tests run without them.
  tevra::testing::UnsetEnvironment("http_proxy");
  tevra::testing::UnsetEnvironment("HTTP_PROXY");
  tevra::testing::UnsetEnvironment("ALL_PROXY");
  EXPECT_EQ(a.status, 200);
}

// Nothing is expected to listen on port 1, so the call fails in transport. The message names the
// method ("Get") and the URL with the password removed but the user name kept; the quotes are
// escaped because the message sits inside JSON.
TEST_F(ProxyTest, TransportFailureNamesTheRequest) {
  Configure("svc_config", {{"url", "http://user:pw@127.0.0.1:1/"}, {"token", "t"}});
  Server::Answer a = Route("GET", "/api/v1/websites/x/external/svc/p");
  EXPECT_EQ(a.status, 502);
  EXPECT_THAT(a.body,
              HasSubstr(R"(Failed to proxy svc request: Get \"http://user@127.0.0.1:1/p\": )"));
}

// A second server reads the configuration from the shared storage file. WaitForSaves makes sure
// server_'s entries are written before that server is built.
TEST_F(ProxyTest, ZeroFilledBodyReachesTheService) {
  Upstream up(Ok);
  Configure("svc_config", {{"url", up.base()}, {"token", "t"}});
  Options o;
  o.storage_path = storage();
  o.out = &console_;
  auto server = Server::New({}, o);
  // Share the configuration through the storage file.
  server_->WaitForSaves();
  server = Server::New({}, o);
  // Port 0 lets the system choose a free port, which Port() reports; Serve runs on its own thread
  // until Close, and then the thread is joined.
  ASSERT_TRUE(server->Listen("127.0.0.1", 0).ok());
  std::thread serve([&] { server->Serve(); });
  // The request declares 10 bytes of body but carries only 4. The service is expected to receive
  // 10 bytes: "abcd" followed by six zero bytes.
  std::string raw = testing::Exchange(server->Port(),
                                      "POST /api/v1/websites/x/external/svc/in HTTP/1.1\r\n"
                                      "Content-Length: 10\r\n\r\nabcd");
  server->Close();
  serve.join();
  EXPECT_EQ(testing::Parse(raw).status, 200);
  EXPECT_EQ(up.seen().back().body, std::string("abcd\0\0\0\0\0\0", 10));
}

// The path is percent-decoded ("%20" → space, "%2F" → "/"), while "+" stays literal. The absolute
// form and "//h/p" yield only their path, and "*" is accepted. A "#" ends the target even before a
// "?". Bad escapes, also inside the fragment, and control bytes are rejected, as are schemes that
// are empty or start with a digit, a non-numeric port and a space in the host.
TEST(UrlTest, ParseTargets) {
  struct Case {
    const char* raw;
    bool ok;
    const char* path;
    const char* query;
  };
  const Case cases[] = {
      {"/a/b?x=1&y#f", true, "/a/b", "x=1&y"},
      {"/a%20b/%2F", true, "/a b//", ""},
      {"/a+b", true, "/a+b", ""},
      {"http://h:3000/p?q", true, "/p", "q"},
      {"//h/p", true, "/p", ""},
      {"///p", true, "///p", ""},
      {"*", true, "*", ""},
      {"/a#b?c", true, "/a", ""},
      {"/%zz", false, "", ""},
      {"/a%2", false, "", ""},
      {"/a#%zz", false, "", ""},
      {"/a\x01", false, "", ""},
      {"a:b/c", true, "", ""},
      {":x", false, "", ""},
      {"1a:b", false, "", ""},
      {"http://h:port/", false, "", ""},
      {"http://h h/", false, "", ""},
  };
  for (const Case& c : cases) {
    auto url = ParseURL(c.raw);
    EXPECT_EQ(url.has_value(), c.ok) << c.raw;
    if (url && c.ok) {
      EXPECT_EQ(url->path, c.path) << c.raw;
      EXPECT_EQ(url->raw_query, c.query) << c.raw;
    }
  }
}

TEST(UrlTest, Escaping) {
  // QueryEscape writes a space as "+" and keeps only "~_.-" among the symbols shown. EscapeURLPath
  // keeps "/", ":", "@" and the sub-delimiters but escapes space, "%", "?", "#" and non-ASCII
  // bytes.
  EXPECT_EQ(QueryEscape("a b&c=d/é~_.-"), "a+b%26c%3Dd%2F%C3%A9~_.-");
  EXPECT_EQ(EscapeURLPath("/a b/%?#é!$&'()*+,;=:@"), "/a%20b/%25%3F%23%C3%A9!$&'()*+,;=:@");
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("u"), "dQ==");
  EXPECT_EQ(Base64("us"), "dXM=");
  EXPECT_EQ(Base64("user:pass"), "dXNlcjpwYXNz");
  // Only a password in the URL's userinfo is masked; an "@" in the path and a string without a
  // scheme are left untouched.
  EXPECT_EQ(RedactPassword("https://u:p@h:1/x@y"), "https://u:xxxxx@h:1/x@y");
  EXPECT_EQ(RedactPassword("https://u@h/"), "https://u@h/");
  EXPECT_EQ(RedactPassword("https://h/p:q@r"), "https://h/p:q@r");
  EXPECT_EQ(RedactPassword("u:p@h"), "u:p@h");
}

}  // namespace
}  // namespace tevra::mockapi
