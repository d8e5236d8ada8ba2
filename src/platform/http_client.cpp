#include "platform/http_client.h"

#include <curl/curl.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "base/text.h"
#include "base/url_chars.h"

namespace tevra::platform {
namespace {

constexpr char kUserAgent[] = "tevra-cli/0.1.0";

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
using URLHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using CurlString = std::unique_ptr<char, decltype(&curl_free)>;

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
  if (!op.empty()) op[0] = static_cast<char>(op[0] - 'a' + 'A');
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

  CURL* handle = nullptr;
  bool https = false;
  long tls_limit_ms = 0;
  bool tls_timed_out = false;
  const SocketTracker* sockets = nullptr;
  std::optional<std::chrono::steady_clock::time_point> tcp_connected;

  const std::function<void(int64_t, int64_t)>* upload_progress = nullptr;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->body.size() + n > t->limit) {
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
  curl_socket_t fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd != CURL_SOCKET_BAD) sockets->opened.push_back(fd);
  return fd;
}

int CloseSocket(void* user, curl_socket_t fd) {
  auto* sockets = static_cast<SocketTracker*>(user);
  std::erase(sockets->opened, fd);
  return close(fd);
}

// libcurl has no limit for the TLS handshake alone: its connect timeout
// covers TCP and TLS together, and it reports the connect time only once the
// handshake is over too. So the handshake is timed here. libcurl calls this
// at least once a second, also while connecting; the clock starts when one of
// our sockets has a peer (the TCP connection stands) and stops when libcurl
// reports the connection complete (CONNECT_TIME/APPCONNECT_TIME set). A
// transfer on a kept connection opens no socket, so the clock never starts.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (t->https) {
    curl_off_t connected_us = 0, handshaken_us = 0;
    curl_easy_getinfo(t->handle, CURLINFO_CONNECT_TIME_T, &connected_us);
    curl_easy_getinfo(t->handle, CURLINFO_APPCONNECT_TIME_T, &handshaken_us);
    if (connected_us == 0 && handshaken_us == 0) {
      auto now = std::chrono::steady_clock::now();
      if (!t->tcp_connected) {
        for (curl_socket_t fd : t->sockets->opened) {
          sockaddr_storage peer;
          socklen_t len = sizeof peer;
          if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
            t->tcp_connected = now;
            break;
          }
        }
      } else if (now - *t->tcp_connected > std::chrono::milliseconds(t->tls_limit_ms)) {
        t->tls_timed_out = true;
        return 1;
      }
    }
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
  return url;
}

bool KeepsAuthorization(const URL& from, const URL& to) {
  if (from.scheme == "https" && to.scheme != "https") return false;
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

Client::Client(ClientOptions options)
    : options_(std::move(options)), connection_(std::make_unique<Connection>()) {
  static const CURLcode kGlobalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)kGlobalInit;
}

Client::~Client() = default;

namespace {

// One request on `easy` (created on first use). No request is retried by
// us. libcurl itself sends a request once more when a kept connection turns
// out to have been closed by the server before any byte of the answer
// arrived; the libcurl of Debian 12 offers no switch for that, and the
// request never reached the server's application in that case.
Attempt Perform(const ClientOptions& options, EasyHandle* easy, SocketTracker* sockets,
                const std::string& method, const URL& url, const Headers& headers,
                std::optional<std::string_view> body,
                const std::function<void(int64_t, int64_t)>* upload_progress) {
  Attempt a;
  bool has_accept = false, has_content_type = false;
  HeaderList header_list(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : headers) {
    has_accept |= IsHeader(name, "Accept");
    has_content_type |= IsHeader(name, "Content-Type");
    Append(&header_list, name + ": " + value);
  }
  // libcurl would add these by itself; the platform sees only what we write.
  Append(&header_list, "Expect:");
  if (!has_accept) Append(&header_list, "Accept:");
  if (body && !has_content_type) Append(&header_list, "Content-Type:");

  HeaderList resolve(nullptr, curl_slist_free_all);
  for (const auto& entry : options.resolve) Append(&resolve, entry);
  const std::string proxy = ProxyFor(url);
  const std::string no_proxy = NoProxyList();
  char errbuf[CURL_ERROR_SIZE] = {0};

  Transfer t;
  t.limit = options.max_response_bytes;
  t.https = url.scheme == "https";
  t.tls_limit_ms = options.tls_handshake_timeout_ms;
  t.upload_progress = body ? upload_progress : nullptr;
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

  curl_easy_setopt(c, CURLOPT_URL, url.text.c_str());
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, no_proxy.c_str());
  if (resolve) curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, sockets);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, sockets);

  if (body) {
    // The body is handed over in place: CURLOPT_POSTFIELDS does not copy,
    // and the exact size rules out a chunked upload.
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    if (method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  CURLcode rc = curl_easy_perform(c);
  // The handle outlives this call but the buffers, lists and state it points
  // to do not: drop the options once the answer has been read.
  struct ResetAfter {
    CURL* c;
    ~ResetAfter() { curl_easy_reset(c); }
  } reset_after{c};
  if (rc != CURLE_OK) {
    if (t.tls_timed_out) {
      a.error = "TLS handshake timeout";
    } else if (t.too_large) {
      a.error = "response body larger than " + std::to_string(t.limit) + " bytes";
    } else {
      a.error = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
    }
    return a;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
  a.body = std::move(t.body);
  if (IsRedirect(a.status)) {
    curl_header* location = nullptr;
    if (curl_easy_header(c, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK) {
      a.location = location->value;
      char* target = nullptr;
      if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target) {
        a.redirect_url = target;
      }
    }
  }
  return a;
}

}  // namespace

Result<Response> Client::Send(const Request& request) {
  const std::string op = OperationName(request.method);
  URL url = request.url;
  std::string method = request.method;
  std::optional<std::string_view> body = request.body;
  bool send_authorization = true;

  for (int redirects = 0;;) {
    Headers headers;
    for (const auto& header : request.headers) {
      if (!send_authorization && IsHeader(header.first, "Authorization")) continue;
      if (!body && request.body && IsHeader(header.first, "Content-Type")) continue;
      headers.push_back(header);
    }
    Attempt a = Perform(options_, &connection_->easy, &connection_->sockets, method, url, headers,
                        body, body ? &request.upload_progress : nullptr);
    if (!a.error.empty()) return Status::Error(op + " \"" + url.text + "\": " + a.error);
    if (!IsRedirect(a.status) || a.location.empty()) {
      Response r;
      r.status = a.status;
      r.body = std::move(a.body);
      return r;
    }
    if (a.redirect_url.empty()) {
      return Status::Error(op + " \"" + url.text + "\": failed to parse Location header \"" +
                           a.location + "\"");
    }
    if (++redirects >= options_.max_redirects) {
      return Status::Error(op + " \"" + a.location + "\": stopped after " +
                           std::to_string(options_.max_redirects) + " redirects");
    }
    Result<URL> next = ParseURL(a.redirect_url);
    if (!next.ok())
      return Status::Error(op + " \"" + a.location + "\": " + next.status().message());
    if (a.status == 301 || a.status == 302 || a.status == 303) {
      method = "GET";
      body.reset();
    }
    // The token is meant for the platform's own host over the scheme it was
    // given for; a redirect elsewhere must not carry it along.
    send_authorization = KeepsAuthorization(request.url, *next);
    url = std::move(*next);
  }
}

}  // namespace tevra::platform
