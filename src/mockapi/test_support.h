// Helpers shared by the mock API's tests: a raw socket client, a console
// stream that server threads may write while a test reads it, an upstream
// stand-in for the external-service proxy, and the fixture of a running
// mock server.
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/test_support.h"
#include "base/text.h"
#include "mockapi/server.h"
#include "net/local_origin.h"

namespace tevra::mockapi::testing {

// Connects to 127.0.0.1:port, sends data, optionally shuts the sending side,
// and returns everything the server sends until it closes.
inline std::string Exchange(int port, const std::string& data, bool shut_write = true) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  boost::system::error_code ec;
  s.connect({asio::ip::address_v4::loopback(), static_cast<uint16_t>(port)}, ec);
  if (ec) return "<connect failed>";
  asio::write(s, asio::buffer(data), ec);
  if (shut_write) s.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  // Everything until the server closes, or what came within 20 seconds.
  std::string out;
  asio::async_read(s, asio::dynamic_buffer(out), [](boost::system::error_code, size_t) {});
  io.run_for(std::chrono::seconds(20));
  return out;
}

struct Response {
  int status = 0;
  std::string head;  // status line and header lines
  std::string body;
};

inline Response Parse(const std::string& raw) {
  Response r;
  size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  r.head = raw.substr(0, end + 2);
  r.body = raw.substr(end + 4);
  if (raw.size() > 12) r.status = std::atoi(raw.substr(9, 3).c_str());
  return r;
}

inline Response Request(int port, const std::string& method, const std::string& target,
                        const std::string& body = "", const std::string& extra_headers = "") {
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers;
  if (!body.empty()) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return Parse(Exchange(port, req + "\r\n" + body));
}

// A std::ostream whose content can be read while other threads write to it.
class SyncStream : public std::ostream {
 public:
  SyncStream() : std::ostream(&buf_) {}
  std::string str() {
    std::lock_guard lock(buf_.mu);
    return buf_.text;
  }

 private:
  struct Buf : std::streambuf {
    std::mutex mu;
    std::string text;
    int overflow(int c) override {
      if (c != EOF) {
        std::lock_guard lock(mu);
        text += static_cast<char>(c);
      }
      return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      std::lock_guard lock(mu);
      text.append(s, static_cast<size_t>(n));
      return n;
    }
  } buf_;
};

// A plain HTTP/1.1 server on 127.0.0.1 that records each request and answers
// with what the handler returns (one request per connection).
class Upstream {
 public:
  struct Seen {
    std::string method, target, body;
    std::map<std::string, std::string> headers;  // lower-case names
  };
  struct Reply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  using Handler = std::function<Reply(const Seen&)>;

  explicit Upstream(Handler handler)
      : handler_(std::move(handler)),
        acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Upstream() {
    stop_ = true;
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port()); }
  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  void Run() {
    using boost::asio::ip::tcp;
    while (!stop_) {
      boost::system::error_code ec;
      tcp::socket s(io_);
      acceptor_.accept(s, ec);
      if (ec || stop_) continue;
      std::string data;
      char buf[4096];
      size_t header_end;
      while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
        size_t n = s.read_some(boost::asio::buffer(buf), ec);
        if (ec) break;
        data.append(buf, n);
      }
      if (header_end == std::string::npos) continue;
      Seen seen;
      std::istringstream head(data.substr(0, header_end));
      std::string line;
      std::getline(head, line);
      std::istringstream first(line);
      first >> seen.method >> seen.target;
      while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        seen.headers[AsciiLower(line.substr(0, colon))] = value;
      }
      size_t length = 0;
      if (auto it = seen.headers.find("content-length"); it != seen.headers.end()) {
        length = std::stoul(it->second);
      }
      seen.body = data.substr(header_end + 4);
      while (seen.body.size() < length) {
        size_t n = s.read_some(boost::asio::buffer(buf), ec);
        if (ec) break;
        seen.body.append(buf, n);
      }
      {
        std::lock_guard lock(mu_);
        seen_.push_back(seen);
      }
      Reply reply = handler_(seen);
      std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n";
      for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
      out += "Content-Length: " + std::to_string(reply.body.size()) +
             "\r\nConnection: close\r\n\r\n" + reply.body;
      boost::asio::write(s, boost::asio::buffer(out), ec);
    }
  }

  Handler handler_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<Seen> seen_;
  std::thread thread_;
};

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::filesystem::path& p, const std::string& content) {
  std::ofstream(p, std::ios::binary) << content;
}

// A mock server on 127.0.0.1 at an ephemeral port, with its storage file in
// a fresh folder and its console in console_.
class MockServerTest : public ::testing::Test {
 protected:
  void TearDown() override { StopServer(); }

  std::filesystem::path storage() const { return dir_ / ".tevra_dev_storage.json"; }

  Options MakeOptions() {
    Options o;
    o.storage_path = storage().string();
    o.out = &console_;
    o.client_timeout = std::chrono::milliseconds(500);
    o.allowed_origins = PreviewOrigins("localhost", {8080, kMockPort});
    o.allowed_origins.push_back("http://tools.lan:9000");
    return o;
  }

  // A server listening on 127.0.0.1 at an ephemeral port, serving in the
  // background.
  void StartServer(files::EnvMap env = {}) { StartServer(std::move(env), MakeOptions()); }
  void StartServer(files::EnvMap env, const Options& options) {
    server_ = Server::New(std::move(env), options);
    ASSERT_TRUE(server_->Listen("127.0.0.1", 0).ok());
    port_ = server_->Port();
    serve_thread_ = std::thread([this] { server_->Serve(); });
  }
  void StopServer() {
    if (!server_) return;
    server_->Close();
    if (serve_thread_.joinable()) serve_thread_.join();
    server_.reset();
  }

  Server::Answer Route(const std::string& method, const std::string& target,
                       const std::string& body = "") {
    return server_->routeRequest(method, target, {}, body);
  }

  tevra::testing::TempDir tmp_;
  std::filesystem::path dir_ = tmp_.path();
  SyncStream console_;
  std::unique_ptr<Server> server_;
  std::thread serve_thread_;
  int port_ = 0;
};

}  // namespace tevra::mockapi::testing
