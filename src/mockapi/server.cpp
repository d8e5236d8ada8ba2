// The mock server's connection side: listener, accept loop and one request
// per connection, read by the framing (http_framing.h) and answered as the
// router (routes.cpp) decides.
//
// Connections are Asio coroutines on a small pool of I/O threads, one strand
// per connection: with one request per connection, spawning a thread each
// time measured about four times slower than a coroutine. Work that blocks
// (external-service calls) runs on a separate thread pool so that it never
// holds up other connections; storage saves run on the saver thread.
//
// Each connection has 10 s for its header and 30 s for the whole request
// (Options). The connections are counted, and at the limit, or when
// descriptors run out, the one that has waited longest for its header to be
// complete is closed, without an answer, to let a new client in.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <future>
#include <mutex>
#include <optional>

#include "base/connection_room.h"
#include "mockapi/server_internal.h"
#include "net/listen.h"
#include "net/local_origin.h"
#include "os/descriptors.h"
#include "os/listen_port.h"

namespace tevra::mockapi {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// After refusing a request, what is still arriving is read and dropped for a
// while, so that closing does not reset the connection before the client has
// read the answer.
constexpr size_t kMaxDrain = 1 << 20;
constexpr size_t kDrainChunk = 4096;
constexpr auto kMaxDrainTime = std::chrono::seconds(2);
constexpr int kProxyThreads = 16;

// One accepted connection: its socket and a deadline that cancels the
// socket's operations when the client takes too long. It is counted in
// `roster` while it lives.
struct Conn : std::enable_shared_from_this<Conn>, ConnectionRoster::Member {
  tcp::socket socket;
  asio::steady_timer timer;
  ConnectionRoster& roster;
  // The client ran out of time, or the connection was closed to make room:
  // it gets no answer.
  bool cut_off = false;
  unsigned generation = 0;

  Conn(tcp::socket s, ConnectionRoster& r)
      : socket(std::move(s)), timer(socket.get_executor()), roster(r) {}
  ~Conn() { roster.Remove(this); }

  void CloseSoon() override {
    asio::post(socket.get_executor(), [self = shared_from_this()] {
      self->cut_off = true;
      error_code ignored;
      self->socket.cancel(ignored);
    });
  }

  void Arm(std::chrono::milliseconds limit) { ArmUntil(std::chrono::steady_clock::now() + limit); }

  void ArmUntil(std::chrono::steady_clock::time_point deadline) {
    cut_off = false;
    timer.expires_at(deadline);
    // The handler may run after this connection is gone or the deadline was
    // moved: it holds a weak reference and a generation number.
    timer.async_wait([weak = weak_from_this(), gen = ++generation](error_code ec) {
      auto self = weak.lock();
      if (!self || ec || gen != self->generation) return;
      self->cut_off = true;
      error_code ignored;
      self->socket.cancel(ignored);
    });
  }

  void Disarm() {
    ++generation;
    timer.cancel();
  }

  // Reads what the client sends next into space: 0 at the end of the
  // stream, on an error or after the deadline.
  asio::awaitable<size_t> ReadSome(std::span<char> space) {
    if (cut_off) co_return 0;
    error_code ec;
    co_return co_await socket.async_read_some(asio::buffer(space.data(), space.size()),
                                              asio::redirect_error(asio::use_awaitable, ec));
  }

  // An external service's answer goes out from the pieces it arrived in,
  // never copied into one string.
  asio::awaitable<void> Send(const Server::Answer& a, std::chrono::milliseconds limit) {
    std::string head = FormatAnswerHead(a.status, a.body.size() + a.service_body.size());
    std::vector<asio::const_buffer> out{asio::buffer(head), asio::buffer(a.body)};
    for (const std::string& piece : a.service_body.pieces()) out.push_back(asio::buffer(piece));
    Arm(limit);
    error_code ec;
    co_await asio::async_write(socket, out, asio::redirect_error(asio::use_awaitable, ec));
    Disarm();
  }

  // Answers a request that exceeds a bound, then drops what the client is
  // still sending before the connection is closed.
  asio::awaitable<void> Refuse(const RequestReader::Refusal& refusal,
                               std::chrono::milliseconds limit) {
    // A named answer: GCC 12 destroys a temporary in a co_await twice.
    const Server::Answer refused{refusal.status, refusal.body};
    co_await Send(refused, limit);
    error_code ec;
    socket.shutdown(tcp::socket::shutdown_send, ec);
    Arm(std::min<std::chrono::milliseconds>(limit, kMaxDrainTime));
    std::array<char, kDrainChunk> scratch;
    for (size_t drained = 0; drained < kMaxDrain && !cut_off;) {
      size_t n = co_await socket.async_read_some(asio::buffer(scratch),
                                                 asio::redirect_error(asio::use_awaitable, ec));
      if (n == 0) break;
      drained += n;
    }
    Disarm();
  }

  void Close() {
    Disarm();
    error_code ec;
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
  }
};

}  // namespace

struct Net {
  // Declared first: the connections still open when the I/O context goes
  // count themselves out of it.
  ConnectionRoster roster;
  size_t max_connections = 0;  // set by Serve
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

  // The threads that make external-service calls (each blocks in libcurl
  // for the call's length). Started by the first call, so a preview that
  // proxies nothing keeps no idle threads. Declared last: destroyed (and
  // joined) before the I/O context.
  std::mutex proxy_pool_mu;
  std::optional<asio::thread_pool> proxy_pool;

  asio::thread_pool::executor_type ProxyExecutor() {
    std::lock_guard lock(proxy_pool_mu);
    if (!proxy_pool) proxy_pool.emplace(kProxyThreads);
    return proxy_pool->get_executor();
  }

  void StopProxyPool() {
    std::lock_guard lock(proxy_pool_mu);
    if (!proxy_pool) return;
    proxy_pool->stop();
    proxy_pool->join();
  }

  Net() : work(io.get_executor()), listener_strand(io.get_executor()) {}

  template <typename F>
  void OnListenerStrand(F&& f) {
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
    co_return impl->RunProxy(call);
  } catch (...) {
    co_return Server::Answer{502, jsonErr("Failed to proxy " + call.service + " request")};
  }
}

// Reads one request, routes it and answers.
asio::awaitable<void> ServeRequest(Server::Impl* impl, std::shared_ptr<Conn> conn) {
  const Options& options = impl->options;
  const auto request_deadline = std::chrono::steady_clock::now() + options.client_timeout;
  conn->Arm(std::min(options.header_timeout, options.client_timeout));
  conn->MarkWaiting(false);
  bool header_done = false;
  RequestReader reader;
  while (reader.state() == RequestReader::State::kNeedMore) {
    size_t n = co_await conn->ReadSome(reader.Space());
    if (n > 0) {
      reader.Commit(n);
    } else if (conn->cut_off) {
      co_return;
    } else {
      reader.Finish();
    }
    bool under_way = reader.state() != RequestReader::State::kNeedMore || reader.ReadingBody();
    if (header_done || !under_way) continue;
    // From here the connection no longer makes room for others, and the
    // body has what is left of the request's time.
    if (!conn->MarkBusy()) co_return;
    header_done = true;
    if (reader.ReadingBody()) conn->ArmUntil(request_deadline);
  }
  conn->Disarm();
  if (reader.state() == RequestReader::State::kDrop) co_return;
  if (reader.state() == RequestReader::State::kRefuse) {
    co_await conn->Refuse(reader.refusal(), options.client_timeout);
    co_return;
  }

  Routed routed = impl->Route(reader.TakeRequest());
  Server::Answer answer;
  if (auto* call = std::get_if<ProxyCall>(&routed.next)) {
    answer = co_await asio::co_spawn(impl->net->ProxyExecutor(), RunProxy(impl, std::move(*call)),
                                     asio::use_awaitable);
  } else {
    answer = std::get<Server::Answer>(std::move(routed.next));
  }
  if (options.api_delay.count() > 0 && routed.delayed) {
    asio::steady_timer delay(co_await asio::this_coro::executor, options.api_delay);
    error_code ignored;
    co_await delay.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  co_await conn->Send(answer, options.client_timeout);
}

asio::awaitable<void> handleConn(Server::Impl* impl, std::shared_ptr<Conn> conn) {
  try {
    co_await ServeRequest(impl, conn);
  } catch (...) {
    // Whatever went wrong, it ends this connection only.
  }
  conn->Close();
}

asio::awaitable<void> AcceptLoop(Server::Impl* impl, std::shared_ptr<tcp::acceptor> acceptor) {
  Net& net = *impl->net;
  asio::steady_timer backoff(co_await asio::this_coro::executor);
  for (;;) {
    error_code ec;
    std::chrono::steady_clock::duration pause{};
    if (net.roster.Size() >= net.max_connections) {
      // At the limit: once a client waits to be accepted, the connection
      // that has waited longest for its header makes room for it.
      co_await os::AsyncWaitForClient(*acceptor, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      pause = net.roster.MakeRoom(ConnectionRoster::Need::kBelowLimit, kAcceptShortagePause);
    } else {
      tcp::socket socket = co_await acceptor->async_accept(
          asio::make_strand(net.io), asio::redirect_error(asio::use_awaitable, ec));
      if (!ec) {
        auto conn = std::make_shared<Conn>(std::move(socket), net.roster);
        net.roster.Add(conn);
        auto executor = conn->socket.get_executor();
        asio::co_spawn(executor, handleConn(impl, std::move(conn)), asio::detached);
        continue;
      }
      if (IsClientGoneBeforeAccept(ec)) continue;
      if (!IsResourceShortage(ec)) co_return;
      pause = net.roster.MakeRoom(ConnectionRoster::Need::kDescriptors, kAcceptShortagePause);
    }
    if (pause <= std::chrono::steady_clock::duration::zero()) continue;
    backoff.expires_after(pause);
    co_await backoff.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

}  // namespace

Server::Impl::Impl() = default;

void Server::Impl::AllowOrigins(const std::vector<std::string>& origins) {
  std::unique_lock lock(origins_mu);
  for (const std::string& text : origins) {
    if (auto origin = CanonicalOrigin(text); origin.ok()) allowed_origins.push_back(*origin);
  }
}

Server::Impl::~Impl() {
  stopping = true;
  if (net) {
    net->OnListenerStrand([&] {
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
    net->StopProxyPool();
  }
  StopSaver();
  net.reset();
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Server::~Server() = default;

std::unique_ptr<Server> Server::New(files::EnvMap env, Options options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->envVars = std::move(env);
  impl->answer_budget = std::make_shared<AnswerBudget>(impl->options.proxy_answer_budget);
  impl->AllowOrigins(impl->options.allowed_origins);
  impl->loadStorage();
  impl->seedFromEnv();
  impl->StartSaver();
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

Status Server::Listen(const std::string& host, int64_t port) {
  auto acceptor = ListenTCP(impl_->net->io.get_executor(), host, port, ListenErrors::kGivenAddress);
  if (!acceptor.ok()) return acceptor.status();
  auto listener = std::make_shared<tcp::acceptor>(std::move(*acceptor));
  error_code ec;
  impl_->net->port = listener->local_endpoint(ec).port();
  impl_->net->OnListenerStrand([&] { impl_->net->listener = listener; });
  return Status::OK();
}

int Server::Port() const { return impl_->net->port; }

void Server::Serve() {
  Net& net = *impl_->net;
  std::shared_ptr<tcp::acceptor> acceptor;
  net.OnListenerStrand([&] { acceptor = net.listener; });
  if (!acceptor) return;
  {
    std::lock_guard lock(net.serve_mu);
    ++net.serving;
    net.max_connections = impl_->options.max_connections;
    if (net.max_connections == 0) {
      const os::DescriptorUse use = os::CurrentDescriptorUse();
      net.max_connections = ConnectionBudget(ConnectionShare::kMockApi, use.limit, use.open);
    }
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  asio::co_spawn(net.listener_strand, AcceptLoop(impl_.get(), acceptor),
                 [done](std::exception_ptr) { done->set_value(); });
  finished.wait();
  std::lock_guard lock(net.serve_mu);
  --net.serving;
  net.serve_cv.notify_all();
}

void Server::Close() {
  Net& net = *impl_->net;
  net.OnListenerStrand([&] {
    if (net.listener) {
      error_code ec;
      net.listener->close(ec);
    }
  });
}

void Server::WaitForSaves() { impl_->WaitForSaves(); }

void Server::AllowOrigins(const std::vector<std::string>& origins) { impl_->AllowOrigins(origins); }

}  // namespace tevra::mockapi
