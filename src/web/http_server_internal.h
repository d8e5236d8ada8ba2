// What the website server's listener and its sessions share: the server's
// state (HttpServer::Impl) and the session of one accepted connection.
// Internal to web/. The names asio, beast and tcp stand for Boost.Asio,
// Boost.Beast and its TCP protocol in the files that include this one.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "base/connection_room.h"
#include "web/http_server.h"

namespace tevra::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  Impl(Handler h, std::string bound, unsigned n, ServerOptions opts)
      : handler(std::move(h)),
        bound_host(std::move(bound)),
        options(opts),
        threads(n == 0 ? std::max(1u, std::thread::hardware_concurrency()) : n),
        iocs(MakeContexts(threads)),
        acceptor(*iocs[0]),
        retry_timer(*iocs[0]) {}

  static std::vector<std::unique_ptr<asio::io_context>> MakeContexts(unsigned n) {
    std::vector<std::unique_ptr<asio::io_context>> v;
    for (unsigned i = 0; i < n; ++i) {
      auto ioc = std::make_unique<asio::io_context>(1);
      // A context's sockets and timers share its reactor, which opens
      // descriptors of its own when first needed. Left to the first
      // connection that lands on this context, that could be a moment when
      // descriptors have run out, and the failure would end the server: a
      // timer makes the reactor now.
      asio::steady_timer make_reactor(*ioc);
      v.push_back(std::move(ioc));
    }
    return v;
  }

  void Accept();
  void PauseAccepting(std::chrono::steady_clock::duration pause);
  void AcceptAfter(std::chrono::steady_clock::duration pause);
  bool AtConnectionLimit();
  void AwaitRoom();

  Response Dispatch(const Request& req) const {
    Response res;
    if (auto early = CheckRequest(req, bound_host)) {
      res = std::move(*early);
    } else {
      res = handler(req);
    }
    // A name or value with a line break would let a request write header
    // fields of its own choosing into the answer.
    if (!HeaderFieldsAreSafe(res)) {
      return ErrorResponse(http::status::internal_server_error, "500 Internal Server Error");
    }
    return res;
  }

  Handler handler;
  std::string bound_host;
  ServerOptions options;
  unsigned threads;
  // One single-threaded context per thread, each connection staying on the
  // context that accepted it: no locking and no hand-over between threads
  // on the way from a request to its answer. The acceptor lives on the first.
  std::vector<std::unique_ptr<asio::io_context>> iocs;
  size_t next_context = 0;
  tcp::acceptor acceptor;
  asio::steady_timer retry_timer;
  int port = 0;
  size_t max_connections = 0;  // set by Serve
  // Sessions alive: counted in at accept, out when a session ends or is
  // closed to make room.
  ConnectionRoster roster;

  std::mutex mu;  // guards closed and keep_running
  bool closed = false;
  // Keeps the contexts without connections running until Close.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
};

// Serves one accepted connection (http_session.cpp): counted by the
// server's roster at once; it reads requests, answers them and repeats while
// the client keeps the connection, on the context its socket belongs to.
// After Close it is shut straight away.
void StartSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<HttpServer::Impl> server);

}  // namespace tevra::web
