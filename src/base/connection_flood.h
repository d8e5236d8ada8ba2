// A test helper for the servers' stress tests: threads that keep opening
// connections to a port and holding them without a request (the first
// thread sends the start of one and stops), each until the server closes
// it. Header-only so that every subsystem's tests can use it without
// linking anything more.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

namespace tevra::testing {

class ConnectionFlood {
 public:
  ConnectionFlood(int port, std::string partial_request, int threads = 3)
      : partial_(std::move(partial_request)) {
    for (int f = 0; f < threads; ++f) {
      threads_.emplace_back([this, port, f] { Run(port, f == 0); });
    }
  }
  ~ConnectionFlood() { Stop(); }
  ConnectionFlood(const ConnectionFlood&) = delete;
  ConnectionFlood& operator=(const ConnectionFlood&) = delete;

  void Stop() {
    stop_ = true;
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  // How many held connections the server closed to make room.
  int made_room() const { return made_room_; }

 private:
  void Run(int port, bool send_partial) {
    boost::asio::io_context io;
    while (!stop_) {
      boost::asio::ip::tcp::socket s(io);
      boost::system::error_code ec;
      s.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)}, ec);
      if (send_partial && !ec) boost::asio::write(s, boost::asio::buffer(partial_), ec);
      pollfd p{s.native_handle(), POLLIN, 0};
      while (!ec && !stop_) {
        if (::poll(&p, 1, 20) <= 0) continue;
        char c;
        if (::recv(p.fd, &c, 1, 0) <= 0) ++made_room_;
        break;
      }
    }
  }

  const std::string partial_;
  std::atomic<bool> stop_{false};
  std::atomic<int> made_room_{0};
  std::vector<std::thread> threads_;
};

}  // namespace tevra::testing
