// Calls to external services on behalf of pages under preview, with the
// service's credentials attached. Each call builds an HTTP client of its own
// (http/client.h): no proxy server from the environment, certificates
// verified, compressed answers decoded, no connection kept afterwards.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "base/status.h"
#include "mockapi/answer_body.h"

namespace tevra::mockapi {

inline constexpr size_t kMaxProxyAnswer = size_t{64} << 20;
// What the answers of all calls in progress may hold together.
inline constexpr size_t kProxyAnswerBudget = size_t{256} << 20;

struct ProxyLimits {
  // Upper bound for a whole call, redirects included.
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  // Upper bound for one answer's body, counted after decompression; beyond
  // it the call fails with "answer larger than <size>" (e.g. "64 MiB").
  size_t max_answer = kMaxProxyAnswer;
  // When set and true, a call in progress gives up (used at shutdown).
  const std::atomic<bool>* abort = nullptr;
  // Shared with the other calls in progress; when an answer's next bytes
  // find no room in it, the call fails with a Busy status ("answers in
  // progress hold <size>"). Null: no shared bound.
  std::shared_ptr<AnswerBudget> budget;
};

// What goes with a followed redirect: the service's credentials
// (Authorization, X-Plex-Token) only within the service's origin, that is
// the same scheme, host name (ASCII case-insensitive) and port (a default
// port written or left out is the same port), and once dropped they stay
// dropped for the chain (http::CredentialScope::kSameOrigin). Another port
// on the same machine may be another program, and 127.0.0.1 and localhost
// are two hosts. Credentials sent as query parameters are never added to a
// redirect's URL.

// GET <base url with its path replaced by rest>, sending the token in
// X-Plex-Token. Follows redirects (see above) while fewer than ten requests
// were made; a redirect answering the tenth is an error. A status outside 200..299 is the error
// "Plex server returned <status>". Returns the body.
Result<AnswerBody> proxyPlex(const std::string& url, const std::string& token,
                             const std::string& rest, const ProxyLimits& limits = {});

// <METHOD> <base url with path replaced by rest and query replaced by
// raw_query plus the credential parameter>, with the credential that
// auth_type names. Follows redirects (see above) while fewer than five requests
// were made; a redirect answering the fifth is the result. Returns the body of the final answer
// whatever its status.
Result<AnswerBody> proxyGeneric(const std::string& url, const std::string& token,
                                const std::string& auth_type, const std::string& rest,
                                const std::string& method, const std::string& body,
                                const std::string& raw_query, const ProxyLimits& limits = {});

}  // namespace tevra::mockapi
