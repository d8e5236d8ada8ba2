// The mock server's connection side: listener, accept loop and the framing
// of one request per connection.
//
// Connections are Asio coroutines on a small pool of I/O threads, one strand
// per connection: with one request per connection, spawning a thread each
// time measured about four times slower than a coroutine. Work that blocks
// (external-service calls) runs on a separate thread pool so that it never
// holds up other connections; storage saves run on the saver thread.
#include <boost/asio.hpp>
#include <future>

#include "base/listen.h"
#include "base/local_origin.h"
#include "base/text.h"
#include "mockapi/server_internal.h"

namespace tevra::mockapi {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Bounds on what one request may hold. Beyond them the client gets an error
// answer and the connection is closed.
constexpr size_t kMaxRequestLine = 8 * 1024;
constexpr size_t kMaxHeaderBlock = 64 * 1024;
constexpr int64_t kMaxBody = 16 * 1024 * 1024;
constexpr size_t kReadChunk = 4096;
constexpr size_t kBodyChunk = 64 * 1024;
// After refusing a request, what is still arriving is read and dropped for a
// while, so that closing does not reset the connection before the client has
// read the answer.
constexpr size_t kMaxDrain = 1 << 20;
constexpr auto kMaxDrainTime = std::chrono::seconds(2);
constexpr int kProxyThreads = 16;

std::string FormatAnswer(int status, const std::string& body) {
  std::string out;
  out.reserve(300 + body.size());
  out += "HTTP/1.1 ";
  out += std::to_string(status);
  out +=
      " OK\r\n"
      "Content-Type: application/json\r\n"
      "Access-Control-Allow-Origin: *\r\n"
      "Access-Control-Allow-Methods: GET, POST, PUT, DELETE, OPTIONS\r\n"
      "Access-Control-Allow-Headers: Content-Type, Authorization, X-Requested-With\r\n"
      "Content-Length: ";
  out += std::to_string(body.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

// Length of the Unicode white-space character at s[i], or 0.
size_t SpaceLength(std::string_view s, size_t i) {
  auto at = [&](size_t k) -> unsigned char { return k < s.size() ? s[k] : 0; };
  unsigned char c = at(i);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && (at(i + 1) == 0x85 || at(i + 1) == 0xA0)) return 2;
  if (c == 0xE1 && at(i + 1) == 0x9A && at(i + 2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && at(i + 1) == 0x80) {
    unsigned char d = at(i + 2);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
  }
  if (c == 0xE2 && at(i + 1) == 0x81 && at(i + 2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && at(i + 1) == 0x80 && at(i + 2) == 0x80) return 3;  // U+3000
  return 0;
}

// The line split at runs of white space.
std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  std::string current;
  for (size_t i = 0; i < line.size();) {
    if (size_t n = SpaceLength(line, i); n > 0) {
      if (!current.empty()) fields.push_back(std::move(current));
      current.clear();
      i += n;
    } else {
      current += line[i++];
    }
  }
  if (!current.empty()) fields.push_back(std::move(current));
  return fields;
}

// A decimal integer with an optional sign, nothing around it, within 64 bits.
std::optional<int64_t> ParseLength(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (n > (limit - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return negative ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
}

enum class LineRead { kLine, kFailed, kTooLong };

// One accepted connection: its socket, its read buffer and a deadline that
// cancels the socket's operations when the client takes too long.
struct Conn : std::enable_shared_from_this<Conn> {
  tcp::socket socket;
  asio::steady_timer timer;
  bool timed_out = false;
  unsigned generation = 0;
  std::string buf;
  size_t pos = 0;      // start of the unread part of buf
  size_t scanned = 0;  // buf[pos, scanned) holds no line feed

  explicit Conn(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}

  void arm(std::chrono::milliseconds limit) {
    timed_out = false;
    timer.expires_after(limit);
    // The handler may run after this connection is gone or the deadline was
    // moved: it holds a weak reference and a generation number.
    timer.async_wait([weak = weak_from_this(), gen = ++generation](error_code ec) {
      auto self = weak.lock();
      if (!self || ec || gen != self->generation) return;
      self->timed_out = true;
      error_code ignored;
      self->socket.cancel(ignored);
    });
  }

  void disarm() {
    ++generation;
    timer.cancel();
  }

  // Reads what the client sent next into buf; false at the end of the stream,
  // on an error or after the deadline.
  asio::awaitable<bool> fill() {
    if (timed_out) co_return false;
    size_t old = buf.size();
    buf.resize(old + kReadChunk);
    error_code ec;
    size_t n = co_await socket.async_read_some(asio::buffer(buf.data() + old, kReadChunk),
                                               asio::redirect_error(asio::use_awaitable, ec));
    buf.resize(old + n);
    co_return n > 0;
  }

  // A line up to and including its line feed, at most max bytes long.
  asio::awaitable<LineRead> readLine(size_t max, std::string* line) {
    for (;;) {
      size_t nl = buf.find('\n', scanned);
      if (nl != std::string::npos) {
        if (nl + 1 - pos > max) co_return LineRead::kTooLong;
        line->assign(buf, pos, nl + 1 - pos);
        pos = scanned = nl + 1;
        co_return LineRead::kLine;
      }
      scanned = buf.size();
      if (buf.size() - pos > max) co_return LineRead::kTooLong;
      if (!co_await fill()) co_return LineRead::kFailed;
    }
  }

  // Up to length body bytes, buffered ones first. Memory grows with the
  // bytes that arrive, not with the declared length. False when the client
  // stopped early.
  asio::awaitable<bool> readBody(size_t length, std::string* body) {
    size_t take = std::min(buf.size() - pos, length);
    body->assign(buf, pos, take);
    pos += take;
    while (body->size() < length) {
      if (timed_out) co_return false;
      size_t old = body->size();
      size_t chunk = std::min(length - old, kBodyChunk);
      body->resize(old + chunk);
      error_code ec;
      size_t n = co_await socket.async_read_some(asio::buffer(body->data() + old, chunk),
                                                 asio::redirect_error(asio::use_awaitable, ec));
      body->resize(old + n);
      if (n == 0) co_return false;
    }
    co_return true;
  }

  asio::awaitable<void> answer(int status, const std::string& body,
                               std::chrono::milliseconds limit) {
    std::string out = FormatAnswer(status, body);
    arm(limit);
    error_code ec;
    co_await asio::async_write(socket, asio::buffer(out),
                               asio::redirect_error(asio::use_awaitable, ec));
    disarm();
  }

  // Answers a request that exceeds a bound, then drops what the client is
  // still sending before the connection is closed.
  asio::awaitable<void> refuse(int status, std::string_view message,
                               std::chrono::milliseconds limit) {
    co_await answer(status, jsonErr(message), limit);
    error_code ec;
    socket.shutdown(tcp::socket::shutdown_send, ec);
    arm(std::min<std::chrono::milliseconds>(limit, kMaxDrainTime));
    std::array<char, kReadChunk> scratch;
    for (size_t drained = 0; drained < kMaxDrain && !timed_out;) {
      size_t n = co_await socket.async_read_some(asio::buffer(scratch),
                                                 asio::redirect_error(asio::use_awaitable, ec));
      if (n == 0) break;
      drained += n;
    }
    disarm();
  }

  void close() {
    disarm();
    error_code ec;
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
  }
};

}  // namespace

struct Net {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  // The listener is touched only on this strand, so Close may come from any
  // thread while the accept loop runs.
  asio::strand<asio::io_context::executor_type> listener_strand;
  std::shared_ptr<tcp::acceptor> listener;
  std::atomic<int> port{0};
  std::vector<std::thread> threads;

  std::mutex serve_mu;
  std::condition_variable serve_cv;
  int serving = 0;

  // Declared last: destroyed (and joined) before the I/O context.
  asio::thread_pool proxy_pool{kProxyThreads};

  Net() : work(io.get_executor()), listener_strand(io.get_executor()) {}

  template <typename F>
  void onListenerStrand(F&& f) {
    std::promise<void> done;
    asio::post(listener_strand, [&] {
      f();
      done.set_value();
    });
    done.get_future().wait();
  }
};

namespace {

asio::awaitable<Server::Answer> RunProxy(Server::Impl* impl, ProxyCall call) {
  try {
    co_return impl->runProxy(call);
  } catch (...) {
    co_return Server::Answer{502, jsonErr("Failed to proxy " + call.service + " request")};
  }
}

// Reads one request, routes it and answers.
asio::awaitable<void> serveRequest(Server::Impl* impl, std::shared_ptr<Conn> conn) {
  const Options& options = impl->options;
  conn->arm(options.client_timeout);
  std::string line;
  LineRead read = co_await conn->readLine(kMaxRequestLine, &line);
  if (read == LineRead::kFailed) co_return;
  if (read == LineRead::kTooLong) {
    co_await conn->refuse(414, "request line too long", options.client_timeout);
    co_return;
  }
  std::vector<std::string> fields = Fields(line);
  if (fields.size() < 2) co_return;
  const std::string& method = fields[0];
  const std::string& target = fields[1];

  std::map<std::string, std::string> headers;
  size_t header_bytes = 0;
  for (;;) {
    read = co_await conn->readLine(kMaxHeaderBlock - header_bytes, &line);
    if (read == LineRead::kTooLong) {
      co_await conn->refuse(431, "request header fields too large", options.client_timeout);
      co_return;
    }
    // A failed read ends the header block; the request is still answered,
    // unless the client ran out of time.
    if (read == LineRead::kFailed) {
      if (conn->timed_out) co_return;
      break;
    }
    header_bytes += line.size();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) break;
    size_t sep = line.find(": ");
    if (sep == std::string::npos || sep == 0) continue;
    headers[AsciiLower(std::string_view(line).substr(0, sep))] = line.substr(sep + 2);
  }

  std::string body;
  if (auto cl = headers.find("content-length"); cl != headers.end() && !cl->second.empty()) {
    std::optional<int64_t> length = ParseLength(cl->second);
    if (length && *length > 0) {
      if (*length > kMaxBody) {
        co_await conn->refuse(413, "request body too large", options.client_timeout);
        co_return;
      }
      bool complete = co_await conn->readBody(static_cast<size_t>(*length), &body);
      if (!complete && conn->timed_out) co_return;
      // A body cut short by the client keeps its declared length.
      body.resize(static_cast<size_t>(*length), '\0');
    }
  }
  conn->disarm();

  std::optional<Server::Answer> answer = impl->refuse(headers);
  if (!answer) {
    if (method != "OPTIONS" && !body.empty()) {
      impl->print("  [mock] " + method + " " + target + " body=" + std::to_string(body.size()) +
                  "B");
    }
    std::optional<ProxyCall> call;
    try {
      Routed routed = impl->route(method, target, body);
      if (auto* a = std::get_if<Server::Answer>(&routed)) {
        answer = std::move(*a);
      } else {
        call = std::move(std::get<ProxyCall>(routed));
      }
    } catch (...) {
      answer = Server::Answer{500, jsonErr("internal error")};
    }
    if (call) {
      answer = co_await asio::co_spawn(impl->net->proxy_pool, RunProxy(impl, std::move(*call)),
                                       asio::use_awaitable);
    }
    if (options.api_delay.count() > 0 && method != "OPTIONS") {
      asio::steady_timer delay(co_await asio::this_coro::executor, options.api_delay);
      error_code ignored;
      co_await delay.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
  }
  co_await conn->answer(answer->status, answer->body, options.client_timeout);
}

asio::awaitable<void> handleConn(Server::Impl* impl, tcp::socket socket) {
  auto conn = std::make_shared<Conn>(std::move(socket));
  try {
    co_await serveRequest(impl, conn);
  } catch (...) {
    // Whatever went wrong, it ends this connection only.
  }
  conn->close();
}

asio::awaitable<void> acceptLoop(Server::Impl* impl, std::shared_ptr<tcp::acceptor> acceptor) {
  asio::steady_timer backoff(co_await asio::this_coro::executor);
  for (;;) {
    error_code ec;
    tcp::socket socket = co_await acceptor->async_accept(
        asio::make_strand(impl->net->io), asio::redirect_error(asio::use_awaitable, ec));
    if (!ec) {
      auto executor = socket.get_executor();
      asio::co_spawn(executor, handleConn(impl, std::move(socket)), asio::detached);
      continue;
    }
    if (IsResourceShortage(ec)) {
      backoff.expires_after(kAcceptShortagePause);
      co_await backoff.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    if (IsClientGoneBeforeAccept(ec)) continue;
    co_return;
  }
}

}  // namespace

Server::Impl::Impl() = default;

void Server::Impl::allowOrigins(const std::vector<std::string>& origins) {
  std::unique_lock lock(origins_mu);
  for (const std::string& text : origins) {
    if (auto origin = CanonicalOrigin(text); origin.ok()) allowed_origins.push_back(*origin);
  }
}

std::optional<Server::Answer> Server::Impl::refuse(
    const std::map<std::string, std::string>& headers) {
  auto header = [&](const char* name) {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  };
  std::string host = header("host");
  if (!IsAllowedHost(host, options.bound_host)) {
    return Server::Answer{403, jsonErr("Forbidden: host not allowed")};
  }
  std::shared_lock lock(origins_mu);
  if (!IsAllowedOrigin(header("origin"), header("sec-fetch-site"), allowed_origins)) {
    return Server::Answer{403, jsonErr("Forbidden: origin not allowed")};
  }
  return std::nullopt;
}

Server::Impl::~Impl() {
  stopping = true;
  if (net) {
    net->onListenerStrand([&] {
      if (net->listener) {
        error_code ec;
        net->listener->close(ec);
      }
    });
    {
      std::unique_lock lock(net->serve_mu);
      net->serve_cv.wait(lock, [&] { return net->serving == 0; });
    }
    net->work.reset();
    net->io.stop();
    for (auto& t : net->threads) t.join();
    net->proxy_pool.stop();
    net->proxy_pool.join();
  }
  stopSaver();
  net.reset();
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Server::~Server() = default;

std::unique_ptr<Server> Server::New(files::EnvMap env, Options options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->envVars = std::move(env);
  impl->allowOrigins(impl->options.allowed_origins);
  impl->loadStorage();
  impl->seedFromEnv();
  impl->startSaver();
  impl->net = std::make_unique<Net>();
  unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
  for (unsigned i = 0; i < threads; ++i) {
    impl->net->threads.emplace_back([net = impl->net.get()] {
      for (;;) {
        try {
          net->io.run();
          return;
        } catch (...) {
          // A handler that throws must not stop the other connections.
        }
      }
    });
  }
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Status Server::Listen(const std::string& host, int port) {
  auto acceptor = ListenTCP(impl_->net->io.get_executor(), host, port, ListenErrors::kGivenAddress);
  if (!acceptor.ok()) return acceptor.status();
  auto listener = std::make_shared<tcp::acceptor>(std::move(*acceptor));
  error_code ec;
  impl_->net->port = listener->local_endpoint(ec).port();
  impl_->net->onListenerStrand([&] { impl_->net->listener = listener; });
  return Status::OK();
}

int Server::Port() const { return impl_->net->port; }

void Server::Serve() {
  Net& net = *impl_->net;
  std::shared_ptr<tcp::acceptor> acceptor;
  net.onListenerStrand([&] { acceptor = net.listener; });
  if (!acceptor) return;
  {
    std::lock_guard lock(net.serve_mu);
    ++net.serving;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  asio::co_spawn(net.listener_strand, acceptLoop(impl_.get(), acceptor),
                 [done](std::exception_ptr) { done->set_value(); });
  finished.wait();
  std::lock_guard lock(net.serve_mu);
  --net.serving;
  net.serve_cv.notify_all();
}

void Server::Close() {
  Net& net = *impl_->net;
  net.onListenerStrand([&] {
    if (net.listener) {
      error_code ec;
      net.listener->close(ec);
    }
  });
}

void Server::WaitForSaves() { impl_->waitForSaves(); }

void Server::AllowOrigins(const std::vector<std::string>& origins) { impl_->allowOrigins(origins); }

}  // namespace tevra::mockapi
