#include "mockapi/proxy.h"

#include <memory>
#include <optional>
#include <vector>

#include "base/text.h"
#include "base/url_chars.h"
#include "http/client.h"
#include "mockapi/url.h"

namespace tevra::mockapi {
namespace {

struct OutRequest {
  std::string method;
  std::string url;
  http::Headers headers;
  std::optional<std::string> body;
};

// "64 MiB", "16 KiB", "1000 bytes".
std::string SizeText(size_t bytes) {
  if (bytes > 0 && bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes > 0 && bytes % (size_t{1} << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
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

// Keeps an answer's body as an AnswerBody, within the call's bounds.
class AnswerSink : public http::BodySink {
 public:
  explicit AnswerSink(const ProxyLimits& limits) : body(limits.budget), limits_(limits) {}
  Status Add(std::string_view data) override {
    switch (body.Add(data, limits_.max_answer)) {
      case AnswerBody::Added::kOk:
        return Status::OK();
      case AnswerBody::Added::kTooLarge:
        return Status::Error("answer larger than " + SizeText(limits_.max_answer));
      case AnswerBody::Added::kOverBudget:
        return Status::Busy("answers in progress hold " + SizeText(limits_.budget->limit()));
    }
    return Status::Error("unreachable");
  }

  AnswerBody body;

 private:
  const ProxyLimits& limits_;
};

struct InResponse {
  long status = 0;
  AnswerBody body;
};

// Sends req with a client of its own and follows redirects while fewer than
// max_requests requests were made. A redirect answering the last allowed
// request is returned when last_redirect_is_result, else it is an error.
Result<InResponse> Do(const OutRequest& req, int max_requests, bool last_redirect_is_result,
                      const ProxyLimits& limits) {
  http::ClientOptions options;
  options.connect_timeout_ms = 0;  // within the call's own time limit
  options.tls_handshake_timeout_ms = 0;
  options.total_timeout = limits.timeout;
  options.abort = limits.abort;
  options.abort_message = "canceled: server shutting down";
  options.max_requests = max_requests;
  options.last_redirect_is_result = last_redirect_is_result;
  // A service's credentials are meant for its own origin: another port may
  // be another program.
  options.credentials = {"Authorization", "X-Plex-Token"};
  options.credential_scope = http::CredentialScope::kSameOrigin;
  // The services are reached as the page's author configured them, and no
  // connection outlives its call.
  options.environment_proxy = false;
  options.reuse_connection = false;
  options.user_agent = "";
  // A page's "a/../b" reaches the service as "/b", as a browser would send it.
  options.path_as_is = false;
  // Errors reach the page: a password in the service's URL stays out.
  options.error_urls = http::ErrorURLs::kWithoutPassword;

  auto url = http::ParseURL(req.url);
  if (!url.ok()) return url.status();
  http::Request out;
  out.method = req.method;
  out.url = std::move(*url);
  out.headers = req.headers;
  bool has_body_method = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
  if (req.body) {
    out.body = *req.body;
  } else if (has_body_method) {
    out.body = std::string_view("", 0);  // Content-Length: 0
  }
  out.make_sink = [&limits] { return std::make_unique<AnswerSink>(limits); };
  http::Client client(options);
  auto resp = client.Send(out);
  if (!resp.ok()) return resp.status();
  return InResponse{resp->status, std::move(static_cast<AnswerSink&>(*resp->sink).body)};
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

Result<AnswerBody> proxyPlex(const std::string& url, const std::string& token,
                             const std::string& rest, const ProxyLimits& limits) {
  auto target = TargetURL(url, rest, "");
  if (!target.ok()) return target.status();
  OutRequest req{"GET", *target, {{"X-Plex-Token", token}, {"Accept", "application/json"}}, {}};
  if (Status s = CheckHeaders(req); !s.ok()) return s;
  auto resp = Do(req, 10, /*last_redirect_is_result=*/false, limits);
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
  // The page's query and the credential, joined by "&"; either may be empty.
  std::string query;
  for (const std::string* part :
       std::initializer_list<const std::string*>{&raw_query, &credential}) {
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
  auto resp = Do(req, 5, /*last_redirect_is_result=*/true, limits);
  if (!resp.ok()) return resp.status();
  return std::move(resp->body);
}

}  // namespace tevra::mockapi
