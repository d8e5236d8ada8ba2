// The whole preview on ports the system picks: both servers answer, and
// everything that names a port names the bound one.
#include "preview/preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/test_support.h"
#include "mockapi/test_support.h"

namespace tevra::preview {
namespace {

using mockapi::testing::Request;
using mockapi::testing::SyncStream;

class PreviewTest : public ::testing::Test {
 protected:
  PreviewTest() { site_.Write("index.html", "<html><head></head><body>home</body></html>"); }

  Options PreviewOptions() {
    return {.host = "127.0.0.1",
            .website_port = 0,
            .mock_port = 0,
            .machine_addresses = {},
            .root = site_.path(),
            .storage_path = work_.Join(".tevra_dev_storage.json"),
            .env = {},
            .allowed_origins = {"http://localhost:5173"},
            .out = &console_};
  }

  tevra::testing::TempDir site_, work_;
  SyncStream console_;
};

// Holds a port of 127.0.0.1 so that a server cannot listen on it.
class TakenPort {
 public:
  TakenPort() {
    acceptor_.open(boost::asio::ip::tcp::v4());
    acceptor_.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
  }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::acceptor acceptor_{ioc_};
};

TEST_F(PreviewTest, PortZeroServesBothAndNamesTheBoundPorts) {
  Preview preview(PreviewOptions());
  ASSERT_TRUE(preview.Start().ok());
  const int website = preview.WebsitePort(), mock = preview.MockPort();
  ASSERT_NE(website, 0);
  ASSERT_NE(mock, 0);
  std::thread serving([&] { preview.Serve(); });

  auto page = Request(website, "GET", "/", "", "Connection: close\r\n");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("apiUrl: 'http://127.0.0.1:" + std::to_string(mock) + "/api/v1'"),
            std::string::npos)
      << page.body;
  auto login = Request(website, "GET", "/auth/login", "", "Connection: close\r\n");
  EXPECT_EQ(login.status, 302);
  EXPECT_NE(login.head.find("Location: http://127.0.0.1:" + std::to_string(website) + "/\r\n"),
            std::string::npos)
      << login.head;

  // The mock takes calls from the preview's own pages, whatever port the
  // system gave them, and from --allow-origin; not from others.
  const std::string data = "/api/v1/websites/x/tables/t/data";
  struct Case {
    std::string origin;
    int status;
  };
  for (const Case& c : std::vector<Case>{{"http://127.0.0.1:" + std::to_string(website), 200},
                                         {"http://localhost:" + std::to_string(website), 200},
                                         {"http://localhost:5173", 200},
                                         {"http://127.0.0.1:1", 403}}) {
    SCOPED_TRACE(c.origin);
    EXPECT_EQ(Request(mock, "GET", data, "", "Origin: " + c.origin + "\r\n").status, c.status);
  }

  // A value stored just before the stop is in the storage file once Serve
  // has returned.
  EXPECT_EQ(Request(mock, "POST", data + "/k", R"({"value":"kept"})",
                    "Content-Type: application/json\r\n")
                .status,
            201);
  preview.Close();
  serving.join();
  std::ifstream storage(work_.Join(".tevra_dev_storage.json"));
  std::string saved((std::istreambuf_iterator<char>(storage)), std::istreambuf_iterator<char>());
  EXPECT_NE(saved.find("\"kept\""), std::string::npos) << saved;
}

// A page opened from another device at one of the machine's addresses
// calls the mock at that address, and the mock takes it as the preview's
// own. Reached here through 127.0.0.1 with the Host a phone would send.
TEST_F(PreviewTest, AWildcardBindServesPagesAtTheMachinesAddresses) {
  for (const char* host : {"0.0.0.0", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    Options options = PreviewOptions();
    options.host = host;
    options.machine_addresses = {"127.0.0.1", "192.168.77.1"};
    Preview preview(options);
    ASSERT_TRUE(preview.Start().ok());
    const std::string website = std::to_string(preview.WebsitePort());
    const std::string mock = std::to_string(preview.MockPort());
    std::thread serving([&] { preview.Serve(); });
    const bool wildcard = std::string(host) == "0.0.0.0";

    auto page = mockapi::testing::Parse(mockapi::testing::Exchange(
        preview.WebsitePort(),
        "GET / HTTP/1.1\r\nHost: 192.168.77.1:" + website + "\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(page.status, 200);
    const std::string api_url = wildcard ? "http://192.168.77.1:" + mock + "/api/v1"
                                         : "http://127.0.0.1:" + mock + "/api/v1";
    EXPECT_NE(page.body.find("apiUrl: '" + api_url + "'"), std::string::npos) << page.body;

    auto call = [&](const std::string& origin) {
      return mockapi::testing::Parse(
                 mockapi::testing::Exchange(preview.MockPort(),
                                            "GET /api/v1/websites/x/tables/t/data HTTP/1.1\r\n"
                                            "Host: 192.168.77.1:" +
                                                mock + "\r\nOrigin: " + origin + "\r\n\r\n"))
          .status;
    };
    EXPECT_EQ(call("http://192.168.77.1:" + website), wildcard ? 200 : 403);
    EXPECT_EQ(call("http://192.168.77.2:" + website), 403);  // not this machine
    EXPECT_EQ(call("http://127.0.0.1:" + website), 200);
    preview.Close();
    serving.join();
  }
}

TEST_F(PreviewTest, APortInUseFailsStartAndSaysWhichServer) {
  TakenPort taken;
  const std::string in_use =
      "listen tcp 127.0.0.1:" + std::to_string(taken.port()) + ": bind: address already in use";
  {
    Options options = PreviewOptions();
    options.mock_port = taken.port();
    Preview preview(options);
    Status s = preview.Start();
    EXPECT_EQ(s.message(), "failed to start API server: " + in_use);
    EXPECT_EQ(preview.MockPort(), 0);
    EXPECT_EQ(preview.WebsitePort(), 0);
  }
  {
    Options options = PreviewOptions();
    options.website_port = taken.port();
    Preview preview(options);
    Status s = preview.Start();
    EXPECT_EQ(s.message(), in_use);
    EXPECT_NE(preview.MockPort(), 0);  // the mock listened first
    preview.Serve();                   // nothing to serve: returns at once
  }
}

// A root that cannot be opened stops the preview before anything is built:
// no server listens and the mock prints nothing.
TEST_F(PreviewTest, ARootThatCannotBeOpenedFailsStartFirst) {
  Options options = PreviewOptions();
  options.root = site_.Join("gone");
  options.env = {{"PLEX_URL", "http://plex.invalid"}};
  Preview preview(options);
  Status s = preview.Start();
  EXPECT_EQ(s.message(), "open " + options.root + ": no such file or directory");
  EXPECT_EQ(preview.MockPort(), 0);
  EXPECT_EQ(preview.WebsitePort(), 0);
  EXPECT_EQ(console_.str(), "");
  preview.Serve();  // nothing to serve: returns at once
}

TEST_F(PreviewTest, CloseBeforeServeMakesServeReturnAtOnce) {
  Preview preview(PreviewOptions());
  ASSERT_TRUE(preview.Start().ok());
  ASSERT_TRUE(preview.Watch().ok());
  preview.Close();
  preview.Serve();
  preview.Close();  // idempotent
}

}  // namespace
}  // namespace tevra::preview
