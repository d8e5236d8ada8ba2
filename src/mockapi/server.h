// The mock data API of `tevra serve`: an HTTP/1.1 server that answers one
// request per connection on behalf of the hosting platform's data API. It
// keeps key/value tables in memory, persists them to a JSON storage file in
// the working folder, seeds service tables from the served folder's .env and
// forwards external-service calls with their credentials attached.
//
// Lifecycle: New -> Listen -> Serve (on a task of its own) -> Close, after
// which Serve returns. The destructor closes the listener, waits for its
// connection tasks and for a storage save that is writing.
#pragma once

#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "files/env_file.h"
#include "files/project_files.h"
#include "mockapi/proxy.h"

namespace tevra::mockapi {

inline constexpr int kMockPort = 3000;

struct Options {
  std::string storage_path{files::kStorageFileName};  // relative to the working folder
  std::string bound_host = "localhost";  // the serve --host value; also accepted in Host headers
  // Pages that may call the mock from a browser ("scheme://host[:port]"; see
  // PreviewOrigins and IsAllowedOrigin in net/local_origin.h). A request
  // with another Origin, or without one but marked cross-site, answers 403.
  std::vector<std::string> allowed_origins;
  std::ostream* out = &std::cout;  // console lines ("  [mock] ...", "  Seeded ...")
  // A client that has not sent its whole request (or not taken its whole
  // answer) within this time is disconnected.
  std::chrono::milliseconds client_timeout = std::chrono::seconds(30);
  // Nor one that has not sent the request line and header within this time.
  std::chrono::milliseconds header_timeout = std::chrono::seconds(10);
  // Open connections at most; 0 derives the mock's share from the
  // descriptor limit that holds when Serve starts (ConnectionBudget in
  // base/connection_room.h). A client beyond it takes the room of the
  // connection that has waited longest for its header to be complete.
  size_t max_connections = 0;
  // Pause between the tries of a storage save that fails.
  std::chrono::milliseconds save_retry_pause{100};
  // Upper bound for one external-service call, redirects included.
  std::chrono::milliseconds proxy_timeout = std::chrono::seconds(30);
  // Upper bound for an external service's answer, after decompression; a
  // larger one answers 502.
  size_t proxy_max_answer = kMaxProxyAnswer;
  // Upper bound for what the answers of all external-service calls in
  // progress hold together; a call whose answer finds no room answers 503.
  size_t proxy_answer_budget = kProxyAnswerBudget;
  // `serve --api-delay`: every answer but preflights and refusals is sent
  // this much later, on a timer, so other connections are not held up.
  std::chrono::nanoseconds api_delay{0};
};

class Server {
 public:
  // Loads the storage file, then seeds service tables from env. Never fails, does not listen.
  static std::unique_ptr<Server> New(files::EnvMap env, Options options = {});
  ~Server();  // closes, joins its threads, waits for a writing save
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on host text + ":" + port, unchanged (no brackets added). The
  // listening error is returned unchanged; the previous listener, if any,
  // stays then.
  Status Listen(const std::string& host, int64_t port);
  int Port() const;  // the bound port (useful with port 0); 0 when not listening
  // Accept loop; returns once Close() was called or an accept fails for a
  // reason other than a shortage (too many open files) or a client that gave
  // up before it was accepted. At the connection limit, or out of
  // descriptors, connections whose header is not complete make room.
  void Serve();
  void Close();         // closes the listener; idempotent, safe from another thread
  void WaitForSaves();  // returns once no storage save is pending or writing
  // Adds to Options::allowed_origins while serving (the website's port may be
  // known only once it listens). Safe from any thread.
  void AllowOrigins(const std::vector<std::string>& origins);

  // The pure router, testable without sockets, with the whole policy of the
  // connection side: header names are lower case; Host, Origin and
  // Sec-Fetch-Site are checked before routing (403 for a foreign host or
  // page); a request with a body, unless a preflight, prints its
  // "  [mock] METHOD TARGET body=NB" line; external-service calls are made.
  struct Answer {
    int status;
    std::string body;
    // An external service's answer, kept in the pieces it arrived in and
    // sent from them (body is then empty). routeRequest joins it into body.
    AnswerBody service_body = {};
  };
  Answer routeRequest(const std::string& method, const std::string& target,
                      const std::map<std::string, std::string>& headers, const std::string& body);

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The compact JSON error body {"error":message}.
std::string jsonErr(std::string_view message);

}  // namespace tevra::mockapi
