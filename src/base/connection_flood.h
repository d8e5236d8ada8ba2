// A test helper for the servers' stress tests: threads that keep opening
// connections to a port and holding them without a request (the first
// thread sends the start of one and stops), each until the server closes
// it. Header-only so that every subsystem's tests can use it without
// linking anything more.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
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
      if (ec) continue;
      // Held until the server closes it (or sends something), looking at
      // the stop flag every 20 ms.
      bool readable = false;
      s.async_wait(boost::asio::ip::tcp::socket::wait_read,
                   [&readable](boost::system::error_code) { readable = true; });
      while (!readable && !stop_) {
        io.restart();
        io.run_for(std::chrono::milliseconds(20));
      }
      if (!readable) {
        s.close(ec);
        io.restart();
        io.run();  // the cancelled wait
        continue;
      }
      char c;
      if (s.read_some(boost::asio::buffer(&c, 1), ec) == 0 || ec) ++made_room_;
    }
  }

  const std::string partial_;
  std::atomic<bool> stop_{false};
  std::atomic<int> made_room_{0};
  std::vector<std::thread> threads_;
};

}  // namespace tevra::testing
