// Many browsers at once on the website server: keep-alive connections asking
// for byte ranges of a large file, injected pages, folder listings and HEAD
// requests, live-reload pages opening and closing while changes are
// announced, and a shutdown while they are all busy. Meant for the
// ThreadSanitizer and AddressSanitizer builds as well:
//
//   cmake --preset tsan && cmake --build --preset tsan --target web_test
//   ctest --preset tsan -R WebStress
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>

#include "base/connection_flood.h"
#include "base/test_support.h"
#include "os/socket.h"
#include "web/http_server.h"
#include "web/live_reload.h"
#include "web/test_support.h"
#include "web/website.h"

namespace tevra::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr char kPage[] = "<html><head><title>t</title></head><body>page</body></html>";

// One browser: a keep-alive connection of its own, opened again whenever
// the server ends it.
class Client {
 public:
  explicit Client(int port) : port_(port) {}

  // The answer, or nullopt when the connection failed (it is then closed, so
  // the next call connects again).
  std::optional<http::response<http::string_body>> Send(http::verb method,
                                                        const std::string& target,
                                                        const std::string& range = "") {
    beast::error_code ec;
    if (!sock_.is_open()) {
      sock_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
      if (ec) return Fail();
    }
    http::request<http::empty_body> req{method, target, 11};
    req.set(http::field::host, "localhost");
    if (!range.empty()) req.set(http::field::range, range);
    http::write(sock_, req, ec);
    if (ec) return Fail();
    http::response_parser<http::string_body> parser;
    parser.body_limit(16 * 1024 * 1024);
    parser.skip(method == http::verb::head);
    http::read(sock_, buffer_, parser, ec);
    if (ec) return Fail();
    return parser.release();
  }

 private:
  std::nullopt_t Fail() {
    beast::error_code ignored;
    sock_.close(ignored);
    buffer_.clear();
    return std::nullopt;
  }

  int port_;
  asio::io_context ioc_;
  tcp::socket sock_{ioc_};
  beast::flat_buffer buffer_;
};

class WebStressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    big_.resize(512 * 1024);
    for (size_t i = 0; i < big_.size(); ++i) big_[i] = static_cast<char>('a' + (i * 7919) % 26);
    dir_.Write("big.bin", big_);
    dir_.Write("index.html", kPage);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
      dir_.Write(std::string("docs/") + name, name);

    auto root = SiteRoot::Open(dir_.path());
    ASSERT_TRUE(root.ok()) << root.status().message();
    site_.root = *root;
    site_.host = "localhost";
    site_.port = 8080;
    site_.page = PageSettingsFromEnv({}, "localhost", 3000, "developer@localhost", false);
    options_.live_reload = &hub_;
    server_ = std::make_unique<HttpServer>(
        [site = site_](const Request& req) { return HandleWebsite(site, req); }, "localhost", 4,
        options_);
    ASSERT_TRUE(server_->Listen("127.0.0.1", 0).ok());
    serve_ = std::thread([this] { server_->Serve(); });
  }

  void TearDown() override {
    hub_.CloseAll();
    server_->Close();
    if (serve_.joinable()) serve_.join();
    server_.reset();
  }

  // One request of a mixed sequence, checked against what the folder holds.
  // Returns false when the connection failed; a wrong answer is a test
  // failure.
  bool Step(Client& client, std::mt19937& rng, int i) {
    switch (i % 5) {
      case 0:
      case 1: {
        uint64_t first = rng() % big_.size();
        uint64_t last = first + rng() % (big_.size() - first);
        auto res = client.Send(http::verb::get, "/big.bin",
                               "bytes=" + std::to_string(first) + "-" + std::to_string(last));
        if (!res) return false;
        EXPECT_EQ(res->result(), http::status::partial_content);
        EXPECT_EQ(res->body(), big_.substr(first, last - first + 1));
        return true;
      }
      case 2: {
        auto res = client.Send(i % 2 ? http::verb::head : http::verb::get, "/big.bin");
        if (!res) return false;
        EXPECT_EQ(res->result(), http::status::ok);
        EXPECT_EQ((*res)[http::field::content_length], std::to_string(big_.size()));
        if (i % 2 == 0) {
          EXPECT_EQ(res->body(), big_);
        }
        return true;
      }
      case 3: {
        auto res = client.Send(http::verb::get, "/");
        if (!res) return false;
        EXPECT_EQ(res->result(), http::status::ok);
        EXPECT_EQ(res->body(), InsertScript(kPage, SettingsScript(site_.page)));
        return true;
      }
      default: {
        auto res = client.Send(http::verb::get, "/docs/");
        if (!res) return false;
        EXPECT_EQ(res->result(), http::status::ok);
        EXPECT_THAT(res->body(), ::testing::HasSubstr("<a href=\"b.txt\">b.txt</a>"));
        return true;
      }
    }
  }

  testing::TempDir dir_;
  std::string big_;
  SiteOptions site_;
  ServerOptions options_;
  LiveReloadHub hub_;  // outlives the server, as in `serve`
  std::unique_ptr<HttpServer> server_;
  std::thread serve_;
};

TEST_F(WebStressTest, ConcurrentKeepAliveClientsGetTheirOwnAnswers) {
  constexpr int kClients = 8;
  constexpr int kRounds = 60;
  std::vector<std::future<int>> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.push_back(std::async(std::launch::async, [this, c] {
      Client client(server_->Port());
      std::mt19937 rng(c);
      int failures = 0;
      for (int i = 0; i < kRounds; ++i) {
        if (!Step(client, rng, i + c)) ++failures;
      }
      return failures;
    }));
  }
  for (auto& f : clients) EXPECT_EQ(f.get(), 0);
}

// Few connections allowed, with silent and half-sent connections coming and
// going: browsers whose kept-alive connections are closed to make room ask
// again on a new one, and every answer they get is the right one.
class CrowdedWebStressTest : public WebStressTest {
 protected:
  void SetUp() override {
    options_.max_connections = 6;
    WebStressTest::SetUp();
  }
};

TEST_F(CrowdedWebStressTest, BrowsersGetThroughWhileWaitingConnectionsMakeRoom) {
  // Each flood connection is held until the server closes it.
  tevra::testing::ConnectionFlood flood(server_->Port(), std::string("GET / HTTP/1.1\r\nHo", 19));
  constexpr int kClients = 4;
  constexpr int kRounds = 30;
  std::vector<std::future<int>> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.push_back(std::async(std::launch::async, [&, c] {
      Client client(server_->Port());
      std::mt19937 rng(200 + c);
      int lost = 0;
      // Browsing goes on until room has been made at least once.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      for (int i = 0;
           i < kRounds || (flood.made_room() == 0 && std::chrono::steady_clock::now() < deadline);
           ++i) {
        int tries = 0;
        while (!Step(client, rng, i + c)) {
          if (++tries == 100) {
            ++lost;
            break;
          }
        }
      }
      return lost;
    }));
  }
  for (auto& f : clients) EXPECT_EQ(f.get(), 0);
  flood.Stop();
  EXPECT_GT(flood.made_room(), 0);
}

TEST_F(WebStressTest, CloseWhileClientsAreBusyEndsEveryConnection) {
  constexpr int kClients = 8;
  // Close comes once every client has had a few answers, so that it meets
  // connections in every state: idle, reading a request, sending a file.
  constexpr int kAnswersBeforeClose = 5;
  std::mutex mu;
  std::condition_variable cv;
  int ready = 0;
  std::atomic<bool> closed{false};

  std::vector<std::future<void>> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.push_back(std::async(std::launch::async, [&, c] {
      Client client(server_->Port());
      std::mt19937 rng(100 + c);
      for (int i = 0;; ++i) {
        bool answered = Step(client, rng, i + c);
        if (i + 1 == kAnswersBeforeClose) {
          std::lock_guard lock(mu);
          ++ready;
          cv.notify_all();
        }
        // After Close, the first failure ends this client: every later
        // request must fail too, since nothing listens any more.
        if (!answered && closed) {
          EXPECT_FALSE(Step(client, rng, i + c));
          return;
        }
      }
    }));
  }
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return ready == kClients; });
  }
  closed = true;
  server_->Close();
  serve_.join();
  for (auto& f : clients) f.get();
}

using test::LivePage;

// Saving files while pages open and close: announcements from the watcher's
// thread meet sockets being accepted, handshaken and torn down on the
// server's threads, beside ordinary requests.
TEST_F(WebStressTest, LivePagesComeAndGoWhileChangesAreAnnounced) {
  std::atomic<bool> stop{false};
  std::thread announcer([&] {
    for (int i = 0; !stop; ++i) {
      hub_.Broadcast(i % 2 ? "css" : "reload");
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  std::vector<std::future<int>> workers;
  for (int w = 0; w < 4; ++w) {
    workers.push_back(std::async(std::launch::async, [this, w] {
      int bad = 0;
      for (int round = 0; round < 25; ++round) {
        LivePage page;
        if (!page.Open(server_->Port())) {
          ++bad;
          continue;
        }
        auto message = page.Read();
        if (!message || (*message != "css" && *message != "reload")) ++bad;
        // Half the pages say goodbye, the others just vanish.
        if ((round + w) % 2 == 0) {
          beast::error_code ignored;
          page.ws.close(websocket::close_code::going_away, ignored);
        }
      }
      return bad;
    }));
  }
  std::future<int> browser = std::async(std::launch::async, [this] {
    Client client(server_->Port());
    std::mt19937 rng(7);
    int failures = 0;
    for (int i = 0; i < 40; ++i) {
      if (!Step(client, rng, i)) ++failures;
    }
    return failures;
  });
  for (auto& w : workers) EXPECT_EQ(w.get(), 0);
  EXPECT_EQ(browser.get(), 0);
  stop = true;
  announcer.join();
  EXPECT_TRUE(test::WaitForPageCount(hub_, 0));
}

// The first Ctrl+C of `serve`: the hub closes its pages and the server
// stops, while announcements are still being made.
TEST_F(WebStressTest, ShutdownWithOpenPagesEndsEachOfThem) {
  constexpr size_t kPages = 16;
  std::vector<std::unique_ptr<LivePage>> pages;
  for (size_t i = 0; i < kPages; ++i) {
    pages.push_back(std::make_unique<LivePage>());
    ASSERT_TRUE(pages.back()->Open(server_->Port()));
  }
  ASSERT_TRUE(test::WaitForPageCount(hub_, kPages));
  std::atomic<bool> stop{false};
  std::thread announcer([&] {
    while (!stop) hub_.Broadcast("reload");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  hub_.CloseAll();
  server_->Close();
  serve_.join();
  stop = true;
  announcer.join();
  for (auto& page : pages) {
    // A page that is not told within seconds would wait forever.
    os::SetReceiveTimeLimit(page->ws.next_layer().native_handle(), std::chrono::seconds(5));
    // Whatever was announced before the close arrives whole; then the socket ends.
    beast::error_code ended;
    while (auto m = page->Read(&ended)) ASSERT_EQ(*m, "reload");
    EXPECT_NE(ended, asio::error::would_block) << "the page was not closed";
    EXPECT_NE(ended, asio::error::try_again) << "the page was not closed";
  }
  EXPECT_EQ(hub_.Count(), 0u);
  LivePage late;
  EXPECT_FALSE(late.Open(server_->Port()));
}

}  // namespace
}  // namespace tevra::web
