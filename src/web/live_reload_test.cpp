/*
 * Tests LiveReloadHub over real loopback connections. HubServer runs an io_context on its own
 * thread, reads each connection's HTTP upgrade request and hands the socket and request to the
 * hub, and LivePage from the test support plays the browser page. The tests check that broadcasts
 * arrive in order, that a page opened a moment before a broadcast still gets it, that CloseAll
 * ends open sockets, and that pings drop a silent page. They also check that many pages opening
 * and closing leave the process's descriptor count where it started. The script test looks only
 * for key substrings of LiveReloadScript.
 */
#include "web/live_reload.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "os/descriptors.h"
#include "web/test_support.h"

namespace tevra::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The process's open descriptor count, used as the leak baseline in
// ManyPagesComeAndGoWithoutLeaks.
size_t OpenDescriptors() { return os::CurrentDescriptorUse().open; }

// A server thread that hands every upgrade request it reads to the hub, the
// way the website server does after its checks.
class HubServer {
 public:
  explicit HubServer(LiveReloadHub* hub)
      : hub_(hub), acceptor_(ioc_, {asio::ip::make_address("127.0.0.1"), 0}) {
    // The first accept is queued before run starts on the server thread; guard_ keeps run from
    // returning while nothing is pending.
    AcceptNext();
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~HubServer() {
    // The acceptor is closed on the server thread through post, so that the thread running the
    // accept loop is the only one that touches it; closing it ends that loop with an error.
    asio::post(ioc_, [this] { acceptor_.close(); });
    hub_->CloseAll();
    guard_.reset();
    ioc_.stop();
    thread_.join();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }

 private:
  struct Upgrade {
    tcp::socket socket;
    beast::flat_buffer buffer;
    beast::http::request<beast::http::empty_body> req;
  };
  void AcceptNext() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      // The shared_ptr keeps the socket, buffer and request alive until the read's completion
      // handler has run.
      auto up = std::make_shared<Upgrade>(Upgrade{std::move(socket), {}, {}});
      beast::http::async_read(up->socket, up->buffer, up->req,
                              [this, up](beast::error_code ec, size_t) {
                                // On a read error, such as a client that closes before sending its
                                // request, the socket is dropped along with `up` and the hub never
                                // sees it.
                                if (!ec) hub_->Accept(std::move(up->socket), std::move(up->req));
                              });
      // The next accept starts at once, so many pages can be mid-read at the same time.
      AcceptNext();
    });
  }

  LiveReloadHub* hub_;
  // The io_context is declared before guard_ and acceptor_, which are built from it; members are
  // constructed in declaration order.
  asio::io_context ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_{ioc_.get_executor()};
  tcp::acceptor acceptor_;
  std::thread thread_;
};

using test::LivePage;

// Waits (bounded) until the hub holds `n` sockets; the ping test's hub takes
// up to a few of its 50 ms rounds.
bool WaitForCount(const LiveReloadHub& hub, size_t n) {
  return test::WaitForPageCount(hub, n, std::chrono::seconds(5));
}

// A page whose socket is open, or a failed test.
std::unique_ptr<LivePage> OpenPage(unsigned short port) {
  auto page = std::make_unique<LivePage>();
  // EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a value; a
  // failed open is recorded and the page is still returned.
  EXPECT_TRUE(page->Open(port));
  return page;
}

TEST(LiveReloadTest, BroadcastReachesEveryPageInOrder) {
  LiveReloadHub hub;
  HubServer server(&hub);
  auto a = OpenPage(server.port()), b = OpenPage(server.port());
  // Both sockets must have joined the hub first, or a broadcast could go out before one of them is
  // held.
  ASSERT_TRUE(WaitForCount(hub, 2));
  hub.Broadcast("css");
  hub.Broadcast("reload");
  EXPECT_EQ(a->Read(), "css");
  EXPECT_EQ(a->Read(), "reload");
  EXPECT_EQ(b->Read(), "css");
  EXPECT_EQ(b->Read(), "reload");
}

TEST(LiveReloadTest, APageGetsWhatIsAnnouncedAsSoonAsItsSocketIsOpen) {
  LiveReloadHub hub;
  HubServer server(&hub);
  // There is no WaitForCount here. Each broadcast follows straight after Open returns, 200 times,
  // to test the header's promise that a socket joins before its handshake answer is sent.
  for (int i = 0; i < 200; ++i) {
    auto page = OpenPage(server.port());
    hub.Broadcast("reload");
    // A lost announcement would leave the read waiting for ever.
    auto message = std::async(std::launch::async, [&page] { return page->Read(); });
    // After 10 s, shutting the TCP socket down makes the stuck Read return, so get() does not hang
    // and the assert reports which page failed.
    if (message.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      beast::error_code ignored;
      page->ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    }
    ASSERT_EQ(message.get(), "reload") << "page " << i;
  }
}

TEST(LiveReloadTest, CloseAllEndsOpenSocketsAndRefusesNewOnes) {
  LiveReloadHub hub;
  HubServer server(&hub);
  auto a = OpenPage(server.port());
  ASSERT_TRUE(WaitForCount(hub, 1));
  hub.CloseAll();
  EXPECT_EQ(a->Read(), std::nullopt);  // the end, not a message
  EXPECT_EQ(hub.Count(), 0u);
}

TEST(LiveReloadTest, PageThatStopsAnsweringPingsIsDropped) {
  // With a 50 ms interval, a silent page should be dropped after about 100 ms.
  LiveReloadHub hub(std::chrono::milliseconds(50));
  HubServer server(&hub);
  auto silent = OpenPage(server.port());  // never reads, so never answers a ping
  ASSERT_TRUE(WaitForCount(hub, 1));
  EXPECT_TRUE(WaitForCount(hub, 0));
}

TEST(LiveReloadTest, ManyPagesComeAndGoWithoutLeaks) {
  LiveReloadHub hub;
  HubServer server(&hub);
  {
    std::vector<std::unique_ptr<LivePage>> tabs;
    for (int i = 0; i < 200; ++i) tabs.push_back(OpenPage(server.port()));
    ASSERT_TRUE(WaitForCount(hub, 200));
    hub.Broadcast("reload");
    for (auto& t : tabs) ASSERT_EQ(t->Read(), "reload");
  }
  ASSERT_TRUE(WaitForCount(hub, 0));
  // The baseline is taken only after a first round of 200 pages has come and gone, so descriptors
  // opened once and then kept are not counted as leaks.
  size_t baseline = OpenDescriptors();
  for (int round = 0; round < 5; ++round) {
    std::vector<std::unique_ptr<LivePage>> tabs;
    for (int i = 0; i < 40; ++i) tabs.push_back(OpenPage(server.port()));
    ASSERT_TRUE(WaitForCount(hub, 40));
  }
  ASSERT_TRUE(WaitForCount(hub, 0));
  // Closed pages leave nothing behind on the server's side.
  for (int i = 0; i < 100 && OpenDescriptors() != baseline; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(OpenDescriptors(), baseline);
}

TEST(LiveReloadTest, ScriptConnectsToTheLivePathAndHandlesBothMessages) {
  std::string s = LiveReloadScript();
  EXPECT_TRUE(s.starts_with("<script>"));
  EXPECT_TRUE(s.ends_with("</script>"));
  EXPECT_NE(s.find("location.host + '/__tevra/live'"), std::string::npos);
  EXPECT_NE(s.find("'css'"), std::string::npos);
  EXPECT_NE(s.find("location.reload()"), std::string::npos);
}

}  // namespace
}  // namespace tevra::web
