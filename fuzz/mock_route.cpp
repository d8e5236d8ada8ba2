// The mock data API's router, fed a sequence of requests on one fresh server.
// Each part of the input (see SplitParts) is one request: "METHOD TARGET" on
// the first line, the body after it.
//
// Properties: every answer is compact JSON with a known status (empty for
// 204), error answers are {"error": text}; a value that a POST stored is
// what a GET of the same target returns, and a DELETE makes it go away.
#include <set>

#include "fuzz_support.h"
#include "mockapi/server_internal.h"

namespace {

using tevra::json;
using tevra::mockapi::ProxyCall;
using tevra::mockapi::Server;

// The answer of a route that does not call out; a proxy call is checked
// here and turned into an empty 0 answer.
Server::Answer Route(Server::Impl& impl, const std::string& method, const std::string& target,
                     const std::string& body) {
  tevra::mockapi::Routed routed = impl.Route({method, target, {}, body});
  FUZZ_CHECK(routed.delayed == (method != "OPTIONS"));
  if (auto* call = std::get_if<ProxyCall>(&routed.next)) {
    FUZZ_CHECK(!call->service.empty());
    FUZZ_CHECK(!call->rest.empty() && call->rest.find('\n') == std::string::npos);
    FUZZ_CHECK(!call->url.empty() || !call->plex);
    FUZZ_CHECK(!call->token.empty() || !call->plex);
    FUZZ_CHECK(call->plex || !call->auth_type.empty());
    return {0, ""};
  }
  Server::Answer answer = std::get<Server::Answer>(std::move(routed.next));
  static const std::set<int> kStatuses = {200, 201, 204, 400, 404, 503};
  FUZZ_CHECK(kStatuses.count(answer.status));
  if (answer.status == 204) {
    FUZZ_CHECK(method == "OPTIONS" && answer.body.empty());
    return answer;
  }
  std::optional<json> doc = tevra::DecodeJSON(answer.body);
  FUZZ_CHECK(doc && doc->is_object());
  FUZZ_CHECK(tevra::EncodeJSON(*doc) == answer.body);
  if (answer.status >= 400) {
    FUZZ_CHECK(doc->size() == 1 && doc->contains("error") && (*doc)["error"].is_string());
  }
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::ostream discard(nullptr);  // the "  [mock]" lines
  Server::Impl impl;
  impl.options.out = &discard;
  for (std::string_view part : tevra::fuzz::SplitParts(tevra::fuzz::AsText(data, size))) {
    size_t eol = part.find('\n');
    std::string_view line = part.substr(0, eol);
    std::string body(eol == std::string_view::npos ? "" : part.substr(eol + 1));
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    std::string method(line.substr(0, blank));
    std::string target(line.substr(blank + 1));

    Server::Answer answer = Route(impl, method, target, body);
    if (method == "POST" && answer.status == 201) {
      json stored = json::parse(answer.body);
      Server::Answer read = Route(impl, "GET", target, "");
      FUZZ_CHECK(read.status == 200);
      json got = json::parse(read.body);
      FUZZ_CHECK(got["key"] == stored["key"] && got["value"] == stored["value"]);
    } else if (method == "DELETE" && answer.status == 200) {
      FUZZ_CHECK(Route(impl, "GET", target, "").status == 404);
    }
  }
  return 0;
}
