/*
 * Serves the live-reload side of the website: LiveReloadScript builds the page script that opens a
 * WebSocket to kLiveReloadPath, and LiveReloadHub takes over upgraded sockets and pushes
 * announcements to them. Accept gives each socket an id and starts a LiveSocket, which joins the
 * hub's map before its handshake and leaves it when its accept or read fails. The hub holds only
 * weak pointers, so each LiveSocket is kept alive by its own pending handlers, while every
 * LiveSocket shares ownership of the hub's Impl. Broadcast and CloseAll take strong references
 * under the mutex, then post Send or Close to each socket's executor, where the socket's queue and
 * state are touched.
 */
#include "web/live_reload.h"

#include <deque>
#include <mutex>
#include <unordered_map>

#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

namespace tevra::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// The script, in two halves around kLiveReloadPath, which goes between
// them into a quoted string as it is.
static_assert(kLiveReloadPath.find_first_of("'\\") == std::string_view::npos);
constexpr std::string_view kScriptHead = R"(<script>
  (function () {
    var delay = 250;
    function restyle() {
      var links = document.querySelectorAll('link[rel~="stylesheet"]');
      for (var i = 0; i < links.length; i++) {
        var url = new URL(links[i].href, location.href);
        url.searchParams.set('tevra-reload', Date.now());
        links[i].href = url.href;
      }
    }
    function connect() {
      var scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
      var socket = new WebSocket(scheme + location.host + ')";
// On a close the page reconnects after `delay`, which then doubles up to 5000 ms: 250, 500, 1000,
// 2000, 4000, 5000, 5000…; a successful open resets it to 250.
constexpr std::string_view kScriptTail = R"(');
      socket.onopen = function () { delay = 250; };
      socket.onmessage = function (event) {
        if (event.data === 'css') restyle();
        else if (event.data === 'reload') location.reload();
      };
      socket.onclose = function () {
        setTimeout(connect, delay);
        delay = Math.min(delay * 2, 5000);
      };
    }
    connect();
  })();
</script>)";

}  // namespace

// The path goes in unescaped; the static_assert above rules out quotes and backslashes that would
// break the string.
std::string LiveReloadScript() {
  std::string script(kScriptHead);
  script += kLiveReloadPath;
  script += kScriptTail;
  return script;
}

class LiveSocket;

// The mutex guards closed, next_id and sockets; a LiveSocket is in the map from Add until Remove
// or CloseAll.
struct LiveReloadHub::Impl {
  std::chrono::steady_clock::duration ping_interval;
  mutable std::mutex mu;
  bool closed = false;
  uint64_t next_id = 0;
  std::unordered_map<uint64_t, std::weak_ptr<LiveSocket>> sockets;  // handshake done

  void Add(uint64_t id, const std::shared_ptr<LiveSocket>& s);
  void Remove(uint64_t id) {
    std::lock_guard lock(mu);
    sockets.erase(id);
  }
};

// One page's socket: a read loop that only notices the close (pages send
// nothing), and a write queue so broadcasts never overlap.
class LiveSocket : public std::enable_shared_from_this<LiveSocket> {
 public:
  LiveSocket(asio::ip::tcp::socket socket, std::shared_ptr<LiveReloadHub::Impl> hub, uint64_t id)
      : ws_(std::move(socket)), hub_(std::move(hub)), id_(id) {}

  void Start(beast::http::request<beast::http::empty_body> upgrade) {
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::seconds(10);
    // Beast pings when half the idle time has passed without traffic, and
    // drops a page that has not answered by the end of it.
    t.idle_timeout = hub_->ping_interval * 2;
    // With ping_interval at 15 s the idle limit is 30 s, so a silent page is pinged after 15 s and
    // dropped at 30 s.
    t.keep_alive_pings = true;
    ws_.set_option(t);
    ws_.write_buffer_bytes(512);
    upgrade_ = std::move(upgrade);
    // Joined before the handshake answer goes out: a page that has seen its
    // socket open gets every announcement made from then on. What comes
    // before the handshake is done waits in the queue.
    hub_->Add(id_, shared_from_this());
    // A failed handshake leaves the hub; on success, messages queued meanwhile are written first,
    // then the read loop starts.
    ws_.async_accept(upgrade_, [self = shared_from_this()](beast::error_code ec) {
      if (ec) {
        self->hub_->Remove(self->id_);
        return;
      }
      self->open_ = true;
      if (!self->queue_.empty()) self->WriteNext();
      self->Read();
    });
  }

  // Posting keeps queue_ on the socket's executor; a queue of size 1 after the push means no write
  // is in flight, so one starts here.
  void Send(std::shared_ptr<const std::string> message) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), message] {
      self->queue_.push_back(message);
      if (self->open_ && self->queue_.size() == 1) self->WriteNext();
    });
  }

  // Closing the socket ends the pending read or accept with an error, whose handler removes the
  // socket from the hub.
  void Close() {
    asio::post(ws_.get_executor(), [self = shared_from_this()] {
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_both,
                                                           ignored);
      beast::get_lowest_layer(self->ws_).socket().close(ignored);
    });
  }

 private:
  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        self->hub_->Remove(self->id_);
        return;
      }
      self->buffer_.clear();
      self->Read();
    });
  }

  // The message stays at the front until its write completes, so Send sees the queue non-empty and
  // does not start a second write.
  void WriteNext() {
    ws_.text(true);
    ws_.async_write(asio::buffer(*queue_.front()),
                    [self = shared_from_this()](beast::error_code ec, size_t) {
                      self->queue_.pop_front();
                      if (ec) {
                        self->queue_.clear();
                        return;
                      }
                      if (!self->queue_.empty()) self->WriteNext();
                    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<LiveReloadHub::Impl> hub_;
  uint64_t id_;
  beast::http::request<beast::http::empty_body> upgrade_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  bool open_ = false;  // the handshake is done: writes may start
};

// Checked under the lock: a socket that arrives after CloseAll has set closed is closed at once
// instead of being left unregistered and open.
void LiveReloadHub::Impl::Add(uint64_t id, const std::shared_ptr<LiveSocket>& s) {
  bool close_now = false;
  {
    std::lock_guard lock(mu);
    if (closed) {
      close_now = true;
    } else {
      sockets[id] = s;
    }
  }
  if (close_now) s->Close();
}

LiveReloadHub::LiveReloadHub(std::chrono::steady_clock::duration ping_interval)
    : impl_(std::make_shared<Impl>()) {
  impl_->ping_interval = ping_interval;
}

LiveReloadHub::~LiveReloadHub() { CloseAll(); }

// Ids come from a counter, so each socket gets its own key in the map.
void LiveReloadHub::Accept(asio::ip::tcp::socket socket,
                           beast::http::request<beast::http::empty_body> upgrade) {
  uint64_t id;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed) {
      beast::error_code ignored;
      socket.close(ignored);
      return;
    }
    id = impl_->next_id++;
  }
  auto s = std::make_shared<LiveSocket>(std::move(socket), impl_, id);
  s->Start(std::move(upgrade));
}

// One string is shared by every socket's queue; sends are posted after the lock is released.
void LiveReloadHub::Broadcast(std::string message) {
  auto shared = std::make_shared<const std::string>(std::move(message));
  std::vector<std::shared_ptr<LiveSocket>> targets;
  {
    std::lock_guard lock(impl_->mu);
    for (auto& [id, weak] : impl_->sockets) {
      if (auto s = weak.lock()) targets.push_back(std::move(s));
    }
  }
  for (auto& s : targets) s->Send(shared);
}

// Once closed is set, Accept and Add refuse any later socket, so no page outlives this call
// unclosed.
void LiveReloadHub::CloseAll() {
  std::vector<std::shared_ptr<LiveSocket>> targets;
  {
    std::lock_guard lock(impl_->mu);
    impl_->closed = true;
    for (auto& [id, weak] : impl_->sockets) {
      if (auto s = weak.lock()) targets.push_back(std::move(s));
    }
    impl_->sockets.clear();
  }
  for (auto& s : targets) s->Close();
}

// Counts registered sockets, whose handshake may still be running.
size_t LiveReloadHub::Count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->sockets.size();
}

}  // namespace tevra::web
