// The website server of `tevra serve`: HTTP/1.1 with keep-alive on Boost.Beast.
// Every request, whatever its method, passes the Host check (403 for a Host
// that is not local or the bound host, against DNS rebinding) and the
// clean-path check (301 to the cleaned path, query kept) before it reaches
// the handler. Bodies are written from memory, or with sendfile for large
// file slices. Request bodies are read and thrown away, never kept. An
// answer whose header fields hold a CR, LF or NUL is replaced by a 500.
//
// Under load: every wait of a connection has a time limit (ServerOptions),
// and the server holds no more connections than its share of the
// descriptor limit (base/connection_room.h). A client beyond that, or one
// that comes when descriptors run out, takes the room of the connection
// that has waited longest for a request or for the rest of its header;
// accepting pauses only while none is waiting.
//
// Lifecycle: Listen -> Serve (blocks) -> Close (from any thread), after which
// Serve returns. Close shuts the listener and every connection at once;
// requests in flight are not waited for. While Serve runs, the threads that
// serve block SIGPIPE, so that a client leaving in the middle of a file
// cannot end the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/status.h"
#include "net/listen.h"
#include "web/live_reload.h"
#include "web/response.h"

namespace tevra::web {

struct ServerOptions {
  // A request's header (and each piece of its body) must arrive within this
  // time, counted from the connection's start or the request's first byte.
  std::chrono::milliseconds header_timeout{std::chrono::seconds(10)};
  // A kept-alive connection that sends no next request for this long, or a
  // client that takes none of the answer for this long, is closed.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(60)};
  // How long accepting pauses when descriptors run out or the connection
  // limit is reached and no connection waits that could make room.
  std::chrono::milliseconds accept_pause = kAcceptShortagePause;
  // A longer request body ends the connection with a 400.
  uint64_t max_request_body = 16 * 1024 * 1024;
  // Open connections at most; 0 derives the website's share from the
  // descriptor limit that holds when Serve starts (ConnectionBudget).
  size_t max_connections = 0;
  // Under --watch: WebSocket upgrades of kLiveReloadPath that pass the Host
  // check and whose Origin (when sent) `live_origin_allowed` accepts are
  // handed to this hub, which keeps them (they leave the server's time
  // limits and connection count); other Origins get a 403. Null: the path
  // is an ordinary one for the handler.
  LiveReloadHub* live_reload = nullptr;
  std::function<bool(std::string_view origin)> live_origin_allowed;
};

class HttpServer {
 public:
  using Handler = std::function<Response(const Request&)>;

  // `bound_host` is the --host value, accepted in Host headers besides local
  // names and IP literals. `threads` 0 picks one per processor.
  HttpServer(Handler handler, std::string bound_host, unsigned threads = 0,
             ServerOptions options = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on host ":" port (a literal IPv6 host must come in brackets).
  // Errors read like "listen tcp 127.0.0.1:8080: bind: address already in use"
  // (ListenErrors::kBoundAddress in net/listen.h).
  Status Listen(const std::string& host, int64_t port);
  // The bound port (useful after Listen with port 0); 0 before Listen.
  int Port() const;
  // Serves until Close; returns at once when Close came first.
  void Serve();
  // Idempotent and safe from any thread.
  void Close();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// What the server answers before the handler runs: 403 for a refused Host
// or a repeated Host, Origin or Sec-Fetch-Site (RepeatedOriginHeader), 400
// for an unparsable target, 301 for a path that is not clean; nullopt when
// the request goes to the handler.
std::optional<Response> CheckRequest(const Request& req, const std::string& bound_host);

}  // namespace tevra::web
