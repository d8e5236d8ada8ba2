#include "http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "base/text.h"
#include "base/url_chars.h"
#include "os/socket.h"

namespace tevra::http {
namespace {

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
using URLHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using CurlString = std::unique_ptr<char, decltype(&curl_free)>;
using Clock = std::chrono::steady_clock;

// Characters a path may carry as they are; everything else is escaped on
// the way out, as a browser would.
bool KeptInPath(unsigned char c) {
  return IsUnreservedURLChar(c) || IsSubDelimURLChar(c) || c == ':' || c == '@' || c == '/' ||
         c == '%' || c == '[' || c == ']';
}

// A query goes out as written, but for blanks and control and non-ASCII bytes.
bool IsVisibleASCII(unsigned char c) { return c > 0x20 && c < 0x7F; }

// "POST" -> "Post", the way transport errors name the request.
std::string OperationName(std::string_view method) {
  std::string op = AsciiLower(method);
  if (!op.empty() && op[0] >= 'a' && op[0] <= 'z') op[0] = static_cast<char>(op[0] - 'a' + 'A');
  return op;
}

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsDomainOrSubdomain(const std::string& sub, const std::string& parent) {
  if (sub == parent) return true;
  if (sub.find(':') != std::string::npos) return false;  // IPv6 literals have no subdomains
  return EndsWith(sub, "." + parent);
}

bool IsHeader(const std::string& name, std::string_view wanted) {
  return AsciiLower(name) == AsciiLower(wanted);
}

std::string Getenv(const char* upper, const char* lower) {
  const char* v = std::getenv(upper);
  if (v == nullptr || *v == '\0') v = std::getenv(lower);
  return v == nullptr ? std::string() : std::string(v);
}

// The sockets libcurl opened through us. A connection outlives the transfer
// that opened it, and libcurl closes it later through the callback data it
// was opened with, so this lives as long as the handle.
struct SocketTracker {
  // Opened since the current transfer began and still open; a connection
  // kept from an earlier transfer is not in here.
  std::vector<curl_socket_t> opened;
};

// Per-transfer state shared with libcurl's callbacks.
struct Transfer {
  std::string body;
  size_t limit = 0;
  bool too_large = false;
  BodySink* sink = nullptr;  // set: the body goes there instead
  Status sink_error;

  CURL* handle = nullptr;
  bool https = false;
  long tls_limit_ms = 0;
  bool tls_timed_out = false;
  const SocketTracker* sockets = nullptr;
  std::optional<Clock::time_point> tcp_connected;

  const std::atomic<bool>* abort = nullptr;
  bool aborted = false;
  const std::function<void(int64_t, int64_t)>* upload_progress = nullptr;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->sink != nullptr) {
    t->sink_error = t->sink->Add(std::string_view(data, n));
    return t->sink_error.ok() ? n : 0;
  }
  if (n > t->limit - t->body.size()) {
    t->too_large = true;
    return 0;  // makes libcurl fail the transfer with a write error
  }
  t->body.append(data, n);
  return n;
}

// The sockets are opened here so the handshake timer below can see when one
// of them has connected.
curl_socket_t OpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* sockets = static_cast<SocketTracker*>(user);
  os::NativeSocket fd = os::OpenClientSocket(address->family, address->socktype, address->protocol);
  if (fd == os::kNoSocket) return CURL_SOCKET_BAD;
  sockets->opened.push_back(fd);
  return fd;
}

int CloseSocket(void* user, curl_socket_t fd) {
  auto* sockets = static_cast<SocketTracker*>(user);
  std::erase(sockets->opened, fd);
  return os::CloseClientSocket(fd);
}

// libcurl has no limit for the TLS handshake alone: its connect timeout
// covers TCP and TLS together, and it reports the connect time only once the
// handshake is over too. So the handshake is timed here. libcurl calls this
// at least once a second, also while connecting; the clock starts when one of
// our sockets has a peer (the TCP connection stands) and stops when libcurl
// reports the connection complete (CONNECT_TIME/APPCONNECT_TIME set). A
// transfer on a kept connection opens no socket, so the clock never starts.
bool TLSHandshakeTimedOut(Transfer* t) {
  curl_off_t connected_us = 0, handshaken_us = 0;
  curl_easy_getinfo(t->handle, CURLINFO_CONNECT_TIME_T, &connected_us);
  curl_easy_getinfo(t->handle, CURLINFO_APPCONNECT_TIME_T, &handshaken_us);
  if (connected_us != 0 || handshaken_us != 0) return false;
  auto now = Clock::now();
  if (!t->tcp_connected) {
    for (curl_socket_t fd : t->sockets->opened) {
      if (os::SocketHasPeer(fd)) {
        t->tcp_connected = now;
        break;
      }
    }
    return false;
  }
  return now - *t->tcp_connected > std::chrono::milliseconds(t->tls_limit_ms);
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (t->abort != nullptr && t->abort->load()) {
    t->aborted = true;
    return 1;
  }
  if (t->https && t->tls_limit_ms > 0 && TLSHandshakeTimedOut(t)) {
    t->tls_timed_out = true;
    return 1;
  }
  if (t->upload_progress != nullptr && *t->upload_progress && ultotal > 0) {
    (*t->upload_progress)(ulnow, ultotal);
  }
  return 0;
}

void Append(HeaderList* list, const std::string& line) {
  curl_slist* head = curl_slist_append(list->get(), line.c_str());
  if (head == nullptr) return;
  // The head stays the same after the first append; release before reset so
  // the list is not freed under us.
  list->release();
  list->reset(head);
}

struct Attempt {
  std::string error;  // non-empty: transport failure
  Status sink_error;  // the sink's own error, returned as it is
  long status = 0;
  std::string body;
  std::string location;      // raw Location header of a redirect
  std::string redirect_url;  // Location resolved against the request's URL
};

// The proxy for `url` from the environment, or "" for none. libcurl reads
// only the lower-case http_proxy, so the choice is made here for both cases.
std::string ProxyFor(const URL& url) {
  if (Getenv("NO_PROXY", "no_proxy") == "*") return "";
  return url.scheme == "https" ? Getenv("HTTPS_PROXY", "https_proxy")
                               : Getenv("HTTP_PROXY", "http_proxy");
}

// NO_PROXY plus the local machine, which is never reached through a proxy.
std::string NoProxyList() {
  std::string list = Getenv("NO_PROXY", "no_proxy");
  if (!list.empty()) list += ',';
  list += "localhost,127.0.0.0/8,::1";
  return list;
}

}  // namespace

Result<URL> ParseURL(std::string_view text) {
  auto fail = [&](std::string_view reason) {
    return Status::Error("parse \"" + std::string(text) + "\": " + std::string(reason));
  };
  std::string_view rest = text.substr(0, text.find('#'));

  size_t authority = rest.find("://");
  authority = authority == std::string_view::npos ? 0 : authority + 3;
  size_t path_start = rest.find_first_of("/?", authority);
  if (path_start == std::string_view::npos) path_start = rest.size();
  size_t query_start = rest.find('?');
  if (query_start == std::string_view::npos) query_start = rest.size();

  if (size_t bad = InvalidPercentEscapeAt(rest.substr(0, query_start));
      bad != std::string_view::npos) {
    return fail("invalid URL escape \"" + std::string(rest.substr(bad, 3)) + "\"");
  }

  // With a "?" before "://", all after the authority is escaped as a query.
  size_t path_end = std::max(path_start, query_start);
  std::string wire(rest.substr(0, path_start));
  AppendPercentEscaped(rest.substr(path_start, path_end - path_start), KeptInPath, &wire);
  AppendPercentEscaped(rest.substr(path_end), IsVisibleASCII, &wire);

  URLHandle u(curl_url(), curl_url_cleanup);
  if (!u) return fail("out of memory");
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, wire.c_str(), CURLU_PATH_AS_IS);
  if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));

  URL url;
  url.text = std::move(wire);
  char* part = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    CurlString owned(part, curl_free);
    url.scheme = AsciiLower(part);
  }
  part = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    CurlString owned(part, curl_free);
    std::string host = AsciiLower(part);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);
    }
    url.host = std::move(host);
  }
  part = nullptr;
  if (curl_url_get(u.get(), CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    CurlString owned(part, curl_free);
    url.port = std::atoi(part);
  }
  return url;
}

bool CredentialsFollow(CredentialScope scope, const URL& from, const URL& to) {
  if (from.scheme == "https" && to.scheme != "https") return false;
  if (scope == CredentialScope::kSameOrigin) {
    return from.scheme == to.scheme && from.host == to.host && from.port == to.port;
  }
  return IsDomainOrSubdomain(to.host, from.host);
}

// The one handle of a Client. libcurl keeps its connections, TLS sessions
// and name resolutions in the handle across curl_easy_reset, so every
// transfer resets the options and sets them anew, and still reuses what it
// can.
struct Client::Connection {
  SocketTracker sockets;  // declared first: the handle's cleanup still closes sockets
  EasyHandle easy{nullptr, curl_easy_cleanup};
};

// libcurl starts on the first request rather than when a client is made,
// so that a command that sends nothing never pays for it.
Client::Client(ClientOptions options)
    : options_(std::move(options)), connection_(std::make_unique<Connection>()) {}

Client::~Client() = default;

namespace {

// The URL without the password of its userinfo, if any.
std::string WithoutPassword(std::string_view url) {
  auto span = FindURLPassword(url);
  if (!span) return std::string(url);
  return std::string(url.substr(0, span->colon)) + std::string(url.substr(span->at));
}

// One request of a chain, as Send hands it to Perform.
struct Hop {
  const std::string& method;
  const URL& url;
  const Headers& headers;
  std::optional<std::string_view> body;
  const std::function<void(int64_t, int64_t)>* upload_progress;
  BodySink* sink;
  std::optional<Clock::time_point> deadline;
};

// Exactly the headers given: libcurl would add some by itself.
HeaderList HeaderLines(const Hop& hop) {
  bool has_accept = false, has_content_type = false;
  HeaderList list(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : hop.headers) {
    has_accept |= IsHeader(name, "Accept");
    has_content_type |= IsHeader(name, "Content-Type");
    Append(&list, name + ": " + value);
  }
  Append(&list, "Expect:");
  if (!has_accept) Append(&list, "Accept:");
  if (hop.body && !has_content_type) Append(&list, "Content-Type:");
  return list;
}

// Everything Perform keeps alive while libcurl points to it.
struct TransferSetup {
  HeaderList headers{nullptr, curl_slist_free_all};
  HeaderList resolve{nullptr, curl_slist_free_all};
  std::string proxy;
  std::string no_proxy;
  char errbuf[CURL_ERROR_SIZE] = {0};
};

void SetOptions(CURL* c, const ClientOptions& options, const Hop& hop, long timeout_ms,
                SocketTracker* sockets, Transfer* t, TransferSetup* setup) {
  curl_easy_setopt(c, CURLOPT_URL, hop.url.text.c_str());
  if (options.path_as_is) curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  if (options.connect_timeout_ms > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
  }
  if (timeout_ms > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  if (!options.reuse_connection) curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  if (!options.user_agent.empty()) {
    curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, setup->headers.get());
  curl_easy_setopt(c, CURLOPT_PROXY, setup->proxy.c_str());
  if (options.environment_proxy) curl_easy_setopt(c, CURLOPT_NOPROXY, setup->no_proxy.c_str());
  if (setup->resolve) curl_easy_setopt(c, CURLOPT_RESOLVE, setup->resolve.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, t);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, setup->errbuf);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, sockets);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, sockets);

  if (hop.body) {
    // The body is handed over in place: CURLOPT_POSTFIELDS does not copy,
    // and the exact size rules out a chunked upload.
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, hop.body->data());
    if (hop.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else if (hop.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (hop.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
}

// The answer of a finished transfer: status, body and where a redirect leads.
void ReadAnswer(CURL* c, Transfer* t, Attempt* a) {
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a->status);
  a->body = std::move(t->body);
  if (!IsRedirect(a->status)) return;
  curl_header* location = nullptr;
  if (curl_easy_header(c, "Location", 0, CURLH_HEADER, -1, &location) != CURLHE_OK) return;
  a->location = location->value;
  char* target = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target) {
    a->redirect_url = target;
  }
}

// One request on `easy` (created on first use). No request is retried by
// us. libcurl itself sends a request once more when a kept connection turns
// out to have been closed by the server before any byte of the answer
// arrived; the libcurl of Debian 12 offers no switch for that, and the
// request never reached the server's application in that case.
Attempt Perform(const ClientOptions& options, EasyHandle* easy, SocketTracker* sockets,
                const Hop& hop) {
  Attempt a;
  long timeout_ms = 0;
  if (hop.deadline) {
    timeout_ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(*hop.deadline - Clock::now())
            .count());
    if (timeout_ms <= 0) {
      a.error = "time limit reached";
      return a;
    }
  }
  TransferSetup setup;
  setup.headers = HeaderLines(hop);
  for (const auto& entry : options.resolve) Append(&setup.resolve, entry);
  if (options.environment_proxy) {
    setup.proxy = ProxyFor(hop.url);
    setup.no_proxy = NoProxyList();
  }

  Transfer t;
  t.limit = options.max_response_bytes;
  t.sink = hop.sink;
  t.https = hop.url.scheme == "https";
  t.tls_limit_ms = options.tls_handshake_timeout_ms;
  t.abort = options.abort;
  t.upload_progress = hop.body ? hop.upload_progress : nullptr;
  t.sockets = sockets;
  sockets->opened.clear();

  if (!*easy) easy->reset(curl_easy_init());
  if (!*easy) {
    a.error = "cannot create a transfer handle";
    return a;
  }
  CURL* c = easy->get();
  curl_easy_reset(c);
  t.handle = c;
  SetOptions(c, options, hop, timeout_ms, sockets, &t, &setup);

  CURLcode rc = curl_easy_perform(c);
  // The handle outlives this call but the buffers, lists and state it points
  // to do not: drop the options once the answer has been read.
  struct ResetAfter {
    CURL* c;
    ~ResetAfter() { curl_easy_reset(c); }
  } reset_after{c};
  if (!t.sink_error.ok()) {
    a.sink_error = std::move(t.sink_error);
  } else if (rc != CURLE_OK) {
    if (t.aborted) {
      a.error = options.abort_message;
    } else if (t.tls_timed_out) {
      a.error = "TLS handshake timeout";
    } else if (t.too_large) {
      a.error = "response body larger than " + std::to_string(t.limit) + " bytes";
    } else {
      a.error = setup.errbuf[0] != '\0' ? setup.errbuf : curl_easy_strerror(rc);
    }
  } else {
    ReadAnswer(c, &t, &a);
  }
  return a;
}

Response Answered(Attempt* a, std::unique_ptr<BodySink> sink) {
  Response r;
  r.status = a->status;
  r.body = std::move(a->body);
  r.sink = std::move(sink);
  return r;
}

}  // namespace

Result<Response> Client::Send(const Request& request) {
  static const CURLcode kGlobalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)kGlobalInit;
  const std::string op = OperationName(request.method);
  const bool hide = options_.error_urls == ErrorURLs::kWithoutPassword;
  auto shown = [&](const std::string& text) { return hide ? WithoutPassword(text) : text; };
  std::optional<Clock::time_point> deadline;
  if (options_.total_timeout.count() > 0) deadline = Clock::now() + options_.total_timeout;
  URL url = request.url;
  std::string method = request.method;
  std::optional<std::string_view> body = request.body;
  bool send_credentials = true;  // once dropped, they stay dropped for the chain
  auto is_credential = [&](const std::string& name) {
    return std::any_of(options_.credentials.begin(), options_.credentials.end(),
                       [&](const std::string& c) { return IsHeader(name, c); });
  };

  for (int made = 1;; ++made) {
    Headers headers;
    for (const auto& header : request.headers) {
      if (!send_credentials && is_credential(header.first)) continue;
      if (!body && request.body && IsHeader(header.first, "Content-Type")) continue;
      headers.push_back(header);
    }
    std::unique_ptr<BodySink> sink = request.make_sink ? request.make_sink() : nullptr;
    Attempt a =
        Perform(options_, &connection_->easy, &connection_->sockets,
                Hop{method, url, headers, body, &request.upload_progress, sink.get(), deadline});
    if (!a.sink_error.ok()) return a.sink_error;
    if (!a.error.empty()) return Status::Error(op + " \"" + shown(url.text) + "\": " + a.error);
    if (!IsRedirect(a.status) || a.location.empty()) return Answered(&a, std::move(sink));
    if (a.redirect_url.empty()) {
      return Status::Error(op + " \"" + shown(url.text) + "\": failed to parse Location header \"" +
                           a.location + "\"");
    }
    const std::string shown_location = hide ? WithoutPassword(a.redirect_url) : a.location;
    if (made >= options_.max_requests) {
      if (options_.last_redirect_is_result) return Answered(&a, std::move(sink));
      return Status::Error(op + " \"" + shown_location + "\": stopped after " +
                           std::to_string(options_.max_requests) + " redirects");
    }
    Result<URL> next = ParseURL(a.redirect_url);
    if (!next.ok())
      return Status::Error(op + " \"" + shown_location + "\": " + next.status().message());
    if (a.status == 301 || a.status == 302 || a.status == 303) {
      if (method != "HEAD") method = "GET";
      body.reset();
    }
    // The credentials are meant for the original URL; a redirect elsewhere
    // must not carry them along.
    send_credentials =
        send_credentials && CredentialsFollow(options_.credential_scope, request.url, *next);
    url = std::move(*next);
  }
}

}  // namespace tevra::http
