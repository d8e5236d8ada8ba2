// One connection of the website server: reads a request, answers it, and
// repeats while the client keeps the connection alive.
#include <algorithm>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "net/local_origin.h"
#include "os/socket.h"
#include "web/http_server_internal.h"
#include "web/url_path.h"

namespace tevra::web {

namespace {

// File slices at least this long go out straight from the file
// (os::SendFileRange); shorter ones are read into the buffer that carries
// the header, which saves system calls.
constexpr uint64_t kSendfileThreshold = 64 * 1024;
// Buffered output is written once it grows past this.
constexpr size_t kFlushSize = 256 * 1024;
constexpr uint32_t kMaxRequestHeader = 64 * 1024;
// A connection's read buffer is given back when it grew past this.
constexpr size_t kKeptBufferSize = 16 * 1024;

// One connection: reads a request, answers it, and repeats while the client
// keeps the connection alive. Everything runs on the socket's context,
// which one thread runs. One timer bounds every wait: for a request's
// header, between requests, and for the client to take the answer.
class Session : public std::enable_shared_from_this<Session>, public ConnectionRoster::Member {
 public:
  Session(tcp::socket socket, std::shared_ptr<HttpServer::Impl> server)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        server_(std::move(server)),
        options_(server_->options) {}
  ~Session() { server_->roster.Remove(this); }

  void Start() {
    // Reads and writes are tried at once and waited for only when the
    // socket is not ready, which saves a round through the reactor.
    beast::error_code ec;
    socket_.non_blocking(true, ec);
    if (ec) return Shutdown();
    AwaitRequest(options_.header_timeout);
  }
  tcp::socket::executor_type executor() { return socket_.get_executor(); }
  // Closing to make room for another client, or at Close.
  void CloseSoon() override {
    asio::post(executor(), [self = shared_from_this()] { self->Shutdown(); });
  }

  void Shutdown() {
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    StopTimer();
  }

 private:
  // Closes the connection when `limit` passes before the next Arm. A busy
  // connection moves its deadline several times per request, and setting
  // the timer costs system calls: it is set again only when the deadline
  // comes earlier than the one it waits for, and a timer that fires before
  // the deadline then in force waits again.
  void Arm(std::chrono::milliseconds limit) {
    deadline_ = std::chrono::steady_clock::now() + limit;
    if (timer_waiting_ && timer_.expiry() <= deadline_) return;
    WaitForDeadline();
  }

  void WaitForDeadline() {
    timer_waiting_ = true;
    timer_.expires_at(deadline_);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      // Cancelled: replaced by an earlier deadline, or the connection ended.
      if (ec) return;
      if (std::chrono::steady_clock::now() < self->deadline_) return self->WaitForDeadline();
      self->Shutdown();
    });
  }

  void StopTimer() {
    timer_waiting_ = false;
    timer_.cancel();
  }

  // Waits for a request's first byte, `limit` at most: on a fresh
  // connection the header's limit, between requests the idle limit. This is
  // the one place that limits how long a connection may sit idle; a
  // connection taken over for a long-lived exchange (a live reload
  // WebSocket) leaves the request loop and must set its own limit instead
  // of coming back here.
  void AwaitRequest(std::chrono::milliseconds limit) {
    if (buffer_.size() > 0) {
      // Pipelined: the next request waits its turn behind the other
      // connections' work (and the stack does not grow with each one).
      return asio::post(socket_.get_executor(),
                        [self = shared_from_this()] { self->ReadHeader(); });
    }
    if (buffer_.capacity() > kKeptBufferSize) buffer_.shrink_to_fit();
    Arm(limit);
    MarkWaiting(answered_);
    // Reading (rather than waiting for the socket to become readable) lets
    // the reactor take the request in the same step that wakes it.
    socket_.async_read_some(buffer_.prepare(beast::read_size(buffer_, kMaxRequestHeader)),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              if (ec) return self->Shutdown();
                              self->buffer_.commit(n);
                              self->ReadHeader();
                            });
  }

  void ReadHeader() {
    parser_.emplace();
    // A Content-Length above this fails the header; a chunked body is
    // counted as it is drained.
    parser_->body_limit(options_.max_request_body);
    parser_->header_limit(kMaxRequestHeader);
    Arm(options_.header_timeout);
    // The header has usually arrived whole: parse it at once, and wait
    // only when more is to come (the socket does not block).
    beast::error_code ec;
    http::read_header(socket_, buffer_, *parser_, ec);
    if (ec != asio::error::would_block) return OnHeader(ec);
    http::async_read_header(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
  }

  // A request that cannot be parsed (or whose body is too long) gets a
  // plain 400; a closed or reset connection gets nothing.
  void FailRead(beast::error_code ec) {
    if (ec.category() == beast::http::make_error_code(http::error::bad_target).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message) {
      res_ = ErrorResponse(http::status::bad_request, "400 Bad Request");
      keep_alive_ = false;
      head_only_ = false;
      return StartResponse(false);
    }
    Shutdown();
  }

  void OnHeader(beast::error_code ec) {
    // Until its header is complete a request may be closed to make room;
    // from here it is under way.
    if (!MarkBusy()) return Shutdown();
    if (ec) return FailRead(ec);
    if (parser_->is_done()) {
      Request req = parser_->release();
      parser_.reset();
      if (IsLiveReloadUpgrade(req)) return TakeOverForLiveReload(std::move(req));
      return Answer(req);
    }
    // The website's handlers take no body: read it and throw it away, so
    // that a large or endless upload costs no memory.
    drain_.emplace(std::move(*parser_));
    parser_.reset();
    DrainBody();
  }

  void DrainBody() {
    thread_local char discarded[16 * 1024];
    drain_->get().body().data = discarded;
    drain_->get().body().size = sizeof discarded;
    // Each piece of the body must come within the header's time limit.
    Arm(options_.header_timeout);
    http::async_read_some(socket_, buffer_, *drain_,
                          [self = shared_from_this()](beast::error_code ec, size_t) {
                            if (ec == http::error::need_buffer) ec = {};
                            if (ec) return self->FailRead(ec);
                            if (!self->drain_->is_done()) return self->DrainBody();
                            Request req(std::move(self->drain_->release().base()));
                            self->drain_.reset();
                            self->Answer(req);
                          });
  }

  bool IsLiveReloadUpgrade(const Request& req) const {
    if (!options_.live_reload || !beast::websocket::is_upgrade(req)) return false;
    auto target = ParseTarget(req.target());
    return target && target->path == kLiveReloadPath;
  }

  // The page's live-reload socket leaves the request loop for the hub; the
  // Host check and the Origin check answer a refusal as any request's.
  void TakeOverForLiveReload(Request req) {
    std::optional<Response> refusal = CheckRequest(req, server_->bound_host);
    auto origin = req.find(http::field::origin);
    if (!refusal && origin != req.end() &&
        !(options_.live_origin_allowed && options_.live_origin_allowed(origin->value()))) {
      refusal = ErrorResponse(http::status::forbidden, "403 Forbidden");
    }
    if (refusal) {
      res_ = std::move(*refusal);
      keep_alive_ = false;
      head_only_ = false;
      return StartResponse(req.version() == 10);
    }
    StopTimer();
    beast::error_code ec;
    socket_.non_blocking(false, ec);
    options_.live_reload->Accept(std::move(socket_),
                                 http::request<http::empty_body>(std::move(req.base())));
  }

  void Answer(const Request& req) {
    try {
      res_ = server_->Dispatch(req);
    } catch (const std::exception&) {
      res_ = ErrorResponse(http::status::internal_server_error, "500 Internal Server Error");
    }
    keep_alive_ = req.keep_alive();
    head_only_ = req.method() == http::verb::head;
    StartResponse(req.version() == 10);
  }

  void StartResponse(bool http10) {
    out_ = SerializeHead(res_, keep_alive_, http10);
    next_part_ = 0;
    part_sent_ = 0;
    // The client must keep taking the answer; each step of progress sets
    // the limit again.
    Arm(options_.idle_timeout);
    WriteNext();
  }

  void WriteNext() {
    while (!head_only_ && next_part_ < res_.body.size()) {
      const BodyPart& part = res_.body[next_part_];
      if (part.file && part.length >= kSendfileThreshold) {
        if (!out_.empty()) {
          // Where the system allows, the header is held back so that it
          // leaves in one segment with the file's first bytes.
          auto n = os::SendHeadBeforeFile(socket_.native_handle(), out_);
          if (n.ok()) out_.erase(0, *n);
          if (!out_.empty()) return Flush();
        }
        return SendFile();
      }
      if (part.file) {
        auto slice = ReadFileSlice(part.file->fd(), part.offset, part.length);
        // The length is already promised in the header; a file that
        // shrank or failed can only end the connection.
        if (!slice.ok() || slice->size() != part.length) return Shutdown();
        out_ += *slice;
      } else {
        out_ += part.text;
      }
      ++next_part_;
      if (out_.size() >= kFlushSize) return Flush();
    }
    if (!out_.empty()) return Flush();
    Finish();
  }

  void Flush() {
    // A small answer fits the socket's buffer: send it now, and wait for
    // the socket only with what is left.
    beast::error_code ec;
    size_t sent = socket_.write_some(asio::buffer(out_), ec);
    if (ec && ec != asio::error::would_block) return Shutdown();
    out_.erase(0, sent);
    if (out_.empty()) {
      Arm(options_.idle_timeout);
      return WriteNext();
    }
    asio::async_write(socket_, asio::buffer(out_),
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                        if (ec) return self->Shutdown();
                        self->out_.clear();
                        self->Arm(self->options_.idle_timeout);
                        self->WriteNext();
                      });
  }

  void SendFile() {
    // The socket does not block (Start): sending stops where the socket's
    // buffer is full.
    const BodyPart& part = res_.body[next_part_];
    auto sent = os::SendFileRange(socket_.native_handle(), part.file->fd(),
                                  part.offset + part_sent_, part.length - part_sent_);
    // An error, or the file got shorter than the promised length.
    if (!sent.ok()) return Shutdown();
    part_sent_ += *sent;
    if (part_sent_ < part.length) {
      socket_.async_wait(tcp::socket::wait_write,
                         [self = shared_from_this()](beast::error_code wait_ec) {
                           if (wait_ec) return self->Shutdown();
                           self->Arm(self->options_.idle_timeout);
                           self->SendFile();
                         });
      return;
    }
    ++next_part_;
    part_sent_ = 0;
    WriteNext();
  }

  void Finish() {
    res_ = Response();
    if (!keep_alive_) {
      beast::error_code ec;
      socket_.shutdown(tcp::socket::shutdown_send, ec);
      StopTimer();
      return;
    }
    answered_ = true;
    AwaitRequest(options_.idle_timeout);
  }

  tcp::socket socket_;
  bool answered_ = false;  // a request was answered: a kept-alive client
  asio::steady_timer timer_;
  std::chrono::steady_clock::time_point deadline_;
  bool timer_waiting_ = false;
  std::shared_ptr<HttpServer::Impl> server_;
  const ServerOptions& options_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::request_parser<http::buffer_body>> drain_;
  Response res_;
  bool keep_alive_ = false;
  bool head_only_ = false;
  std::string out_;
  size_t next_part_ = 0;
  uint64_t part_sent_ = 0;
};

}  // namespace

void StartSession(tcp::socket socket, std::shared_ptr<HttpServer::Impl> server) {
  auto session = std::make_shared<Session>(std::move(socket), server);
  // Counted now, so that the next accept sees it; after Close, it is
  // closed at once.
  bool open = server->roster.Add(session);
  // The session runs on the context its socket belongs to.
  asio::dispatch(session->executor(), [session, open] {
    if (open) {
      session->Start();
    } else {
      session->Shutdown();
    }
  });
}

}  // namespace tevra::web
