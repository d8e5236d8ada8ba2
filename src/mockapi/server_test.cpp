/*
 * Exercises the mock API server through real sockets and, in places, through its router directly:
 * the fixed response layout, request framing and its size and time bounds, making room at the
 * connection limit, listen errors, and the host and origin policy that refuses foreign pages with
 * 403. Most tests call StartServer from the fixture, then talk to port_ with Exchange (raw bytes
 * in, raw reply out) or Request, and check what the server printed in console_. The Held class
 * keeps a connection open so that deadlines and eviction can be observed.
 */
#include "mockapi/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "base/json_codec.h"
#include "base/test_support.h"
#include "mockapi/server_internal.h"
#include "mockapi/test_support.h"
#include "net/local_origin.h"

namespace tevra::mockapi {
namespace {

using testing::Exchange;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Parse;
using testing::Request;
using testing::Response;
using ::testing::StartsWith;

namespace fs = std::filesystem;
using testing::MockServerTest;

// --- Framing ---------------------------------------------------------------

TEST_F(MockServerTest, AnswerHasTheFixedLayoutInOneResponse) {
  StartServer();
  std::string raw = Exchange(port_, "GET /api/v1/users/me HTTP/1.1\r\nHost: localhost\r\n\r\n");
  std::string body =
      R"({"email":"developer@localhost","extra":{"isAdmin":true},"id":123,"public":true,"username":"orlo73"})";
  // The reply is compared byte for byte, so any change in header order or spelling, or in the
  // Connection: close line, breaks this test; Content-Length is computed from the expected body,
  // whose keys appear sorted.
  EXPECT_EQ(raw,
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: application/json\r\n"
            "Access-Control-Allow-Origin: *\r\n"
            "Access-Control-Allow-Methods: GET, POST, PUT, DELETE, OPTIONS\r\n"
            "Access-Control-Allow-Headers: Content-Type, Authorization, X-Requested-With\r\n"
            "Content-Length: " +
                std::to_string(body.size()) +
                "\r\n"
                "Connection: close\r\n"
                "\r\n" +
                body);
}

TEST_F(MockServerTest, MalformedRequestLinesAreDroppedWithoutAnswer) {
  StartServer();
  // Each input lacks a usable request line: a method with no target, an empty line, blanks only, a
  // line never ended, and nothing at all; each connection is closed with an empty reply.
  for (const char* req : {"GET\r\n\r\n", "\r\n\r\n", "   \r\n", "GET /x", ""}) {
    EXPECT_EQ(Exchange(port_, req), "") << req;
  }
  // The accept loop is still there.
  EXPECT_EQ(Request(port_, "GET", "/nothing").status, 404);
}

TEST_F(MockServerTest, StatusLineReasonIsAlwaysOK) {
  StartServer();
  // Every status carries the reason phrase OK, errors included.
  Response r = Request(port_, "GET", "/nothing");
  EXPECT_THAT(r.head, StartsWith("HTTP/1.1 404 OK\r\n"));
  EXPECT_EQ(r.body, R"({"error":"Not found"})");
  // A percent escape that is not two hex digits makes the path invalid, which gives 400 rather
  // than 404.
  r = Request(port_, "GET", "/bad%zz");
  EXPECT_THAT(r.head, StartsWith("HTTP/1.1 400 OK\r\n"));
  EXPECT_EQ(r.body, R"({"error":"invalid path"})");
}

TEST_F(MockServerTest, OptionsAnswers204WithoutMockLineEvenWithBody) {
  StartServer();
  Response r = Request(port_, "OPTIONS", "/anything/at/all", "{\"a\":1}");
  EXPECT_THAT(r.head, StartsWith("HTTP/1.1 204 OK\r\n"));
  EXPECT_THAT(r.head, HasSubstr("Content-Length: 0\r\n"));
  EXPECT_THAT(r.head, HasSubstr("Access-Control-Allow-Origin: *\r\n"));
  EXPECT_THAT(r.head, HasSubstr("Access-Control-Allow-Methods: GET, POST, PUT, DELETE, OPTIONS"));
  EXPECT_THAT(r.head, HasSubstr("Access-Control-Allow-Headers: Content-Type, Authorization"));
  EXPECT_EQ(r.body, "");
  // A preflight prints no mock line even though it carries a body, unlike the other methods.
  EXPECT_EQ(console_.str(), "");
}

TEST_F(MockServerTest, MockLineReportsMethodTargetAndBodyLength) {
  StartServer();
  const std::string target = "/api/v1/websites/x/tables/t/data/k?q=1";
  std::string body17 = R"({"value":"abcde"})";
  // Pins the body length so that the expected body=17B stays in step with the text.
  ASSERT_EQ(body17.size(), 17u);
  EXPECT_EQ(Request(port_, "POST", target, body17).status, 201);
  // The line shows the target with its query string.
  EXPECT_EQ(console_.str(), "  [mock] POST " + target + " body=17B\n");
  EXPECT_EQ(Request(port_, "GET", "/api/v1/users/me").status, 200);
  // A request without a body prints nothing, so the console still holds only the first line.
  EXPECT_EQ(console_.str(), "  [mock] POST " + target + " body=17B\n");
  // Any method with a body prints a line, even a GET: two bytes give body=2B.
  EXPECT_EQ(Request(port_, "GET", "/api/v1/users/me", "xy").status, 200);
  EXPECT_THAT(console_.str(), HasSubstr("  [mock] GET /api/v1/users/me body=2B\n"));
}

TEST_F(MockServerTest, ContentLengthRules) {
  StartServer();
  struct Case {
    std::string header;  // the whole header line
    std::string sent;    // bytes after the empty line
    int want_status;     // of a POST to an entry path
    std::string want_line;
  };
  const std::string t = "/api/v1/websites/x/tables/t/data/k";
  // Only a value after exactly one space, made of digits with an optional leading plus and nothing
  // after it, is read, and the header name ignores case. A missing space, two spaces, a trailing
  // space, zero, a minus sign, an underscore and a twenty-digit number too large for 64 bits each
  // end in 400 with no mock line.
  const Case cases[] = {
      {"Content-Length: 11", R"({"value":1})", 201, "body=11B"},
      {"content-LENGTH: 11", R"({"value":1})", 201, "body=11B"},
      {"Content-Length: +11", R"({"value":1})", 201, "body=11B"},
      {"Content-Length:11", R"({"value":1})", 400, ""},
      {"Content-Length:  11", R"({"value":1})", 400, ""},
      {"Content-Length: 11 ", R"({"value":1})", 400, ""},
      {"Content-Length: 0", R"({"value":1})", 400, ""},
      {"Content-Length: -5", R"({"value":1})", 400, ""},
      {"Content-Length: 99999999999999999999", R"({"value":1})", 400, ""},
      {"Content-Length: 1_1", R"({"value":1})", 400, ""},
  };
  for (const Case& c : cases) {
    // Only what this case printed is checked, counted from the console length before it.
    size_t before = console_.str().size();
    Response r =
        Parse(Exchange(port_, "POST " + t + " HTTP/1.1\r\n" + c.header + "\r\n\r\n" + c.sent));
    EXPECT_EQ(r.status, c.want_status) << c.header;
    std::string printed = console_.str().substr(before);
    if (c.want_line.empty()) {
      EXPECT_EQ(printed, "") << c.header;
    } else {
      EXPECT_THAT(printed, HasSubstr(c.want_line)) << c.header;
    }
  }
}

TEST_F(MockServerTest, ShortBodyKeepsDeclaredLength) {
  StartServer();
  std::string raw = Exchange(port_,
                             "POST /api/v1/websites/x/tables/t/data/k HTTP/1.1\r\n"
                             "Content-Length: 10\r\n\r\n{\"a\"");
  // The zero-filled body is no JSON object.
  EXPECT_EQ(Parse(raw).status, 400);
  // Four bytes arrive for a declared ten and the client then closes; the line reports the declared
  // 10 bytes, not the four received.
  EXPECT_EQ(console_.str(), "  [mock] POST /api/v1/websites/x/tables/t/data/k body=10B\n");
}

TEST_F(MockServerTest, HeaderBlockCutShortIsStillAnswered) {
  StartServer();
  // A header block ended by the client rather than by a blank line is still answered.
  EXPECT_EQ(Parse(Exchange(port_, "GET /api/v1/users/me HTTP/1.1\r\nHost: localhost\r\n")).status,
            200);
  EXPECT_EQ(Parse(Exchange(port_, "GET /api/v1/users/me HTTP/1.1\r\nX-Partial: abc")).status, 200);
  // A request line alone, ended by the client.
  EXPECT_EQ(Parse(Exchange(port_, "GET /api/v1/users/me\n")).status, 200);
}

TEST_F(MockServerTest, OneRequestPerConnection) {
  StartServer();
  std::string one = "GET /api/v1/users/me HTTP/1.1\r\nHost: localhost\r\n\r\n";
  std::string raw = Exchange(port_, one + one);
  EXPECT_THAT(raw, StartsWith("HTTP/1.1 200 OK"));
  // Searching from offset 1 skips the first status line, so finding none shows that the second
  // request sent on the same connection got no answer.
  EXPECT_EQ(raw.find("HTTP/1.1", 1), std::string::npos);
}

TEST_F(MockServerTest, RequestsBeyondTheBoundsAreRefused) {
  StartServer();
  Response r = Parse(Exchange(port_, "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(r.status, 414);
  EXPECT_EQ(r.body, R"({"error":"request line too long"})");

  // 800 header lines of about 106 bytes each, some 85,000 bytes in all, go over the header bound
  // and give 431.
  std::string many;
  for (int i = 0; i < 800; ++i)
    many += "X-Filler-" + std::to_string(i) + ": " + std::string(90, 'v') + "\r\n";
  r = Parse(Exchange(port_, "GET /api/v1/users/me HTTP/1.1\r\n" + many + "\r\n"));
  EXPECT_EQ(r.status, 431);
  EXPECT_EQ(r.body, R"({"error":"request header fields too large"})");

  // 16777217 is one past 2^24 and 9223372036854775807 is the largest signed 64-bit value; both get
  // 413 whatever the three sent bytes are.
  for (const char* length : {"16777217", "9223372036854775807"}) {
    r = Parse(Exchange(port_, std::string("POST /api/v1/websites/x/tables/t/data/k HTTP/1.1\r\n") +
                                  "Content-Length: " + length + "\r\n\r\nabc"));
    EXPECT_EQ(r.status, 413) << length;
    EXPECT_EQ(r.body, R"({"error":"request body too large"})");
  }
  // Exactly at the body bound: accepted, zero-filled, no JSON.
  r = Parse(Exchange(port_,
                     "POST /api/v1/websites/x/tables/t/data/k HTTP/1.1\r\n"
                     "Content-Length: 16777216\r\n\r\n{}"));
  EXPECT_EQ(r.status, 400);
  // A normal request afterward shows that the 16 MiB padded body did not end the server.
  EXPECT_EQ(Request(port_, "GET", "/api/v1/users/me").status, 200);
}

TEST_F(MockServerTest, SilentOrStalledClientIsDisconnectedWithoutHoldingOthers) {
  StartServer();
  // Clients that stop sending but keep their connection open.
  auto stalled = [&](std::string partial) {
    // Each Exchange runs on its own thread with the write side left open, so the server sees a
    // client that neither sends more nor closes.
    return std::async(std::launch::async,
                      [this, partial] { return Exchange(port_, partial, /*shut_write=*/false); });
  };
  auto silent = stalled("");
  auto half_line = stalled("GET /api/v1/us");
  auto half_headers = stalled("GET /api/v1/users/me HTTP/1.1\r\nHost: loc");
  auto half_body = stalled(
      "POST /api/v1/websites/x/tables/t/data/k HTTP/1.1\r\nContent-Length: 50\r\n\r\n{\"value\"");
  // Meanwhile others are served.
  EXPECT_EQ(Request(port_, "GET", "/api/v1/users/me").status, 200);
  // Each stalled one is closed after the time limit without an answer (and
  // the cut body is not stored).
  EXPECT_EQ(silent.get(), "");
  EXPECT_EQ(half_line.get(), "");
  EXPECT_EQ(half_headers.get(), "");
  EXPECT_EQ(half_body.get(), "");
  EXPECT_EQ(Route("GET", "/api/v1/websites/x/tables/t/data/k").status, 404);
}

// A connection held open by the test, sending what it is told to.
class Held {
 public:
  explicit Held(int port, const std::string& sent = "") {
    // Connects to the IPv4 loopback at port and sends sent at once; with the default empty string
    // the client stays silent.
    sock_.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)});
    Send(sent);
  }
  void Send(const std::string& data) {
    // Writes synchronously; an empty string sends nothing.
    if (!data.empty()) boost::asio::write(sock_, boost::asio::buffer(data));
  }
  // Everything the server sends until it closes the connection, or nullopt
  // when it keeps it open for `wait`.
  std::optional<std::string> ReadUntilClosed(std::chrono::seconds wait = std::chrono::seconds(5)) {
    std::string out;
    char buf[4096];
    bool done = false, closed = false;
    std::function<void()> read = [&] {
      sock_.async_read_some(boost::asio::buffer(buf), [&](boost::system::error_code ec, size_t n) {
        out.append(buf, n);
        // The handler only queues the next read and returns, so the stack does not grow with the
        // number of chunks.
        if (!ec) return read();
        done = true;
        closed = ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
      });
    };
    read();
    // restart lets io_ run again after an earlier run_for on the same connection has returned.
    io_.restart();
    io_.run_for(wait);
    if (!done) {
      // The cancelled read still calls its handler once, with an aborted error, which sets done
      // but not closed.
      sock_.cancel();
      io_.restart();
      io_.run();
      return std::nullopt;
    }
    if (!closed) return std::nullopt;
    return out;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket sock_{io_};
};

// The header has a deadline of its own, shorter than the request's: a
// header that stalls is cut off at it, a body may take longer.
TEST_F(MockServerTest, HeaderHasItsOwnDeadlineTheBodyTheRequests) {
  Options options = MakeOptions();
  // With the header deadline at 300 ms and 60 s for the whole request, the two clients that never
  // finish their header are closed well within the 5 s wait of ReadUntilClosed.
  options.header_timeout = std::chrono::milliseconds(300);
  options.client_timeout = std::chrono::seconds(60);
  StartServer({}, options);
  Held silent(port_);
  Held half_header(port_, "POST /api/v1/websites/x/tables/t/data/k HTTP/1.1\r\nContent-Le");
  Held slow_body(port_,
                 "POST /api/v1/websites/x/tables/t/data/k HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 "Content-Length: 11\r\n\r\n{\"value\"");
  EXPECT_EQ(silent.ReadUntilClosed(), "");
  EXPECT_EQ(half_header.ReadUntilClosed(), "");
  // Well past the header's deadline, the body is still taken.
  slow_body.Send(":1}");
  auto answer = slow_body.ReadUntilClosed();
  ASSERT_TRUE(answer);
  EXPECT_EQ(Parse(*answer).status, 201);
}

// At the connection limit a new client takes the room of the connection
// that has waited longest for its header to be complete; a connection whose
// body is arriving is left alone. The time limits are far off: only making
// room lets the new clients in.
TEST_F(MockServerTest, WaitingConnectionsMakeRoomOldestFirst) {
  Options options = MakeOptions();
  options.header_timeout = std::chrono::seconds(60);
  options.client_timeout = std::chrono::seconds(60);
  // With room for two and 60 s limits, only eviction can let a third client in.
  options.max_connections = 2;
  StartServer({}, options);
  Held silent(port_);
  Held half_header(port_, "GET /api/v1/users/me HTTP/1.1\r\nHo");
  // This third connection finds silent and half_header both waiting for their header; silent,
  // connected first, is the one closed.
  EXPECT_EQ(Request(port_, "GET", "/api/v1/users/me").status, 200);
  EXPECT_EQ(silent.ReadUntilClosed(), "");
  // half_header is left open: no close within one second yields nullopt.
  EXPECT_EQ(half_header.ReadUntilClosed(std::chrono::seconds(1)), std::nullopt);

  // body sends its whole header and 8 of 11 body bytes, so it no longer counts as waiting for its
  // header.
  Held body(port_,
            "POST /api/v1/websites/x/tables/t/data/k HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Content-Length: 11\r\n\r\n{\"value\"");
  // Let the server read the header before the next client comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // At the limit again, with half_header and body held, the waiting half_header is closed, and
  // body later finishes with 201.
  EXPECT_EQ(Request(port_, "GET", "/api/v1/users/me").status, 200);
  EXPECT_EQ(half_header.ReadUntilClosed(), "");
  body.Send(":1}");
  auto answer = body.ReadUntilClosed();
  ASSERT_TRUE(answer);
  EXPECT_EQ(Parse(*answer).status, 201);
}

TEST_F(MockServerTest, GarbageNeverStopsTheAcceptLoop) {
  StartServer();
  std::string junk;
  // 5000 arbitrary bytes from a fixed formula; the twenty slices sent below overlap, each about
  // 3000 bytes long, and their replies are ignored.
  for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 7919) % 256);
  for (int i = 0; i < 20; ++i) Exchange(port_, junk.substr(i * 13, 3000 + i));
  // A declared five-byte body holding a NUL and bytes that are not valid UTF-8.
  Exchange(port_, "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\n\xff\xfe\x00\x01\x02");
  EXPECT_EQ(Request(port_, "GET", "/api/v1/users/me").status, 200);
}

// --- Listening ---------------------------------------------------------------

TEST_F(MockServerTest, ListenErrorsAreReturned) {
  auto server = Server::New({}, MakeOptions());
  Status bare = server->Listen("::1", 0);
  EXPECT_FALSE(bare.ok());
  // An IPv6 literal without brackets is refused, with the port shown in the message.
  EXPECT_EQ(bare.message(), "listen tcp ::1:0: address ::1:0: too many colons in address");

  ASSERT_TRUE(server->Listen("127.0.0.1", 0).ok());
  int port = server->Port();
  auto second = Server::New({}, MakeOptions());
  Status taken = second->Listen("127.0.0.1", port);
  EXPECT_EQ(taken.message(),
            "listen tcp 127.0.0.1:" + std::to_string(port) + ": bind: address already in use");
  // A failed Listen leaves Port at 0.
  EXPECT_EQ(second->Port(), 0);
}

TEST_F(MockServerTest, BracketedIPv6Listens) {
  auto server = Server::New({}, MakeOptions());
  Status s = server->Listen("[::1]", 0);
  // Skipped rather than failed where the host has no IPv6 loopback and binding reports that it
  // cannot assign the address.
  if (!s.ok() && s.message().find("cannot assign") != std::string::npos) {
    GTEST_SKIP() << "no IPv6 loopback here: " << s.message();
  }
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_GT(server->Port(), 0);
}

TEST_F(MockServerTest, CloseEndsServeAndIsIdempotent) {
  StartServer();
  server_->Close();
  serve_thread_.join();
  server_->Close();
  // After Close the port refuses connections, which Exchange reports as <connect failed>.
  EXPECT_EQ(Exchange(port_, "GET / HTTP/1.1\r\n\r\n"), "<connect failed>");
}

// --- Host and Origin ---------------------------------------------------------

TEST_F(MockServerTest, ForeignHostOrOriginIsRefusedBeforeRouting) {
  StartServer();
  const std::string t = "/api/v1/websites/x/tables/t/data/k";
  struct Case {
    std::string headers;
    int want;
  };
  // A missing Host, a local Host, or an Origin that is the preview page's or given by flag stores
  // and gets 201. A foreign Host or Origin, Origin null, a cross-site mark without Origin, or any
  // of the three headers given twice, even with allowed values, gets 403. The port counts:
  // localhost:5173 is refused where localhost:8080 passes.
  const Case cases[] = {
      {"", 201},
      {"Host: localhost:3000\r\n", 201},
      {"Host: 127.0.0.1:3000\r\nOrigin: http://localhost:8080\r\n", 201},
      {"Host: 127.0.0.1:3000\r\nOrigin: http://tools.lan:9000\r\n", 201},  // given by flag
      {"Host: evil.example:3000\r\n", 403},
      {"Host: 127.0.0.1:3000\r\nOrigin: https://evil.example\r\n", 403},
      {"Host: 127.0.0.1:3000\r\nOrigin: http://localhost:5173\r\n", 403},
      {"Host: 127.0.0.1:3000\r\nOrigin: null\r\n", 403},
      {"Host: 127.0.0.1:3000\r\nSec-Fetch-Site: cross-site\r\n", 403},
      // Repeats, even of allowed values.
      {"Host: localhost:3000\r\nHost: localhost:3000\r\n", 403},
      {"Origin: http://localhost:8080\r\norigin: http://localhost:8080\r\n", 403},
      {"Sec-Fetch-Site: same-origin\r\nSec-Fetch-Site: same-origin\r\n", 403},
  };
  for (const Case& c : cases) {
    std::string raw = Exchange(port_, "POST " + t + " HTTP/1.1\r\n" + c.headers +
                                          "Content-Length: 11\r\n\r\n{\"value\":1}");
    Response r = Parse(raw);
    EXPECT_EQ(r.status, c.want) << c.headers;
    // Refusals carry the CORS header too.
    EXPECT_THAT(r.head, HasSubstr("Access-Control-Allow-Origin: *\r\n"));
    if (c.want == 403) {
      EXPECT_THAT(r.body, StartsWith("{\"error\":\"Forbidden"));
    }
  }
  // Refused requests print nothing: one mock line per request that passed.
  std::string printed = console_.str();
  size_t lines = 0;
  for (size_t at = printed.find("[mock] POST"); at != std::string::npos;
       at = printed.find("[mock] POST", at + 1)) {
    ++lines;
  }
  // Four cases pass, so exactly four mock lines show that no refused request printed anything.
  EXPECT_EQ(lines, 4u) << printed;
  // Preflights from the preview page pass, those from other sites do not.
  EXPECT_EQ(Request(port_, "OPTIONS", t, "", "Origin: http://localhost:8080\r\n").status, 204);
  EXPECT_EQ(Request(port_, "OPTIONS", t, "", "Origin: http://evil.example\r\n").status, 403);
}

// The router alone decides refusals, the console line and which answers
// --api-delay may hold back; a refused request reaches no route.
TEST_F(MockServerTest, RouterHoldsTheHostAndOriginPolicy) {
  Options options = MakeOptions();
  options.bound_host = "devbox.lan";
  Server::Impl router;
  router.options = options;
  // The Impl is built without listening; AllowOrigins puts the flag's origins into the list the
  // router checks.
  router.AllowOrigins(options.allowed_origins);
  using Headers = std::map<std::string, std::string>;
  struct Case {
    Headers headers;
    std::string method;
    int want;
    bool delayed;
  };
  const std::string host_refused = R"({"error":"Forbidden: host not allowed"})";
  const std::string origin_refused = R"({"error":"Forbidden: origin not allowed"})";
  // The Host check ignores case, so DevBox.lan matches the bound devbox.lan. An allowed Origin
  // passes despite a cross-site mark, a cross-site mark alone is refused, and same-site passes.
  // Only POSTs that pass are delayed; preflights and refusals are not.
  const Case cases[] = {
      {{}, "POST", 201, true},
      {{{"host", "localhost:3000"}}, "POST", 201, true},
      {{{"host", "DevBox.lan:3000"}}, "POST", 201, true},  // the bound --host
      {{{"host", "127.0.0.1:3000"}, {"origin", "http://localhost:8080"}}, "POST", 201, true},
      {{{"origin", "http://tools.lan:9000"}}, "POST", 201, true},  // given by flag
      {{{"origin", "http://127.0.0.1:8080"}, {"sec-fetch-site", "cross-site"}}, "POST", 201, true},
      {{{"sec-fetch-site", "same-site"}}, "POST", 201, true},
      {{{"origin", "http://localhost:8080"}}, "OPTIONS", 204, false},
      {{{"host", "evil.example:3000"}}, "POST", 403, false},
      {{{"host", "evil.example:3000"}, {"origin", "http://localhost:8080"}}, "OPTIONS", 403, false},
      {{{"origin", "https://evil.example"}}, "POST", 403, false},
      {{{"origin", "http://localhost:5173"}}, "POST", 403, false},
      {{{"origin", "null"}}, "POST", 403, false},
      {{{"sec-fetch-site", "cross-site"}}, "POST", 403, false},
      {{{"origin", "http://evil.example"}}, "OPTIONS", 403, false},
  };
  int key = 0;
  for (const Case& c : cases) {
    // Each case writes its own key (k1, k2 and so on), so the read-back sees only that case's
    // write.
    std::string target = "/api/v1/websites/x/tables/t/data/k" + std::to_string(++key);
    SCOPED_TRACE(c.method + " " + target);
    size_t printed = console_.str().size();
    Routed routed = router.Route(HttpRequest{c.method, target, c.headers, R"({"value":1})"});
    auto* answer = std::get_if<Server::Answer>(&routed.next);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->status, c.want);
    EXPECT_EQ(routed.delayed, c.delayed);
    bool refused = c.want == 403;
    if (refused) {
      // The message names the host whenever the case gave a Host header, else the origin.
      EXPECT_EQ(answer->body, c.headers.count("host") ? host_refused : origin_refused);
    }
    std::string line = console_.str().substr(printed);
    if (refused || c.method == "OPTIONS") {
      EXPECT_EQ(line, "");
    } else {
      EXPECT_EQ(line, "  [mock] POST " + target + " body=11B\n");
    }
    // Only what passed was stored.
    Routed read = router.Route(HttpRequest{"GET", target, {}, ""});
    EXPECT_EQ(std::get<Server::Answer>(read.next).status, c.want == 201 ? 200 : 404);
  }
  // Answers that are not refusals are held back too, errors included.
  EXPECT_TRUE(router.Route(HttpRequest{"GET", "/bad%zz", {}, ""}).delayed);
  EXPECT_TRUE(router.Route(HttpRequest{"GET", "/nothing", {}, ""}).delayed);
}

// Any page on another local port could otherwise read the service tokens
// and point the proxy, with them, at a host of its own.
TEST_F(MockServerTest, OtherLocalPagesCannotReadTokensOrRedirectTheProxy) {
  // The upstream answers every call with 200 and an empty object; its record of calls shows
  // whether the proxy ever reached it.
  testing::Upstream upstream([](const testing::Upstream::Seen&) {
    return testing::Upstream::Reply{200, "{}", {}};
  });
  server_ =
      Server::New({{"TMDB_URL", "http://127.0.0.1:1/3"}, {"TMDB_TOKEN", "sekrit"}}, MakeOptions());
  const std::string token = "/api/v1/websites/x/tables/tmdb_config/data/token";
  const std::string url = "/api/v1/websites/x/tables/tmdb_config/data/url";
  const std::string external = "/api/v1/websites/x/external/tmdb/movie";
  // A POST body that would point the service url at the upstream server.
  const std::string repoint = "{\"value\":\"" + upstream.base() + "\"}";
  using Headers = std::map<std::string, std::string>;
  struct Attack {
    Headers headers;
    std::string method, target, body;
  };
  // The cases cover another local port, an unlisted loopback port, a subdomain of localhost, https
  // in place of http, and a cross-site mark without Origin; each must get the origin refusal.
  const Headers other_port = {{"origin", "http://localhost:5173"}};
  const Headers other_site = {{"sec-fetch-site", "cross-site"}};
  const Attack attacks[] = {
      {other_port, "GET", token, ""},
      {other_port, "POST", url, repoint},
      {other_port, "DELETE", url, ""},
      {other_port, "GET", external, ""},
      {other_port, "OPTIONS", external, ""},
      {{{"origin", "http://127.0.0.1:3001"}}, "GET", token, ""},
      {{{"origin", "http://app.localhost:8080"}}, "GET", token, ""},
      {{{"origin", "https://localhost:8080"}}, "GET", token, ""},
      {other_site, "GET", token, ""},
      {other_site, "GET", external, ""},
      {other_site, "POST", url, repoint},
  };
  for (const Attack& a : attacks) {
    Server::Answer got = server_->routeRequest(a.method, a.target, a.headers, a.body);
    EXPECT_EQ(got.status, 403) << a.method << " " << a.target;
    EXPECT_EQ(got.body, R"({"error":"Forbidden: origin not allowed"})");
  }
  // The url still holds the environment's value and upstream saw no call, so no write, delete or
  // proxy call got through.
  EXPECT_THAT(Route("GET", url).body, HasSubstr("127.0.0.1:1/3"));  // not re-pointed
  EXPECT_TRUE(upstream.seen().empty());

  // The preview's own pages (and tools without Origin) keep working; an
  // allowed Origin wins over the browser's cross-site mark.
  const Headers own = {{"origin", "http://127.0.0.1:8080"}, {"sec-fetch-site", "cross-site"}};
  EXPECT_THAT(server_->routeRequest("GET", token, own, "").body, HasSubstr("sekrit"));
  // This POST points url at the upstream, so the external call below reaches it.
  EXPECT_EQ(
      server_->routeRequest("POST", url, {{"origin", "http://localhost:3000"}}, repoint).status,
      201);
  EXPECT_EQ(server_->routeRequest("GET", external, {{"sec-fetch-site", "same-origin"}}, "").status,
            200);
  ASSERT_EQ(upstream.seen().size(), 1u);
  // Exactly one call arrived, carrying the environment's token in a Bearer header.
  EXPECT_EQ(upstream.seen()[0].headers["authorization"], "Bearer sekrit");
  // Origins added while serving count at once.
  EXPECT_EQ(server_->routeRequest("GET", token, other_port, "").status, 403);
  // An origin given in upper case matches the page's lowercase origin, and applies to the very
  // next request.
  server_->AllowOrigins({"HTTP://LOCALHOST:5173"});
  EXPECT_EQ(server_->routeRequest("GET", token, other_port, "").status, 200);
}

TEST_F(MockServerTest, BoundHostNameIsAccepted) {
  Options o = MakeOptions();
  o.bound_host = "devbox.lan";
  server_ = Server::New({}, o);
  ASSERT_TRUE(server_->Listen("127.0.0.1", 0).ok());
  port_ = server_->Port();
  serve_thread_ = std::thread([this] { server_->Serve(); });
  auto status_for = [&](const std::string& host) {
    // Sends a GET with only the given Host header and returns the status.
    return testing::Parse(testing::Exchange(
                              port_, "GET /api/v1/users/me HTTP/1.1\r\nHost: " + host + "\r\n\r\n"))
        .status;
  };
  EXPECT_EQ(status_for("DevBox.lan:3000"), 200);
  // Another name on the same port is refused, while the bound name matches whatever its case.
  EXPECT_EQ(status_for("other.lan:3000"), 403);
}

}  // namespace
}  // namespace tevra::mockapi
