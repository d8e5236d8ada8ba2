// The HTTP client behind every platform request, on libcurl.
//
// All requests sent through one Client share one libcurl handle, so the
// connection and the TLS session stay open between them; a connection the
// server has closed is opened anew on the next request.
//
// Settings: connecting gives up after 30 s and a TLS handshake after 10 s;
// a request as a whole has no time limit. Redirects are followed by our own
// loop: 301/302/303 continue as a GET without body, 307/308 repeat method and
// body, the Authorization header only goes to the original host name or its
// subdomains, and the tenth redirect in a row fails with "stopped after 10
// redirects". The proxy comes from HTTPS_PROXY/HTTP_PROXY/NO_PROXY (either
// case); the local machine is never reached through a proxy. Answers are
// decompressed. Exactly the headers given are sent, besides Host,
// User-Agent, Accept-Encoding and Content-Length: no "Expect", no implicit
// "Accept: */*", never a chunked upload.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace tevra::platform {

// A URL that libcurl accepted.
struct URL {
  std::string text;    // as sent on the wire
  std::string scheme;  // lower case
  std::string host;    // lower case, without port or IPv6 brackets
};

// Parses `text` as written: nothing is added or removed except that blanks,
// control characters and non-ASCII bytes in the path and query are
// percent-encoded, and a fragment is dropped (it is never sent). A '%' that
// begins no valid escape, a missing or unknown scheme or a malformed host is
// the request-formation error: `parse "<text>": <reason>`.
Result<URL> ParseURL(std::string_view text);

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";  // GET, POST, PUT, DELETE
  URL url;
  Headers headers;  // sent as given, in order
  // The body, not copied: it must stay alive until Send returns. nullopt
  // sends none (and no Content-Length).
  std::optional<std::string_view> body;
  // Called from inside the transfer with the bytes of the body sent so far
  // and the body's size.
  std::function<void(int64_t sent, int64_t total)> upload_progress;
};

struct Response {
  long status = 0;
  std::string body;  // decompressed
};

struct ClientOptions {
  long connect_timeout_ms = 30'000;
  long tls_handshake_timeout_ms = 10'000;
  int max_redirects = 10;
  // An answer larger than this fails the request instead of exhausting
  // memory.
  size_t max_response_bytes = size_t{64} << 20;
  // Extra name resolutions in CURLOPT_RESOLVE form ("host:port:address"),
  // so tests can give 127.0.0.1 several host names.
  std::vector<std::string> resolve;
};

// Whether a redirect from `from` to `to` may carry the Authorization header:
// only to the original host name or one of its subdomains, and never from
// https down to plain http, where anyone on the way could read the token.
bool KeepsAuthorization(const URL& from, const URL& to);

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

}  // namespace tevra::platform
