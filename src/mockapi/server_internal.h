// The mock server's state, shared by the connection side (server.cpp), the
// router (routes.cpp) and the storage file (storage.cpp).
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <variant>

#include "base/json_codec.h"
#include "mockapi/http_framing.h"
#include "mockapi/proxy.h"
#include "mockapi/server.h"

namespace tevra::mockapi {

// An external-service call chosen by the router. It holds copies of the
// service settings, so it runs outside every lock.
struct ProxyCall {
  bool plex = false;
  std::string service;
  std::string url, token, auth_type;
  std::string rest;
  std::string method, body, raw_query;
};

// What the router decided for one request.
struct Routed {
  using Next = std::variant<Server::Answer, ProxyCall>;
  Next next;  // the answer, or a call to make first
  // Whether --api-delay holds the answer back: preflights and refusals go
  // out at once.
  bool delayed = false;
};

// Times a failed storage save is tried again before it is reported.
inline constexpr int kSaveRetries = 3;

// Decodes a request body or the storage file the way the tables hold values:
// invalid UTF-8 and escaped lone surrogates inside strings become U+FFFD, numbers become doubles
// (kept as integers when whole), and nesting deeper than kMaxJSONDepth is refused so that copying
// and encoding a stored value can never exhaust the stack. Those recurse once per level, at up to
// about 1.5 KiB a level in a debug build with sanitizers, on threads with the default 8 MiB stack:
// 10,000 levels crashed the process, 1,000 leave a wide margin and are far deeper than any page's
// data.
inline constexpr int kMaxJSONDepth = 1000;
std::optional<json> DecodeValue(std::string_view text, int max_depth = kMaxJSONDepth);
// The storage file holds each value two levels deeper than its request body
// did (tables, then the table), so it is read with that much more room.
inline constexpr int kMaxStorageDepth = kMaxJSONDepth + 2;

struct Net;  // listener, I/O threads and connection tasks (server.cpp)

struct Server::Impl {
  Options options;

  // Guards tables and secrets.
  std::shared_mutex mu;
  // Table name -> object of key -> value. A null table (only from the storage
  // file) counts as absent.
  std::map<std::string, json> tables;
  json secrets = json::object();
  files::EnvMap envVars;

  // Storage saves: one saver thread; a request while another is pending
  // merges into it.
  std::mutex save_mu;
  std::condition_variable save_cv;
  bool save_pending = false;
  bool save_writing = false;
  bool save_stop = false;
  std::thread saver;
  // An undecodable storage file's content, or a link's target, kept beside
  // it (as "<file>.corrupt") by the first save; a file too large to read is
  // moved there as it is.
  struct Undecodable {
    std::string content;
    bool is_link = false;
    bool too_large = false;
  };
  std::optional<Undecodable> undecodable;

  // Canonical forms of Options::allowed_origins and later additions.
  std::shared_mutex origins_mu;
  std::vector<std::string> allowed_origins;

  // What the answers of the external-service calls in progress hold.
  std::shared_ptr<AnswerBudget> answer_budget;

  std::mutex out_mu;
  std::atomic<bool> stopping{false};
  std::unique_ptr<Net> net;

  Impl();
  ~Impl();

  void Print(std::string_view line);
  void AllowOrigins(const std::vector<std::string>& origins);

  void loadStorage();
  void seedFromEnv();
  void StartSaver();
  void RequestSave();
  void WaitForSaves();
  void StopSaver();  // runs a pending save, then ends the saver thread
  Status saveStorage();
  void SaveWithRetries();

  // The router, the whole policy for one framed request: a request from a
  // foreign host or page (Host, Origin, Sec-Fetch-Site) is refused with 403
  // before anything else; one that passes and carries a body, unless it is a
  // preflight, gets its "  [mock] ..." console line; then the routes
  // decide. An exception inside a route answers 500.
  Routed Route(const HttpRequest& request);
  // The 403 answer for a request from a foreign host or page, or one that
  // repeats a header that decides this, else nothing.
  std::optional<Server::Answer> Refuse(const HttpRequest& request);
  // The routes alone, without the refusal.
  Routed::Next Dispatch(const std::string& method, const std::string& target,
                        const std::string& body);
  // A table's keys (GET only).
  Routed::Next ListKeys(const std::string& method, const std::string& table);
  // One entry: GET, POST (a {"value": ...} object or null) and DELETE; every
  // method brings the table into being.
  Routed::Next RouteEntry(const std::string& method, const std::string& table,
                          const std::string& key, const std::string& body);
  // The proxy call to a configured external service, or its 503.
  Routed::Next RouteExternal(const std::string& method, const std::string& service,
                             const std::string& rest, const std::string& body,
                             const std::string& raw_query);
  Server::Answer RunProxy(const ProxyCall& call);
};

}  // namespace tevra::mockapi
