#include "web/http_server.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "base/test_support.h"
#include "os/socket.h"
#include "web/static_handler.h"

namespace tevra::web {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// Percent-encoded dots and slashes count as separators once decoded, so "/a%2F..%2Fb" leads to
// "/b". The query and the surviving escapes, as in "/x%3Fy", come back exactly as sent.
TEST(CheckRequestTest, CleanPathRedirects) {
  struct Case {
    const char* target;
    const char* location;  // "" for none
  } cases[] = {
      {"/a/../index.html", "/index.html"},
      {"/a//b/?q=1&r", "/a/b/?q=1&r"},
      {"/%2e%2e/x", "/x"},
      {"/a%2F..%2Fb", "/b"},
      {"/docs/./", "/docs/"},
      {"/./", "/"},
      {"/sp%20ace/../x%3Fy", "/x%3Fy"},
      {"/a\\..\\b", ""},  // backslashes do not separate segments
      {"/", ""},
      {"/a/b/", ""},
      {"/a.b/c", ""},
  };
  for (const auto& c : cases) {
    // The Host is set to a local name so that the Host check passes and only the path decides the
    // outcome.
    Request req{http::verb::get, c.target, 11};
    req.set(http::field::host, "localhost:8080");
    auto early = CheckRequest(req, "localhost");
    // An empty expected location means CheckRequest must return nullopt, letting the request
    // through to the handler.
    if (c.location[0] == '\0') {
      EXPECT_FALSE(early.has_value()) << c.target;
      continue;
    }
    ASSERT_TRUE(early.has_value()) << c.target;
    EXPECT_EQ(early->status, http::status::moved_permanently) << c.target;
    EXPECT_EQ(std::string(early->header[http::field::location]), c.location) << c.target;
  }
}

// The bound host is "dev.test", so "dev.test:8080" passes alongside the local names and IP
// literals. A port after the name does not matter, and every other name gets a 403.
TEST(CheckRequestTest, HostHeaderGuardsAgainstRebinding) {
  struct Case {
    const char* host;
    bool allowed;
  } cases[] = {{"localhost:8080", true}, {"127.0.0.1:8080", true}, {"[::1]:8080", true},
               {"dev.test:8080", true},  {"evil.example", false},  {"attacker.com:8080", false}};
  for (const auto& c : cases) {
    Request req{http::verb::get, "/", 11};
    req.set(http::field::host, c.host);
    auto early = CheckRequest(req, "dev.test");
    // A nullopt from CheckRequest means the request was allowed through to the handler.
    EXPECT_EQ(!early.has_value(), c.allowed) << c.host;
    if (early) {
      EXPECT_EQ(early->status, http::status::forbidden) << c.host;
    }
  }
}

// A real server on an ephemeral port of 127.0.0.1, serving a scratch folder.
class HttpServerTest : public ::testing::Test {
 protected:
  // big.bin holds 300 KiB (307200 bytes) and small.txt only five, so that the tests cover both
  // large and tiny files.
  void SetUp() override {
    root_ = tmp_.path();
    big_.resize(300 * 1024);
    // Each byte depends on its offset, so a slice taken from the wrong place in the file would
    // fail the comparisons below.
    for (size_t i = 0; i < big_.size(); ++i) big_[i] = static_cast<char>('a' + (i * 7919) % 26);
    std::ofstream(root_ / "big.bin", std::ios::binary) << big_;
    std::ofstream(root_ / "small.txt") << "small";
    auto opened = SiteRoot::Open(root_.string());
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    SiteRoot root = *opened;
    // The handler captures the SiteRoot by value. With two threads, connections are spread over
    // two contexts.
    server_ = std::make_unique<HttpServer>(
        [root](const Request& req) { return ServeStatic(root, req); }, "localhost", 2);
    // Port 0 lets the system pick a free port, which Port then reports.
    ASSERT_TRUE(server_->Listen("127.0.0.1", 0).ok());
    ASSERT_GT(server_->Port(), 0);
    serve_ = std::thread([this] { server_->Serve(); });
  }
  // Close must come first; otherwise the join would wait forever on the blocked Serve.
  void TearDown() override {
    server_->Close();
    serve_.join();
    server_.reset();
  }
  tevra::testing::TempDir tmp_;

  // The client's ioc_ is never run, and that is fine here: only synchronous socket calls are used
  // on it.
  tcp::socket Connect() {
    tcp::socket sock(ioc_);
    sock.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->Port()));
    return sock;
  }

  // buffer_ is shared by all calls, so bytes read beyond one answer are kept for the next.
  http::response<http::string_body> RoundTrip(tcp::socket& sock, http::verb method,
                                              const std::string& target,
                                              const std::string& range = "") {
    http::request<http::empty_body> req{method, target, 11};
    req.set(http::field::host, "localhost");
    if (!range.empty()) req.set(http::field::range, range);
    http::write(sock, req);
    http::response_parser<http::string_body> parser;
    parser.body_limit(10 * 1024 * 1024);
    // An answer to HEAD carries Content-Length without a body, so the parser must not wait for
    // those bytes.
    parser.skip(method == http::verb::head);
    http::read(sock, buffer_, parser);
    return parser.release();
  }

  asio::io_context ioc_;
  beast::flat_buffer buffer_;
  fs::path root_;
  std::string big_;
  std::unique_ptr<HttpServer> server_;
  std::thread serve_;
};

// Every answer is read on the same socket. A stray or missing byte in any one of them would break
// every answer that follows it.
TEST_F(HttpServerTest, KeepAliveServesLargeFilesRangesAndHeadOnOneConnection) {
  tcp::socket sock = Connect();
  auto whole = RoundTrip(sock, http::verb::get, "/big.bin");
  EXPECT_EQ(whole.result(), http::status::ok);
  EXPECT_EQ(whole.body(), big_);  // sent with sendfile
  EXPECT_TRUE(whole.keep_alive());

  auto head = RoundTrip(sock, http::verb::head, "/big.bin");
  EXPECT_EQ(head[http::field::content_length], std::to_string(big_.size()));

  // The range is inclusive at both ends: bytes 100000 through 299999 make 200000 bytes, starting
  // at offset 100000.
  auto part = RoundTrip(sock, http::verb::get, "/big.bin", "bytes=100000-299999");
  EXPECT_EQ(part.result(), http::status::partial_content);
  EXPECT_EQ(part.body(), big_.substr(100000, 200000));

  // Had HEAD sent a body, this answer would be garbage.
  auto small = RoundTrip(sock, http::verb::get, "/small.txt");
  EXPECT_EQ(small.body(), "small");

  // The dot-dot segment is cleaned away and the query "?q" is carried into the Location.
  auto redirect = RoundTrip(sock, http::verb::get, "/x/../small.txt?q");
  EXPECT_EQ(redirect.result(), http::status::moved_permanently);
  EXPECT_EQ(redirect[http::field::location], "/small.txt?q");
}

// sendfile raises SIGPIPE when the client has gone; the server must live
// through clients that reset the connection in the middle of a large file.
TEST_F(HttpServerTest, ClientsGoneInTheMiddleOfAFileLeaveTheServerRunning) {
  // At 32 MiB the file is far larger than the socket buffers, so the server is still writing when
  // each client goes.
  std::ofstream(root_ / "huge.bin", std::ios::binary) << std::string(32 * 1024 * 1024, 'h');
  for (int i = 0; i < 5; ++i) {
    tcp::socket sock = Connect();
    asio::write(sock,
                asio::buffer(std::string("GET /huge.bin HTTP/1.1\r\nHost: localhost\r\n\r\n")));
    char some[4096];
    // asio::read returns only once the whole 4096-byte buffer is full, which proves the answer has
    // started.
    asio::read(sock, asio::buffer(some));                 // the file is on its way
    // A zero linger time makes close send a reset instead of an orderly shutdown. The server's
    // next write to that socket then fails.
    sock.set_option(asio::socket_base::linger(true, 0));  // close with a reset
    sock.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the server write on
  }
  // A fresh connection that is still answered shows the server lived through all five resets.
  tcp::socket sock = Connect();
  EXPECT_EQ(RoundTrip(sock, http::verb::get, "/small.txt").body(), "small");
}

TEST_F(HttpServerTest, ConnectionCloseIsHonoured) {
  tcp::socket sock = Connect();
  std::string raw = "GET /small.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  asio::write(sock, asio::buffer(raw));
  std::string all;
  beast::error_code ec;
  char buf[4096];
  // The loop reads until an error occurs. On a clean close that error is eof, which shows the
  // server ended the connection after its answer.
  for (size_t n; (n = sock.read_some(asio::buffer(buf), ec)) > 0 || !ec;) all.append(buf, n);
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_THAT(all, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(all, ::testing::HasSubstr("\r\nConnection: close\r\n"));
  EXPECT_THAT(all, ::testing::EndsWith("\r\n\r\nsmall"));
}

// The request line has no valid form, so reading it fails and the server answers 400.
TEST_F(HttpServerTest, MalformedRequestGetsBadRequest) {
  tcp::socket sock = Connect();
  asio::write(sock, asio::buffer(std::string("NOT A REQUEST\r\n\r\n")));
  http::response<http::string_body> res;
  http::read(sock, buffer_, res);
  EXPECT_EQ(res.result(), http::status::bad_request);
}

// After its one answer the connection sits idle. Close must shut it even though no request is in
// flight.
TEST_F(HttpServerTest, CloseEndsServeAndDropsIdleConnections) {
  tcp::socket sock = Connect();
  RoundTrip(sock, http::verb::get, "/small.txt");  // now idle, kept alive
  server_->Close();
  serve_.join();
  char c;
  beast::error_code ec;
  sock.read_some(asio::buffer(&c, 1), ec);
  EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
  // TearDown calls Close again, which is idempotent, and then joins serve_. Joining the thread
  // that was already joined would throw, so an empty thread gives it something joinable.
  serve_ = std::thread([] {});  // TearDown joins
}

// A server with short time limits and a small body limit, answering "ok"
// (or what `handler` gives) to every request.
class BoundedServerTest : public ::testing::Test {
 protected:
  // The default handler answers "ok" to every request. Each server uses two threads and
  // "localhost" as its bound host.
  void Start(ServerOptions options, HttpServer::Handler handler = nullptr) {
    if (!handler) {
      handler = [](const Request&) {
        Response res;
        res.SetText("ok");
        return res;
      };
    }
    server_ = std::make_unique<HttpServer>(std::move(handler), "localhost", 2, options);
    ASSERT_TRUE(server_->Listen("127.0.0.1", 0).ok());
    serve_ = std::thread([this] { server_->Serve(); });
  }
  // The server is only closed when Start has created one.
  void TearDown() override {
    if (server_) {
      server_->Close();
      serve_.join();
    }
  }

  // A connected socket whose reads give up after ten seconds, so that a
  // connection the server wrongly keeps open fails the test instead of
  // hanging it.
  tcp::socket Connect() {
    tcp::socket sock(ioc_);
    sock.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->Port()));
    os::SetReceiveTimeLimit(sock.native_handle(), std::chrono::seconds(10));
    return sock;
  }
  static void Send(tcp::socket& sock, const std::string& bytes) {
    asio::write(sock, asio::buffer(bytes));
  }
  // Everything the server sends until it closes the connection; `closed`
  // tells whether it did.
  static std::string ReadUntilClosed(tcp::socket& sock, bool* closed) {
    std::string all;
    char buf[65536];
    beast::error_code ec;
    for (;;) {
      size_t n = sock.read_some(asio::buffer(buf), ec);
      all.append(buf, n);
      if (ec) break;
    }
    *closed = ec == asio::error::eof || ec == asio::error::connection_reset;
    return all;
  }
  // Answers are read through the shared buffer_, so answers that arrived together are handed out
  // one per call.
  http::response<http::string_body> ReadAnswer(tcp::socket& sock) {
    http::response<http::string_body> res;
    http::read(sock, buffer_, res);
    return res;
  }

  asio::io_context ioc_;
  beast::flat_buffer buffer_;
  std::unique_ptr<HttpServer> server_;
  std::thread serve_;
};

// The Location value carries a CRLF followed by a Set-Cookie line. Dispatch swaps the whole answer
// for a 500, so neither header reaches the client.
TEST_F(BoundedServerTest, HeaderValueWithLineBreakBecomesServerError) {
  Start({}, [](const Request&) {
    Response res;
    res.status = http::status::moved_permanently;
    res.header.set(http::field::location, "a\r\nSet-Cookie: x=1");
    return res;
  });
  tcp::socket sock = Connect();
  Send(sock, "GET /x HTTP/1.1\r\nHost: localhost\r\n\r\n");
  auto res = ReadAnswer(sock);
  EXPECT_EQ(res.result(), http::status::internal_server_error);
  EXPECT_EQ(res.count(http::field::set_cookie), 0u);
  EXPECT_EQ(res.count(http::field::location), 0u);
}

// Each case must end well within the test's ten-second receive limit. The silent client is closed
// after 200 ms, counted from the connection's start. The unfinished body is closed because each
// piece of a body must also come within the header limit.
TEST_F(BoundedServerTest, SilentSlowAndIdleConnectionsAreClosed) {
  ServerOptions options;
  options.header_timeout = std::chrono::milliseconds(200);
  options.idle_timeout = std::chrono::milliseconds(400);
  Start(options);
  struct Case {
    const char* name;
    std::string sent;
    const char* answer_start;
  } cases[] = {
      {"silent", "", ""},
      {"header never finished", "GET / HTTP/1.1\r\nHost: local", ""},
      {"body never finished",
       "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100\r\n\r\nabc", ""},
      {"idle after an answer", "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
  };
  for (const auto& c : cases) {
    tcp::socket sock = Connect();
    if (!c.sent.empty()) Send(sock, c.sent);
    bool closed = false;
    std::string answer = ReadUntilClosed(sock, &closed);
    EXPECT_TRUE(closed) << c.name;
    EXPECT_THAT(answer, ::testing::StartsWith(c.answer_start)) << c.name;
    // An empty expected start means the client must get no bytes at all before the close.
    if (c.answer_start[0] == '\0') {
      EXPECT_EQ(answer, "") << c.name;
    }
  }
}

// The time limits count from a connection's last step: a client that keeps
// asking, each request well within both limits, is served for far longer
// than either.
TEST_F(BoundedServerTest, BusyKeptAliveConnectionOutlastsTheTimeLimits) {
  // The loop runs for 1800 ms, three times the idle limit. Each pause between requests lasts about
  // 100 ms, well inside both the 300 ms and the 600 ms limits.
  ServerOptions options;
  options.header_timeout = std::chrono::milliseconds(300);
  options.idle_timeout = std::chrono::milliseconds(600);
  Start(options);
  tcp::socket sock = Connect();
  const auto until = std::chrono::steady_clock::now() + 3 * options.idle_timeout;
  int answered = 0;
  while (std::chrono::steady_clock::now() < until) {
    Send(sock, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    ASSERT_EQ(ReadAnswer(sock).body(), "ok") << "after " << answered << " answers";
    ++answered;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// However a request's bytes arrive, each request gets its own answer, in
// order, on the one connection.
TEST_F(BoundedServerTest, RequestsArrivingInPiecesOrBackToBackAreAnswered) {
  // The handler echoes each request's target, so every answer shows which request it belongs to.
  Start({}, [](const Request& req) {
    Response res;
    res.SetText(std::string(req.target()));
    return res;
  });
  // The padding fills an X-Pad header, which lets a test make a header longer than one read.
  auto request = [](const std::string& target, size_t padding = 0) {
    return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nX-Pad: " + std::string(padding, 'p') +
           "\r\n\r\n";
  };
  struct Case {
    const char* name;
    std::vector<std::string> writes;  // sent with a pause between them
    std::vector<std::string> targets;
  };
  std::string pipelined;
  std::vector<std::string> many;
  // Five hundred requests are concatenated and sent in one write. Their answers must come back in
  // the same order.
  for (int i = 0; i < 500; ++i) {
    many.push_back("/p" + std::to_string(i));
    pipelined += request(many.back());
  }
  // A cut at 20 bytes falls between the CR and the LF of the request line. A cut at 30 bytes falls
  // inside the Host value.
  std::string split = request("/split");
  Case cases[] = {
      {"header in two writes", {split.substr(0, 20), split.substr(20)}, {"/split"}},
      {"header longer than one read", {request("/long", 20000)}, {"/long"}},
      {"pipelined", {pipelined}, many},
      {"pipelined, second one cut",
       {request("/a") + split.substr(0, 30), split.substr(30)},
       {"/a", "/split"}},
  };
  for (const Case& c : cases) {
    tcp::socket sock = Connect();
    for (size_t i = 0; i < c.writes.size(); ++i) {
      // The pause lets each piece arrive separately, so the server has to join them back together.
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Send(sock, c.writes[i]);
    }
    for (const std::string& target : c.targets) {
      auto res = ReadAnswer(sock);
      ASSERT_EQ(res.body(), target) << c.name;
    }
    // Leftover bytes from one case's socket must not be parsed as the next case's answer.
    buffer_.clear();
  }
}

// The limit is inclusive: a body of exactly 1 MiB, or 1048576 bytes, is accepted. After it, a
// small chunked body and a plain GET show the connection is still in step.
TEST_F(BoundedServerTest, BodiesAreDrainedUpToTheLimit) {
  ServerOptions options;
  options.max_request_body = 1024 * 1024;
  Start(options);
  tcp::socket sock = Connect();
  // Within the limit, with a length and chunked: answered, and the
  // connection stays usable for the next request.
  std::string body(options.max_request_body, 'b');
  Send(sock, "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(ReadAnswer(sock).body(), "ok");
  Send(sock,
       "PUT / HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5\r\nhello\r\n0\r\n\r\n");
  EXPECT_EQ(ReadAnswer(sock).body(), "ok");
  Send(sock, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(ReadAnswer(sock).body(), "ok");

  // Beyond it: 400 and the connection ends.
  std::string chunk = std::string(64 * 1024, 'c');
  std::string chunked;
  // Each chunk size "10000" is hex for 65536 bytes. Twenty chunks make 1310720 bytes, beyond the
  // 1048576-byte limit.
  for (int i = 0; i < 20; ++i) chunked += "10000\r\n" + chunk + "\r\n";
  // The first request declares 1048577 bytes, one over the limit, but sends one byte fewer. The
  // 400 therefore comes without the declared body ever arriving.
  for (const std::string& request :
       {"POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1048577\r\n\r\n" + body,
        "POST / HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked}) {
    tcp::socket big = Connect();
    beast::error_code ec;
    asio::write(big, asio::buffer(request), ec);  // the server may stop reading early
    bool closed = false;
    std::string answer = ReadUntilClosed(big, &closed);
    EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_TRUE(closed);
  }
}

// With the connection limit reached, a new client waits in the listen queue
// until connections that wait for a request are closed to make room.
TEST_F(BoundedServerTest, ConnectionsBeyondTheLimitTakeTheRoomOfIdleOnes) {
  // fresh sends nothing, and kept goes idle after one answer. Either one is a connection waiting
  // for a request, so either can be closed to make room for the third client.
  ServerOptions options;
  options.max_connections = 2;
  // Far beyond the test's ten-second reads: only making room lets it pass.
  options.header_timeout = std::chrono::seconds(60);
  Start(options);
  tcp::socket fresh = Connect();
  tcp::socket kept = Connect();
  Send(kept, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(ReadAnswer(kept).body(), "ok");
  tcp::socket waiting = Connect();
  Send(waiting, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
  auto res = ReadAnswer(waiting);
  EXPECT_EQ(res.result(), http::status::ok);
  EXPECT_EQ(res.body(), "ok");
  // Made room: one of the two, or both, closed without an answer.
  int closed_count = 0;
  for (tcp::socket* idle : {&fresh, &kept}) {
    // In non-blocking mode, a connection that is still open gives would_block at once instead of
    // waiting up to ten seconds. That connection is then not counted as closed.
    idle->non_blocking(true);
    char c;
    beast::error_code ec;
    idle->read_some(asio::buffer(&c, 1), ec);
    if (ec == asio::error::eof || ec == asio::error::connection_reset) ++closed_count;
  }
  EXPECT_GE(closed_count, 1);
}

// A connection whose header is not complete makes room as an idle one does;
// one whose request is under way (its body arriving) is left alone.
TEST_F(BoundedServerTest, UnfinishedHeaderMakesRoomARequestUnderWayDoesNot) {
  // half's header is still incomplete. body has a complete header and 3 of its 6 declared bytes,
  // so its request is under way.
  ServerOptions options;
  options.max_connections = 2;
  options.header_timeout = std::chrono::seconds(60);
  Start(options);
  tcp::socket half = Connect();
  Send(half, "GET / HTTP/1.1\r\nHost: loc");
  tcp::socket body = Connect();
  Send(body, "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 6\r\n\r\nabc");
  // Let the server read what was sent before the next client comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  tcp::socket waiting = Connect();
  Send(waiting, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(ReadAnswer(waiting).body(), "ok");
  bool closed = false;
  EXPECT_EQ(ReadUntilClosed(half, &closed), "");
  EXPECT_TRUE(closed);
  // The other three bytes complete body's request, which proves the connection was kept open and
  // still counts toward the limit.
  Send(body, "def");
  EXPECT_EQ(ReadAnswer(body).body(), "ok");
}

TEST_F(BoundedServerTest, LiveReloadUpgradeIsCheckedThenHandedToTheHub) {
  LiveReloadHub hub;
  ServerOptions options;
  options.idle_timeout = std::chrono::milliseconds(200);
  options.live_reload = &hub;
  options.live_origin_allowed = [](std::string_view origin) {
    return origin == "http://localhost:8080";
  };
  Start(options);
  const std::string upgrade =
      "GET /__tevra/live HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  struct Case {
    std::string headers;
    int status;
  } cases[] = {
      {"Host: localhost:8080\r\nOrigin: http://localhost:8080\r\n", 101},
      {"Host: localhost:8080\r\n", 101},  // not a browser: no Origin to judge
      {"Host: localhost:8080\r\nOrigin: http://localhost:5173\r\n", 403},
      {"Host: localhost:8080\r\nOrigin: null\r\n", 403},
      {"Host: evil.example\r\nOrigin: http://localhost:8080\r\n", 403},
  };
  std::vector<tcp::socket> kept;
  for (auto& c : cases) {
    tcp::socket sock = Connect();
    Send(sock, upgrade + c.headers + "\r\n");
    http::response<http::empty_body> res;
    http::response_parser<http::empty_body> parser;
    parser.skip(true);  // a 101 has no body
    beast::flat_buffer buffer;
    // Only the header is read: after a 101, the socket carries WebSocket frames instead of HTTP.
    http::read_header(sock, buffer, parser);
    EXPECT_EQ(parser.get().result_int(), c.status) << c.headers;
    if (c.status == 101) kept.push_back(std::move(sock));
  }
  // The accepted sockets outlive the server's idle limit: the hub owns them.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(hub.Count(), 2u);
  hub.Broadcast("reload");
  for (auto& sock : kept) {
    // A server's frames are unmasked, and a payload under 126 bytes fits its length in the second
    // byte. The frame header is therefore two bytes, making eight bytes in all.
    char frame[8] = {};
    size_t n = boost::asio::read(sock, asio::buffer(frame, 8));
    ASSERT_EQ(n, 8u);
    EXPECT_EQ(std::string(frame + 2, 6), "reload");  // text frame, 6-byte payload
  }
}

// Without a hub, the upgrade request is an ordinary GET, so the handler's 404 is what comes back.
TEST_F(BoundedServerTest, WithoutWatchTheLivePathGoesToTheHandler) {
  Start({}, [](const Request&) {
    return ErrorResponse(http::status::not_found, "404 page not found");
  });
  tcp::socket sock = Connect();
  Send(sock,
       "GET /__tevra/live HTTP/1.1\r\nHost: localhost\r\nConnection: Upgrade\r\n"
       "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  EXPECT_EQ(ReadAnswer(sock).result_int(), 404);
}

// The second server binds the first one's port and reports the bind failure. An IPv6 literal
// without brackets and a port above 65535 are refused before any socket is opened.
TEST(HttpServerListenTest, ReportsAddressErrors) {
  HttpServer first([](const Request&) { return Response(); }, "localhost");
  ASSERT_TRUE(first.Listen("127.0.0.1", 0).ok());
  HttpServer second([](const Request&) { return Response(); }, "localhost");
  Status taken = second.Listen("127.0.0.1", first.Port());
  EXPECT_EQ(taken.message(), "listen tcp 127.0.0.1:" + std::to_string(first.Port()) +
                                 ": bind: address already in use");
  EXPECT_EQ(second.Listen("::1", 8080).message(),
            "listen tcp: address ::1:8080: too many colons in address");
  EXPECT_EQ(second.Listen("127.0.0.1", 70000).message(),
            "listen tcp: address 127.0.0.1:70000: invalid port");
}

// Close before Serve must leave Serve nothing to wait for, so Serve returns at once.
TEST(HttpServerListenTest, CloseBeforeServeReturnsAtOnce) {
  HttpServer server([](const Request&) { return Response(); }, "localhost");
  ASSERT_TRUE(server.Listen("127.0.0.1", 0).ok());
  server.Close();
  server.Serve();  // must not block
  SUCCEED();
}

}  // namespace
}  // namespace tevra::web
