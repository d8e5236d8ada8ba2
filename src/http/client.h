// The one HTTP client of the tool, on libcurl: the platform's API requests
// and the preview's service proxy both send through it, each with its own
// ClientOptions.
//
// Redirects are followed by our own loop: 301/302/303 continue as a GET
// without body (HEAD stays HEAD), 307/308 repeat method and body. The
// credential headers that ClientOptions::credentials names go along only
// as its scope allows; once dropped in a chain they stay dropped. Answers
// are decompressed. Exactly the headers given are sent, besides Host,
// User-Agent (when set), Accept-Encoding and Content-Length: no "Expect",
// no implicit "Accept: */*", never a chunked upload. HTTP/1.1 only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace tevra::http {

// A URL that libcurl accepted.
struct URL {
  std::string text;    // as sent on the wire
  std::string scheme;  // lower case
  std::string host;    // lower case, without port or IPv6 brackets
  int port = 0;        // the scheme's default when none is written
};

// Parses `text` as written: nothing is added or removed except that blanks,
// control characters and non-ASCII bytes in the path and query are
// percent-encoded, and a fragment is dropped (it is never sent). A '%' that
// begins no valid escape, a missing or unknown scheme or a malformed host is
// the request-formation error: `parse "<text>": <reason>`.
Result<URL> ParseURL(std::string_view text);

using Headers = std::vector<std::pair<std::string, std::string>>;

// Takes an answer's body as it arrives, for a caller that keeps it in a form
// of its own. Each answer of a redirect chain goes to a fresh sink.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // The next bytes. An error stops the transfer, and Send returns it as it
  // is (without the `<Method> "<url>": ` of a transport failure).
  virtual Status Add(std::string_view data) = 0;
};

struct Request {
  std::string method = "GET";
  URL url;
  Headers headers;  // sent as given, in order
  // The body, not copied: it must stay alive until Send returns. nullopt
  // sends none (and no Content-Length).
  std::optional<std::string_view> body;
  // Called from inside the transfer with the bytes of the body sent so far
  // and the body's size.
  std::function<void(int64_t sent, int64_t total)> upload_progress;
  // Where the final answer's body goes; null: into Response::body.
  std::function<std::unique_ptr<BodySink>()> make_sink;
};

struct Response {
  long status = 0;
  std::string body;                // decompressed; empty when a sink took it
  std::unique_ptr<BodySink> sink;  // the sink that took the final answer's body
};

// Where the credential headers may follow a redirect. Either way never from
// https down to plain http, where anyone on the way could read them.
enum class CredentialScope {
  // The original host name or its subdomains, any port: the platform's
  // API may move between its own hosts.
  kHostOrSubdomain,
  // The original origin only (scheme, host, port): another port on the
  // same machine may be another program.
  kSameOrigin,
};

// Whether a redirect from `from` to `to` may carry the credential headers.
bool CredentialsFollow(CredentialScope scope, const URL& from, const URL& to);

// How transport errors name the URL.
enum class ErrorURLs {
  // As sent, and a redirect's Location as written: the user's own URLs.
  kAsSent,
  // Resolved, and without a password: the message may reach a web page.
  kWithoutPassword,
};

struct ClientOptions {
  // 0: libcurl's own limit.
  long connect_timeout_ms = 30'000;
  // 0: none beyond the connect limit.
  long tls_handshake_timeout_ms = 10'000;
  // Upper bound for a whole Send, redirects included; 0: none. Beyond it:
  // "time limit reached" or libcurl's timeout message.
  std::chrono::milliseconds total_timeout{0};
  // When set and true, a Send in progress gives up with abort_message.
  const std::atomic<bool>* abort = nullptr;
  std::string abort_message = "canceled";
  // Requests in a chain at most. A redirect answering the last one fails
  // with "stopped after <n> redirects", or is itself the result.
  int max_requests = 10;
  bool last_redirect_is_result = false;
  // Headers that carry credentials (ASCII case-insensitive) and where they
  // may follow a redirect.
  std::vector<std::string> credentials = {"Authorization"};
  CredentialScope credential_scope = CredentialScope::kHostOrSubdomain;
  // Whether HTTPS_PROXY/HTTP_PROXY/NO_PROXY (either case) are honoured; the
  // local machine is never reached through a proxy. Off: always direct.
  bool environment_proxy = true;
  // Whether one Client keeps its connection (and TLS session) open for the
  // next request; a connection the server has closed is opened anew.
  bool reuse_connection = true;
  // An answer larger than this fails the request ("response body larger
  // than <n> bytes") instead of exhausting memory; a BodySink bounds its
  // own.
  size_t max_response_bytes = size_t{64} << 20;
  std::string user_agent = "tevra-cli/0.1.0";  // empty: none sent
  // Whether the path goes out exactly as written; off, dot segments are
  // resolved first ("/a/../b" is sent as "/b").
  bool path_as_is = true;
  ErrorURLs error_urls = ErrorURLs::kAsSent;
  // Extra name resolutions in CURLOPT_RESOLVE form ("host:port:address"),
  // so tests can give 127.0.0.1 several host names.
  std::vector<std::string> resolve;
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends `request`, following redirects, and returns the final answer of
  // any status. A transport failure (no connection, a timeout, a broken or
  // truncated answer, too many redirects) is returned as
  // `<Method> "<url>": <reason>`. Not safe to call from two threads at once.
  Result<Response> Send(const Request& request);

 private:
  struct Connection;

  ClientOptions options_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace tevra::http
