// The website server of `tevra serve`: HTTP/1.1 with keep-alive on Boost.Beast.
// Every request, whatever its method, passes the Host check (403 for a Host
// that is not local or the bound host, against DNS rebinding) and the
// clean-path check (301 to the cleaned path, query kept) before it reaches
// the handler. Bodies are written from memory, or with sendfile for large
// file slices.
//
// Lifecycle: Listen -> Serve (blocks) -> Close (from any thread), after which
// Serve returns. Close shuts the listener and every connection at once;
// requests in flight are not waited for.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/status.h"
#include "web/response.h"

namespace tevra::web {

class HttpServer {
 public:
  using Handler = std::function<Response(const Request&)>;

  // `bound_host` is the --host value, accepted in Host headers besides local
  // names and IP literals. `threads` 0 picks one per processor.
  HttpServer(Handler handler, std::string bound_host, unsigned threads = 0);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on host ":" port (a literal IPv6 host must come in brackets).
  // Errors read like "listen tcp 127.0.0.1:8080: bind: address already in use".
  Status Listen(const std::string& host, int port);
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

// What the server answers before the handler runs: 403 for a refused Host,
// 400 for an unparsable target, 301 for a path that is not clean; nullopt
// when the request goes to the handler.
std::optional<Response> CheckRequest(const Request& req, const std::string& bound_host);

}  // namespace tevra::web
