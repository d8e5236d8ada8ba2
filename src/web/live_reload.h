// Live reload for `tevra serve --watch`: the script added to injected pages
// and the hub of the WebSocket connections those pages open on the
// website's own host and port.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

namespace tevra::web {

// The path pages connect to. Without --watch it is an ordinary path.
inline constexpr std::string_view kLiveReloadPath = "/__tevra/live";

// The <script> element that follows the injected settings script on every
// injected page under --watch. It connects to kLiveReloadPath on the page's
// own host and port; on "reload" it reloads the page, on "css" it re-fetches
// every stylesheet link with a cache-busting query, and when the preview
// goes away it reconnects with growing pauses (capped at a few seconds).
std::string LiveReloadScript();

// Owns the open live-reload sockets. Every socket gets a ping every
// `ping_interval` (pages that stop answering are dropped after twice that);
// messages go to every open socket in the order broadcast.
class LiveReloadHub {
 public:
  explicit LiveReloadHub(
      std::chrono::steady_clock::duration ping_interval = std::chrono::seconds(20));
  ~LiveReloadHub();
  LiveReloadHub(const LiveReloadHub&) = delete;
  LiveReloadHub& operator=(const LiveReloadHub&) = delete;

  // Completes the WebSocket handshake of `upgrade` (already checked by the
  // caller: path, Host, Origin) on `socket` and keeps the socket until the
  // page closes it or CloseAll runs. The socket's executor runs its work.
  // The socket joins the broadcasts before its handshake answer is sent, so
  // a page that has seen the socket open misses no later announcement.
  void Accept(boost::asio::ip::tcp::socket socket,
              boost::beast::http::request<boost::beast::http::empty_body> upgrade);

  // Sends `message` as one text frame to every open socket. Thread-safe.
  void Broadcast(std::string message);

  // Closes every socket at once, without waiting for the pages; later
  // Accepts close their socket straight away. Thread-safe, idempotent.
  void CloseAll();

  // Sockets held: in their handshake or open, not yet closed.
  size_t Count() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tevra::web
