#include "mockapi/proxy.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/local_origin.h"
#include "base/text.h"
#include "base/url_chars.h"
#include "mockapi/url.h"

namespace tevra::mockapi {
namespace {

using Clock = std::chrono::steady_clock;

struct OutRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

struct InResponse {
  long status = 0;
  AnswerBody body;
  std::string redirect_url;  // resolved Location of a redirect, else empty
  // Why the transfer stopped early: the body passed ProxyLimits::max_answer
  // or found no room in the shared budget.
  AnswerBody::Added stopped = AnswerBody::Added::kOk;
};

// "64 MiB", "16 KiB", "1000 bytes".
std::string SizeText(size_t bytes) {
  if (bytes > 0 && bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes > 0 && bytes % (size_t{1} << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

bool IsCredentialHeader(const std::string& name) {
  return name == "Authorization" || name == "X-Plex-Token";
}

bool IsTokenChar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool ValidMethod(std::string_view method) {
  if (method.empty()) return false;
  for (unsigned char c : method) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

// A header value must not be able to start another header line.
bool ValidHeaderValue(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// "GET" -> "Get", as transport errors name the operation.
std::string OperationName(std::string_view method) {
  std::string op = AsciiLower(method);
  if (!op.empty() && op[0] >= 'a' && op[0] <= 'z') op[0] = static_cast<char>(op[0] - 'a' + 'A');
  return op;
}

// Origin of an absolute URL, scheme://host:port in canonical form (see
// CanonicalOrigin), without userinfo; "" when it has none.
std::string OriginOf(const std::string& url) {
  auto parsed = ParseURL(url);
  if (!parsed || parsed->opaque) return "";
  std::string_view authority = parsed->authority;
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  auto origin = CanonicalOrigin(parsed->scheme + "://" + std::string(authority));
  return origin.ok() ? *origin : "";
}

std::string WithoutPassword(const std::string& url) {
  std::string redacted = RedactPassword(url);
  if (redacted == url) return url;
  // Drop the placeholder together with its colon: errors show only the user.
  size_t pos = redacted.find(":xxxxx@");
  return pos == std::string::npos ? redacted : redacted.erase(pos, 6);
}

// Base URL with its path replaced by rest and its query replaced by query.
Result<std::string> TargetURL(const std::string& base, const std::string& rest,
                              const std::string& query) {
  auto parsed = ParseURL(base);
  if (!parsed) return Status::Error("parse \"" + base + "\": invalid URL");
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return Status::Error("unsupported protocol scheme \"" + parsed->scheme + "\"");
  }
  if (parsed->opaque || parsed->authority.empty()) {
    return Status::Error("no host in request URL \"" + base + "\"");
  }
  std::string_view path = rest;
  if (StartsWith(path, "/")) path.remove_prefix(1);
  std::string url =
      parsed->scheme + "://" + parsed->authority + EscapeURLPath("/" + std::string(path));
  if (!query.empty()) url += "?" + query;
  return url;
}

struct BodySink {
  InResponse* resp;
  size_t max;
};

// Stops the transfer (a short count) once the body would pass its bound or
// the budget.
size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  size_t n = size * count;
  sink->resp->stopped = sink->resp->body.Add(std::string_view(data, n), sink->max);
  return sink->resp->stopped == AnswerBody::Added::kOk ? n : 0;
}

int CheckAbort(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* abort = static_cast<const std::atomic<bool>*>(user);
  return abort && abort->load() ? 1 : 0;
}

// One request, one connection, no redirect followed.
Result<InResponse> Perform(const OutRequest& req, Clock::time_point deadline,
                           const ProxyLimits& limits) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Status::Error("cannot create an HTTP client");
  CURL* h = curl.get();
  auto remaining =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (remaining <= 0) return Status::Error("time limit reached");

  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_PROXY, "");  // never a proxy from the environment
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining));
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  InResponse resp{0, AnswerBody(limits.budget), "", AnswerBody::Added::kOk};
  BodySink sink{&resp, limits.max_answer};
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, CheckAbort);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, limits.abort);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  auto add_header = [&](const std::string& line) {
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  };
  for (const auto& [name, value] : req.headers) add_header(name + ": " + value);

  bool has_body_method = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
  if (req.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (req.method != "GET" || req.body) {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (req.body || has_body_method) {
    const std::string& body = req.body ? *req.body : std::string();
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
    add_header("Expect:");
    if (!req.body) add_header("Content-Type:");  // no form type on an empty body
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  CURLcode rc = curl_easy_perform(h);
  if (resp.stopped != AnswerBody::Added::kOk) {
    resp.body = AnswerBody();
    return resp;
  }
  if (rc != CURLE_OK) {
    if (rc == CURLE_ABORTED_BY_CALLBACK) return Status::Error("canceled: server shutting down");
    return Status::Error(errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp.status);
  char* location = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
    resp.redirect_url = location;
  }
  return resp;
}

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Sends req and follows redirects while fewer than max_requests requests
// were made. A redirect answering the last allowed request is returned when
// last_redirect_is_result, else it is an error.
Result<InResponse> Do(OutRequest req, int max_requests, bool last_redirect_is_result,
                      const ProxyLimits& limits) {
  auto deadline = Clock::now() + limits.timeout;
  bool credentials = true;  // once dropped, they stay dropped for the chain
  for (int made = 1;; ++made) {
    auto resp = Perform(req, deadline, limits);
    if (!resp.ok()) {
      return Status::Error(OperationName(req.method) + " \"" + WithoutPassword(req.url) +
                           "\": " + resp.status().message());
    }
    if (resp->stopped == AnswerBody::Added::kTooLarge) {
      return Status::Error("answer larger than " + SizeText(limits.max_answer));
    }
    if (resp->stopped == AnswerBody::Added::kOverBudget) {
      return Status::Busy("answers in progress hold " + SizeText(limits.budget->limit()));
    }
    if (!IsRedirect(resp->status) || resp->redirect_url.empty()) return resp;
    if (made >= max_requests) {
      if (last_redirect_is_result) return resp;
      return Status::Error(OperationName(req.method) + " \"" + WithoutPassword(resp->redirect_url) +
                           "\": stopped after " + std::to_string(max_requests) + " redirects");
    }
    // 301, 302 and 303 turn into a GET without body (HEAD stays HEAD); 307
    // and 308 repeat the request as it was.
    if (resp->status != 307 && resp->status != 308) {
      if (req.method != "GET" && req.method != "HEAD") req.method = "GET";
      req.body.reset();
      std::erase_if(req.headers, [](const auto& h) { return h.first == "Content-Type"; });
    }
    if (credentials && !CredentialsFollowRedirect(req.url, resp->redirect_url)) {
      credentials = false;
      std::erase_if(req.headers, [](const auto& h) { return IsCredentialHeader(h.first); });
    }
    req.url = resp->redirect_url;
  }
}

Status CheckHeaders(const OutRequest& req) {
  for (const auto& [name, value] : req.headers) {
    if (!ValidHeaderValue(value)) {
      return Status::Error("invalid header field value for \"" + name + "\"");
    }
  }
  return Status::OK();
}

}  // namespace

bool CredentialsFollowRedirect(const std::string& from, const std::string& to) {
  std::string origin = OriginOf(from);
  return !origin.empty() && origin == OriginOf(to);
}

Result<AnswerBody> proxyPlex(const std::string& url, const std::string& token,
                             const std::string& rest, const ProxyLimits& limits) {
  auto target = TargetURL(url, rest, "");
  if (!target.ok()) return target.status();
  OutRequest req{"GET", *target, {{"X-Plex-Token", token}, {"Accept", "application/json"}}, {}};
  if (Status s = CheckHeaders(req); !s.ok()) return s;
  auto resp = Do(std::move(req), 10, /*last_redirect_is_result=*/false, limits);
  if (!resp.ok()) return resp.status();
  if (resp->status < 200 || resp->status > 299) {
    return Status::Error("Plex server returned " + std::to_string(resp->status));
  }
  return std::move(resp->body);
}

Result<AnswerBody> proxyGeneric(const std::string& url, const std::string& token,
                                const std::string& auth_type, const std::string& rest,
                                const std::string& method, const std::string& body,
                                const std::string& raw_query, const ProxyLimits& limits) {
  std::string credential;  // query parameter
  std::string authorization;
  if (auth_type.empty() || auth_type == "bearer") {
    authorization = "Bearer " + token;
  } else if (auth_type == "basic") {
    authorization = "Basic " + Base64(token);
  } else if (auth_type == "plex_token") {
    credential = "X-Plex-Token=" + QueryEscape(token);
  } else if (auth_type == "api_key") {
    credential = "api_key=" + QueryEscape(token);
  } else if (StartsWith(auth_type, "query:") && auth_type.size() > 6 &&
             auth_type.find('\n') == std::string::npos) {
    credential = auth_type.substr(6) + "=" + QueryEscape(token);
  }
  std::string query;
  for (const std::string* part :
       std::initializer_list<const std::string*>{&raw_query, &credential}) {  // filterEmpty
    if (part->empty()) continue;
    if (!query.empty()) query += "&";
    query += *part;
  }
  auto target = TargetURL(url, rest, query);
  if (!target.ok()) return target.status();

  OutRequest req;
  req.method = AsciiUpper(method);
  if (!ValidMethod(req.method)) return Status::Error("invalid method \"" + req.method + "\"");
  req.url = *target;
  req.headers.emplace_back("Accept", "application/json");
  if (!body.empty()) {
    req.body = body;
    req.headers.emplace_back("Content-Type", "application/json");
  }
  if (!authorization.empty()) req.headers.emplace_back("Authorization", authorization);
  if (Status s = CheckHeaders(req); !s.ok()) return s;
  auto resp = Do(std::move(req), 5, /*last_redirect_is_result=*/true, limits);
  if (!resp.ok()) return resp.status();
  return std::move(resp->body);
}

}  // namespace tevra::mockapi
