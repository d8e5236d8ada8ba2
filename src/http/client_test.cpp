#include "http/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/test_support.h"

#include <cstdlib>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "http/test_support.h"

namespace tevra::http {
namespace {

using ::testing::HasSubstr;
using testing::HeaderNames;
using testing::HeaderOf;
using testing::StandIn;
using ::testing::UnorderedElementsAre;

// Clears the proxy variables for a test and puts them back afterwards.
class ProxyEnvironment {
 public:
  ProxyEnvironment() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      tevra::testing::UnsetEnvironment(name);
    }
  }
  ~ProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        tevra::testing::SetEnvironment(name, value->c_str());
      } else {
        tevra::testing::UnsetEnvironment(name);
      }
    }
  }

 private:
  static constexpr const char* kNames[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                           "NO_PROXY",   "no_proxy",   "ALL_PROXY",   "all_proxy"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

Request MakeRequest(const std::string& method, const std::string& url, Headers headers = {},
                    std::optional<std::string_view> body = std::nullopt) {
  Request r;
  r.method = method;
  Result<URL> parsed = ParseURL(url);
  EXPECT_TRUE(parsed.ok()) << parsed.status().message();
  if (parsed.ok()) r.url = *parsed;
  r.headers = std::move(headers);
  r.body = body;
  return r;
}

TEST(ParseURLTest, KeepsTheTextAndEncodesWhatAPathCannotHold) {
  struct Case {
    const char* text;
    const char* wire;
  } cases[] = {
      {"http://127.0.0.1:8080/api/v1/websites", "http://127.0.0.1:8080/api/v1/websites"},
      {"http://h/api/v1//websites", "http://h/api/v1//websites"},
      {"http://h/a/../b/./c", "http://h/a/../b/./c"},
      {"http://h/my site/é", "http://h/my%20site/%C3%A9"},
      {"http://h/a%2Fb", "http://h/a%2Fb"},
      {"http://h/p?q=1 2", "http://h/p?q=1%202"},
      {"http://h/p#frag", "http://h/p"},
  };
  for (const auto& c : cases) {
    Result<URL> url = ParseURL(c.text);
    ASSERT_TRUE(url.ok()) << c.text << ": " << url.status().message();
    EXPECT_EQ(url->text, c.wire);
  }
  Result<URL> url = ParseURL("HTTPS://API.Example.COM:8443/x");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "api.example.com");
  EXPECT_EQ(ParseURL("http://[::1]:9/x")->host, "::1");
}

TEST(ParseURLTest, MalformedTextIsARequestFormationError) {
  Result<URL> bad_escape = ParseURL("http://h/api/v1/websites/100%zz");
  ASSERT_FALSE(bad_escape.ok());
  EXPECT_EQ(bad_escape.status().message(),
            "parse \"http://h/api/v1/websites/100%zz\": invalid URL escape \"%zz\"");
  EXPECT_FALSE(ParseURL("http://h/trailing%").ok());
  for (const char* text :
       {"not a url/auth/login", "://nohost/x", "http://exa mple.com/x", "nosuchscheme://h/x", ""}) {
    Result<URL> url = ParseURL(text);
    ASSERT_FALSE(url.ok()) << text;
    EXPECT_THAT(url.status().message(), HasSubstr("parse \"")) << text;
  }
}

TEST(ClientTest, SendsExactlyTheHeadersWrittenWithTheExactLength) {
  ProxyEnvironment env;
  StandIn standin(json{{"*", {{"status", 200}, {"body", "ok"}}}});
  // Beyond 1 MiB libcurl would ask for "Expect: 100-continue" by itself.
  std::string big(3 << 20, 'x');
  Client client;
  Result<Response> post = client.Send(MakeRequest(
      "POST", standin.base() + "/p", {{"Content-Type", "text/plain"}, {"Accept", "text/x"}}, big));
  ASSERT_TRUE(post.ok()) << post.status().message();
  EXPECT_EQ(post->status, 200);
  EXPECT_EQ(post->body, "ok");
  ASSERT_TRUE(client.Send(MakeRequest("GET", standin.base() + "/g")).ok());
  ASSERT_TRUE(client.Send(MakeRequest("DELETE", standin.base() + "/d", {{"X-A", "1"}})).ok());
  ASSERT_TRUE(client.Send(MakeRequest("PUT", standin.base() + "/u", {}, "body")).ok());

  auto requests = standin.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_THAT(HeaderNames(requests[0]),
              UnorderedElementsAre("Host", "User-Agent", "Accept-Encoding", "Content-Type",
                                   "Accept", "Content-Length"));
  EXPECT_EQ(HeaderOf(requests[0], "Content-Length"), std::to_string(big.size()));
  EXPECT_EQ(HeaderOf(requests[0], "Accept"), "text/x");
  EXPECT_FALSE(requests[0]["chunked"].get<bool>());
  EXPECT_EQ(requests[0]["body"].get<std::string>().size(), big.size());

  EXPECT_THAT(HeaderNames(requests[1]),
              UnorderedElementsAre("Host", "User-Agent", "Accept-Encoding"));
  EXPECT_EQ(requests[2]["method"], "DELETE");
  EXPECT_THAT(HeaderNames(requests[2]),
              UnorderedElementsAre("Host", "User-Agent", "Accept-Encoding", "X-A"));
  // A body without a written type goes without one, not as a form.
  EXPECT_EQ(requests[3]["method"], "PUT");
  EXPECT_THAT(HeaderNames(requests[3]),
              UnorderedElementsAre("Host", "User-Agent", "Accept-Encoding", "Content-Length"));
  EXPECT_EQ(requests[3]["body"], "body");
}

TEST(ClientTest, RedirectsChangeMethodAndBodyByStatus) {
  ProxyEnvironment env;
  struct Case {
    int status;
    const char* method;
    const char* body;
  } cases[] = {{301, "GET", ""},
               {302, "GET", ""},
               {303, "GET", ""},
               {307, "POST", "payload"},
               {308, "POST", "payload"}};
  for (const auto& c : cases) {
    StandIn standin({{"POST /api/v1/../start",
                      {{"status", c.status}, {"headers", {{"Location", "/api/v1/next"}}}}},
                     {"*", {{"status", 200}, {"body", "done"}}}});
    Result<Response> r = Client().Send(MakeRequest(
        "POST", standin.base() + "/../start", {{"Content-Type", "application/json"}}, "payload"));
    ASSERT_TRUE(r.ok()) << r.status().message();
    EXPECT_EQ(r->body, "done");
    auto requests = standin.Requests();
    ASSERT_EQ(requests.size(), 2u) << c.status;
    EXPECT_EQ(requests[0]["path"], "/api/v1/../start");
    EXPECT_EQ(requests[1]["path"], "/api/v1/next");
    EXPECT_EQ(requests[1]["method"], c.method) << c.status;
    EXPECT_EQ(requests[1]["body"], c.body) << c.status;
    EXPECT_EQ(HeaderOf(requests[1], "Content-Type").empty(), std::string(c.body).empty());
  }
}

TEST(ClientTest, AuthorizationFollowsOnlyToTheSameHostOrItsSubdomains) {
  ProxyEnvironment env;
  const char* hosts[] = {"platform.test", "api.platform.test", "other.test", "evilplatform.test"};
  json routes = {{"*", {{"status", 200}}}};
  for (const char* host : hosts) {
    routes[std::string("GET /from/") + host] = {
        {"status", 302}, {"headers", {{"Location", std::string("http://") + host + ":{port}/to"}}}};
  }
  StandIn standin(routes);
  std::string port = std::to_string(standin.port());
  ClientOptions options;
  for (const char* host : hosts)
    options.resolve.push_back(std::string(host) + ":" + port + ":127.0.0.1");
  Client client(options);

  struct Case {
    const char* target_host;
    bool keeps_token;
  } cases[] = {{"platform.test", true},
               {"api.platform.test", true},
               {"other.test", false},
               {"evilplatform.test", false}};
  for (const auto& c : cases) {
    std::string from = "http://platform.test:" + port + "/from/" + c.target_host;
    Result<Response> r = client.Send(
        MakeRequest("GET", from, {{"Authorization", "Bearer secret"}, {"Accept", "a/b"}}));
    ASSERT_TRUE(r.ok()) << r.status().message();
    auto requests = standin.Requests();
    ASSERT_GE(requests.size(), 2u);
    const json& first = requests[requests.size() - 2];
    const json& followed = requests.back();
    EXPECT_EQ(HeaderOf(first, "Authorization"), "Bearer secret");
    EXPECT_EQ(followed["path"], "/to");
    EXPECT_EQ(HeaderOf(followed, "Host"), std::string(c.target_host) + ":" + port);
    EXPECT_EQ(HeaderOf(followed, "Authorization"), c.keeps_token ? "Bearer secret" : "")
        << c.target_host;
    EXPECT_EQ(HeaderOf(followed, "Accept"), "a/b");
  }
}

TEST(CredentialsFollowTest, ByScopeAndNeverDownToPlainHTTP) {
  constexpr auto kHost = CredentialScope::kHostOrSubdomain;
  constexpr auto kOrigin = CredentialScope::kSameOrigin;
  struct Case {
    const char* from;
    const char* to;
    bool host_or_subdomain;
    bool same_origin;
  } cases[] = {
      {"https://platform.test/a", "https://platform.test/b", true, true},
      {"https://platform.test/a", "https://api.platform.test/b", true, false},
      {"https://platform.test/a", "https://platform.test:8443/b", true, false},
      {"http://platform.test/a", "https://platform.test/b", true, false},
      {"http://platform.test/a", "http://platform.test/b", true, true},
      {"https://platform.test/a", "http://platform.test/b", false, false},
      {"HTTPS://platform.test/a", "http://api.platform.test/b", false, false},
      {"https://platform.test/a", "https://other.test/b", false, false},
      {"https://platform.test/a", "https://evilplatform.test/b", false, false},
      {"https://api.platform.test/a", "https://platform.test/b", false, false},
      // Origins: scheme, host (any case) and port, a default port written
      // or not; a password makes no difference.
      {"HTTP://API.example/a", "http://api.EXAMPLE:80/b", true, true},
      {"https://api.example:443/a", "https://api.example/b", true, true},
      {"http://user:pw@api.example/a", "http://api.example/b", true, true},
      {"http://127.0.0.1:9999/a", "http://127.0.0.1:9998/b", true, false},
      {"http://[::1]:1/a", "http://[::1]:2/b", true, false},
      {"http://api.example:443/a", "https://api.example/b", true, false},
      {"http://127.0.0.1:1/a", "http://localhost:1/b", false, false},
      {"http://api.example/a", "http://api.example.evil/b", false, false},
      {"http://api.example/a", "http://evil.example/b?api.example", false, false},
  };
  for (const auto& c : cases) {
    Result<URL> from = ParseURL(c.from), to = ParseURL(c.to);
    ASSERT_TRUE(from.ok() && to.ok()) << c.from << " " << c.to;
    EXPECT_EQ(CredentialsFollow(kHost, *from, *to), c.host_or_subdomain)
        << c.from << " -> " << c.to;
    EXPECT_EQ(CredentialsFollow(kOrigin, *from, *to), c.same_origin) << c.from << " -> " << c.to;
  }
}

TEST(ClientTest, OneClientKeepsOneConnectionAndReopensAClosedOne) {
  ProxyEnvironment env;
  json routes = {
      {"*", {{"status", 200}, {"body", "ok"}}},
      {"GET /closing", {{"status", 200}, {"body", "bye"}, {"headers", {{"Connection", "close"}}}}}};
  StandIn standin(routes);
  Client client;
  struct Step {
    const char* method;
    const char* path;
    std::optional<std::string_view> body;
  } steps[] = {{"GET", "/a", std::nullopt},
               {"POST", "/b", "x"},
               {"GET", "/closing", std::nullopt},
               {"DELETE", "/c", std::nullopt},
               {"PUT", "/d", "y"}};
  for (const auto& step : steps) {
    Result<Response> r =
        client.Send(MakeRequest(step.method, standin.origin() + step.path, {}, step.body));
    ASSERT_TRUE(r.ok()) << r.status().message();
  }
  std::vector<int> connections;
  for (const json& r : standin.Requests()) connections.push_back(r["connection"].get<int>());
  EXPECT_THAT(connections, ::testing::ElementsAre(1, 1, 1, 2, 2));
}

TEST(ClientTest, TheTenthRedirectFails) {
  ProxyEnvironment env;
  json routes = {{"GET /loop", {{"status", 302}, {"headers", {{"Location", "/loop"}}}}}};
  // A chain of nine redirects still arrives.
  for (int i = 1; i <= 9; ++i) {
    routes["GET /r" + std::to_string(i)] = {
        {"status", 307},
        {"headers", {{"Location", i == 9 ? "/end" : "/r" + std::to_string(i + 1)}}}};
  }
  routes["GET /end"] = {{"status", 200}, {"body", "end"}};
  StandIn standin(routes);

  Result<Response> nine = Client().Send(MakeRequest("GET", standin.origin() + "/r1"));
  ASSERT_TRUE(nine.ok()) << nine.status().message();
  EXPECT_EQ(nine->body, "end");
  EXPECT_EQ(standin.Requests().size(), 10u);

  Result<Response> loop = Client().Send(MakeRequest("GET", standin.origin() + "/loop"));
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.status().message(), "Get \"/loop\": stopped after 10 redirects");
  EXPECT_EQ(standin.Requests().size(), 20u);
}

TEST(ClientTest, BrokenAnswersAreTransportErrors) {
  ProxyEnvironment env;
  StandIn standin({{"GET /gzip", {{"status", 200}, {"body", "squeezed"}, {"gzip", true}}},
                   {"POST /truncate", {{"status", 200}, {"body", "part"}, {"action", "truncate"}}},
                   {"POST /close", {{"action", "close"}}},
                   {"POST /huge", {{"status", 200}, {"huge", 5000}}},
                   {"GET /huge", {{"status", 200}, {"huge", 5000}}}});
  ClientOptions small;
  small.max_response_bytes = 4096;
  Client client(small);

  Result<Response> gz = client.Send(MakeRequest("GET", standin.origin() + "/gzip"));
  ASSERT_TRUE(gz.ok()) << gz.status().message();
  EXPECT_EQ(gz->body, "squeezed");

  for (const char* path : {"/truncate", "/close", "/huge"}) {
    Result<Response> r = client.Send(MakeRequest("POST", standin.origin() + path, {}, "x"));
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_THAT(r.status().message(), HasSubstr("Post \"" + standin.origin() + path + "\": "));
  }
  EXPECT_THAT(client.Send(MakeRequest("GET", standin.origin() + "/huge")).status().message(),
              HasSubstr("larger than 4096 bytes"));

  // Nobody listens on a port that was just released.
  int released_port = 0;
  {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket s(io, boost::asio::ip::tcp::v4());
    s.bind({boost::asio::ip::address_v4::loopback(), 0});
    released_port = s.local_endpoint().port();
  }
  Result<Response> refused =
      client.Send(MakeRequest("GET", "http://127.0.0.1:" + std::to_string(released_port) + "/"));
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.status().message(), HasSubstr("Couldn't connect"));
}

TEST(ClientTest, AStalledTLSHandshakeIsAbandoned) {
  ProxyEnvironment env;
  // The kernel completes the TCP handshake for the backlog; nobody ever
  // answers the TLS client hello.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::address_v4::loopback(), 0});
  ClientOptions options;
  options.tls_handshake_timeout_ms = 1000;
  std::string url = "https://127.0.0.1:" + std::to_string(silent.local_endpoint().port()) + "/x";
  Result<Response> r = Client(options).Send(MakeRequest("GET", url));
  silent.close();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), "Get \"" + url + "\": TLS handshake timeout");
}

TEST(ClientTest, ProxyFromTheEnvironmentButNeverForTheLocalMachine) {
  StandIn target(json{{"*", {{"status", 200}, {"body", "direct"}}}});
  StandIn proxy(json{{"*", {{"status", 200}, {"body", "proxied"}}}});
  std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  std::string remote = "http://remote.test:" + std::to_string(target.port()) + "/x";
  ClientOptions options;
  for (const char* host : {"remote.test", "localhost"}) {
    options.resolve.push_back(std::string(host) + ":" + std::to_string(target.port()) +
                              ":127.0.0.1");
  }

  struct Case {
    const char* variable;
    const char* no_proxy;
    std::string url;
    const char* answered_by;
  } cases[] = {
      {"HTTP_PROXY", nullptr, remote, "proxied"},
      {"http_proxy", nullptr, remote, "proxied"},
      {"HTTP_PROXY", "remote.test", remote, "direct"},
      {"HTTP_PROXY", "*", remote, "direct"},
      {"HTTPS_PROXY", nullptr, remote, "direct"},  // only for https URLs
      {"HTTP_PROXY", nullptr, target.origin() + "/x", "direct"},
      {"HTTP_PROXY", "other.test", "http://localhost:" + std::to_string(target.port()) + "/x",
       "direct"},
  };
  for (const auto& c : cases) {
    ProxyEnvironment env;
    tevra::testing::SetEnvironment(c.variable, proxy_url.c_str());
    if (c.no_proxy) tevra::testing::SetEnvironment("NO_PROXY", c.no_proxy);
    Result<Response> r = Client(options).Send(MakeRequest("GET", c.url));
    ASSERT_TRUE(r.ok()) << c.variable << " " << c.url << ": " << r.status().message();
    EXPECT_EQ(r->body, c.answered_by)
        << c.variable << " " << (c.no_proxy ? c.no_proxy : "") << " " << c.url;
  }
  // Through the proxy the request names its absolute target.
  ASSERT_FALSE(proxy.Requests().empty());
  EXPECT_EQ(proxy.Requests()[0]["path"], remote);
}

// A sink that keeps what it is given and fails past a bound.
class CollectingSink : public BodySink {
 public:
  explicit CollectingSink(size_t max) : max_(max) {}
  Status Add(std::string_view data) override {
    if (text.size() + data.size() > max_) return Status::Busy("full");
    text += data;
    return Status::OK();
  }
  std::string text;

 private:
  size_t max_;
};

// The settings the service proxy uses: each answer to a sink of its own,
// the last redirect as the result, credentials only within the origin and
// errors that name no password.
TEST(ClientTest, SinksRedirectResultsAndOriginBoundCredentials) {
  ProxyEnvironment env;
  StandIn other(json{{"*", {{"status", 200}, {"body", "elsewhere"}}}});
  StandIn standin(json{
      {"GET /a", {{"status", 302}, {"body", "first hop"}, {"headers", {{"Location", "/b"}}}}},
      {"GET /b", {{"status", 302}, {"body", "second hop"}, {"headers", {{"Location", "/c"}}}}},
      {"GET /c", {{"status", 200}, {"body", std::string(100, 'c')}}},
      {"GET /away", {{"status", 307}, {"headers", {{"Location", other.origin() + "/x"}}}}},
  });
  ClientOptions options;
  options.max_requests = 2;
  options.last_redirect_is_result = true;
  options.credentials = {"X-Token"};
  options.credential_scope = CredentialScope::kSameOrigin;
  options.error_urls = ErrorURLs::kWithoutPassword;
  Client client(options);
  size_t sinks = 0;
  auto send = [&](const std::string& url, size_t max) {
    Request r = MakeRequest("GET", url, {{"X-Token", "t0k"}});
    r.make_sink = [&sinks, max] {
      ++sinks;
      return std::make_unique<CollectingSink>(max);
    };
    return client.Send(r);
  };

  Result<Response> second = send(standin.origin() + "/a", 1000);
  ASSERT_TRUE(second.ok()) << second.status().message();
  EXPECT_EQ(second->status, 302);
  EXPECT_EQ(second->body, "");
  EXPECT_EQ(static_cast<CollectingSink&>(*second->sink).text, "second hop");
  EXPECT_EQ(sinks, 2u);
  EXPECT_EQ(HeaderOf(standin.Requests().back(), "X-Token"), "t0k");

  options.max_requests = 3;
  Client three(options);
  Request r = MakeRequest("GET", standin.origin() + "/a");
  r.make_sink = [] { return std::make_unique<CollectingSink>(99); };
  Result<Response> full = three.Send(r);
  ASSERT_FALSE(full.ok());
  EXPECT_TRUE(full.status().IsBusy());
  EXPECT_EQ(full.status().message(), "full");  // as the sink said it

  ASSERT_TRUE(send(standin.origin() + "/away", 1000).ok());
  EXPECT_EQ(HeaderOf(other.Requests().back(), "X-Token"), "");

  std::string closed = "http://user:secret@127.0.0.1:1/z";
  Result<Response> failed = Client(options).Send(MakeRequest("GET", closed));
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.status().message(),
              ::testing::StartsWith("Get \"http://user@127.0.0.1:1/z\": "));
}

}  // namespace
}  // namespace tevra::http
