// Test helpers shared by the website server's tests: a page's end of the
// live-reload socket, and a bounded wait for the number of pages the hub
// holds.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "web/live_reload.h"

namespace tevra::web::test {

// A page's live-reload socket on 127.0.0.1, synchronous.
struct LivePage {
  boost::asio::io_context ioc;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws{ioc};

  // Connects and completes the handshake; false when either failed.
  bool Open(int port) {
    boost::beast::error_code ec;
    ws.next_layer().connect(
        {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    if (!ec) ws.handshake("127.0.0.1:" + std::to_string(port), std::string(kLiveReloadPath), ec);
    return !ec;
  }
  // The next message, or nullopt once the socket has ended (`ended` says how).
  std::optional<std::string> Read(boost::beast::error_code* ended = nullptr) {
    boost::beast::flat_buffer b;
    boost::beast::error_code ec;
    ws.read(b, ec);
    if (ended) *ended = ec;
    if (ec) return std::nullopt;
    return boost::beast::buffers_to_string(b.data());
  }
};

// Waits until the hub holds `n` pages, at most `limit`; whether it does.
inline bool WaitForPageCount(const LiveReloadHub& hub, size_t n,
                             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (hub.Count() != n && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return hub.Count() == n;
}

}  // namespace tevra::web::test
