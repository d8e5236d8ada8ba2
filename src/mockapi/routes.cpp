// The mock API's router: the Host/Origin refusal, then the routes (the
// current user, the table data routes and the external-service route).
#include <mutex>
#include <shared_mutex>

#include "base/mock_user.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "mockapi/server_internal.h"
#include "mockapi/url.h"
#include "net/local_origin.h"

namespace tevra::mockapi {
namespace {

constexpr std::string_view kWebsitesPrefix = "/api/v1/websites/";

// Built once, on first use, as a function-local static and returned by reference for every GET
// /api/v1/users/me.
const std::string& MockUser() {
  static const std::string user = EncodeJSON(json{{"id", kMockUser.id},
                                                  {"email", std::string(kMockUser.email)},
                                                  {"username", std::string(kMockUser.api_username)},
                                                  {"public", kMockUser.is_public},
                                                  {"extra", {{"isAdmin", kMockUser.is_admin}}}});
  return user;
}

// The part after "/api/v1/websites/<website>/", where the website segment is
// any non-empty text without "/".
bool AfterWebsite(std::string_view path, std::string_view* rest) {
  if (!StartsWith(path, kWebsitesPrefix)) return false;
  path.remove_prefix(kWebsitesPrefix.size());
  size_t slash = path.find('/');
  if (slash == 0 || slash == std::string_view::npos) return false;
  *rest = path.substr(slash + 1);
  return true;
}

// Removes "<segment>" (non-empty, no "/") from the front of text.
bool TakeSegment(std::string_view* text, std::string* segment) {
  size_t slash = text->find('/');
  std::string_view seg = text->substr(0, slash);
  if (seg.empty()) return false;
  *segment = std::string(seg);
  text->remove_prefix(seg.size());
  return true;
}

bool TakePrefix(std::string_view* text, std::string_view prefix) {
  if (!StartsWith(*text, prefix)) return false;
  text->remove_prefix(prefix.size());
  return true;
}

// /api/v1/websites/<w>/tables/<table>/data
bool MatchTableList(std::string_view path, std::string* table) {
  std::string_view rest;
  return AfterWebsite(path, &rest) && TakePrefix(&rest, "tables/") && TakeSegment(&rest, table) &&
         rest == "/data";
}

// /api/v1/websites/<w>/tables/<table>/data/<key>
bool MatchTableEntry(std::string_view path, std::string* table, std::string* key) {
  std::string_view rest;
  return AfterWebsite(path, &rest) && TakePrefix(&rest, "tables/") && TakeSegment(&rest, table) &&
         TakePrefix(&rest, "/data/") && TakeSegment(&rest, key) && rest.empty();
}

// /api/v1/websites/<w>/external/<service>[/<rest>]; the rest holds no line
// feed (it is matched by "." in the route's pattern).
bool MatchExternal(std::string_view path, std::string* service, std::string* rest_path) {
  std::string_view rest;
  if (!AfterWebsite(path, &rest) || !TakePrefix(&rest, "external/") ||
      !TakeSegment(&rest, service)) {
    return false;
  }
  if (rest.find('\n') != std::string_view::npos) return false;
  // The rest path loses one leading "/"; nothing left means the root.
  if (!rest.empty()) rest.remove_prefix(1);
  *rest_path = rest.empty() ? "/" : std::string(rest);
  return true;
}

// updated_at is the time of this answer; no timestamp is stored with the value.
std::string EntryBody(const std::string& key, const json& value) {
  return EncodeJSON(json{{"key", key}, {"updated_at", NowTimestamp()}, {"value", value}});
}

Server::Answer NotFound() { return {404, jsonErr("Not found")}; }

}  // namespace

// Checks run in a fixed order: a repeated header first (a repeated host header gives the host
// refusal, any other repeated name gives the origin refusal), then the Host header against the
// bound host, then the Origin under a shared lock on the allowed origins.
std::optional<Server::Answer> Server::Impl::Refuse(const HttpRequest& request) {
  auto header = [&](const char* name) {
    auto it = request.headers.find(name);
    return it == request.headers.end() ? std::string() : it->second;
  };
  auto host_refused = [] { return Server::Answer{403, jsonErr("Forbidden: host not allowed")}; };
  auto origin_refused = [] {
    return Server::Answer{403, jsonErr("Forbidden: origin not allowed")};
  };
  std::string_view repeated = RepeatedOriginHeader(request.header_names);
  if (repeated == "host") return host_refused();
  if (!repeated.empty()) return origin_refused();
  if (!IsAllowedHost(header("host"), options.bound_host)) return host_refused();
  std::shared_lock lock(origins_mu);
  if (!IsAllowedOrigin(header("origin"), header("sec-fetch-site"), allowed_origins)) {
    return origin_refused();
  }
  return std::nullopt;
}

// Refusals and OPTIONS answers are not delayed, while every other dispatched answer is. Any
// exception from Dispatch becomes a 500 answer, and a body is logged only by its size.
Routed Server::Impl::Route(const HttpRequest& request) {
  if (auto refused = Refuse(request)) return {std::move(*refused), /*delayed=*/false};
  const std::string& method = request.method;
  if (method != "OPTIONS" && !request.body.empty()) {
    Print("  [mock] " + method + " " + request.target +
          " body=" + std::to_string(request.body.size()) + "B");
  }
  bool delayed = method != "OPTIONS";
  try {
    return {Dispatch(method, request.target, request.body), delayed};
  } catch (...) {
    return {Server::Answer{500, jsonErr("internal error")}, delayed};
  }
}

// OPTIONS is answered before the target is parsed, so even an invalid target gets 204. The routes
// are then tried in order: the current user, the table list, a table entry, and the external
// service.
Routed::Next Server::Impl::Dispatch(const std::string& method, const std::string& target,
                                    const std::string& body) {
  if (method == "OPTIONS") return Server::Answer{204, ""};
  auto url = ParseURL(target);
  if (!url) return Server::Answer{400, jsonErr("invalid path")};
  const std::string& path = url->path;

  if (path == "/api/v1/users/me" && method == "GET") return Server::Answer{200, MockUser()};

  std::string table, key;
  if (MatchTableList(path, &table)) return ListKeys(method, table);
  if (MatchTableEntry(path, &table, &key)) return RouteEntry(method, table, key, body);
  std::string service, rest;
  if (MatchExternal(path, &service, &rest)) {
    return RouteExternal(method, service, rest, body, url->raw_query);
  }
  return NotFound();
}

// Only GET is answered. A missing or non-object table lists no keys and, unlike the entry routes,
// is not created.
Routed::Next Server::Impl::ListKeys(const std::string& method, const std::string& table) {
  if (method != "GET") return NotFound();
  json keys = json::array();
  {
    std::shared_lock lock(mu);
    auto it = tables.find(table);
    if (it != tables.end() && it->second.is_object()) {
      for (const auto& [name, value] : it->second.items()) keys.push_back(name);
    }
  }
  return Server::Answer{200, EncodeJSON(json{{"keys", std::move(keys)}})};
}

// GET first looks under a shared lock. If the table is missing, it takes the exclusive lock,
// creates the table and looks up the key again, since a writer may have added it in between. POST
// accepts an object or null; the stored value is the "value" member, or null when it is absent.
// Even invalid JSON, a missing DELETE key or an unknown method leaves the table created. Saving is
// requested only after the lock is released.
Routed::Next Server::Impl::RouteEntry(const std::string& method, const std::string& table,
                                      const std::string& key, const std::string& body) {
  // Every method on an entry path brings its table into being.
  auto ensure_table = [&]() -> json& {
    json& t = tables[table];
    if (!t.is_object()) t = json::object();
    return t;
  };
  if (method == "GET") {
    {
      std::shared_lock lock(mu);
      auto it = tables.find(table);
      if (it != tables.end() && it->second.is_object()) {
        auto entry = it->second.find(key);
        if (entry == it->second.end()) return NotFound();
        return Server::Answer{200, EntryBody(key, *entry)};
      }
    }
    std::unique_lock lock(mu);
    json& t = ensure_table();
    auto entry = t.find(key);
    if (entry == t.end()) return NotFound();
    return Server::Answer{200, EntryBody(key, *entry)};
  }
  if (method == "POST") {
    auto decoded = DecodeValue(body);
    if (!decoded || !(decoded->is_object() || decoded->is_null())) {
      std::unique_lock lock(mu);
      ensure_table();
      return Server::Answer{400, jsonErr("invalid JSON")};
    }
    json value;
    if (decoded->is_object()) {
      auto it = decoded->find("value");
      if (it != decoded->end()) value = std::move(*it);
    }
    std::string answer = EntryBody(key, value);
    {
      std::unique_lock lock(mu);
      ensure_table()[key] = std::move(value);
    }
    RequestSave();
    return Server::Answer{201, std::move(answer)};
  }
  if (method == "DELETE") {
    bool erased;
    {
      std::unique_lock lock(mu);
      erased = ensure_table().erase(key) > 0;
    }
    if (!erased) return NotFound();
    RequestSave();
    return Server::Answer{200, EncodeJSON(json{{"success", true}})};
  }
  {
    std::shared_lock lock(mu);
    auto it = tables.find(table);
    if (it != tables.end() && it->second.is_object()) return NotFound();
  }
  std::unique_lock lock(mu);
  ensure_table();
  return NotFound();  // no external route has a tables segment
}

// Only the exact name "plex" reads plex_config, and it needs a non-empty url and token. Any other
// service counts as configured when its "<service>_config" table has a url member that is not
// null, and a missing or empty auth_type becomes "bearer". The ProxyCall is returned rather than
// run, so the network call happens after every table lock is released.
Routed::Next Server::Impl::RouteExternal(const std::string& method, const std::string& service,
                                         const std::string& rest, const std::string& body,
                                         const std::string& raw_query) {
  ProxyCall call;
  call.service = service;
  call.rest = rest;
  if (service == "plex") {
    call.plex = true;
    {
      std::shared_lock lock(mu);
      auto it = tables.find("plex_config");
      if (it != tables.end() && it->second.is_object()) {
        call.url = StringMember(it->second, "url");
        call.token = StringMember(it->second, "token");
      }
    }
    if (call.url.empty() || call.token.empty()) {
      return Server::Answer{503, jsonErr("Plex server not configured")};
    }
    return call;
  }
  bool configured = false;
  {
    std::shared_lock lock(mu);
    auto it = tables.find(service + "_config");
    if (it != tables.end() && it->second.is_object()) {
      auto url_member = it->second.find("url");
      configured = url_member != it->second.end() && !url_member->is_null();
      call.url = StringMember(it->second, "url");
      call.token = StringMember(it->second, "token");
      call.auth_type = StringMember(it->second, "auth_type");
    }
  }
  if (!configured) {
    return Server::Answer{503, jsonErr("Service '" + service + "' not configured")};
  }
  if (call.auth_type.empty()) call.auth_type = "bearer";
  call.method = method;
  call.body = body;
  call.raw_query = raw_query;
  return call;
}

// The stopping flag lets shutdown abort a call in progress. A Busy status (the shared budget is
// full) becomes 503 and any other failure 502, while success is always 200 with the service's body
// kept in service_body.
Server::Answer Server::Impl::RunProxy(const ProxyCall& call) {
  ProxyLimits limits{options.proxy_timeout, options.proxy_max_answer, &stopping, answer_budget};
  auto result = call.plex ? proxyPlex(call.url, call.token, call.rest, limits)
                          : proxyGeneric(call.url, call.token, call.auth_type, call.rest,
                                         call.method, call.body, call.raw_query, limits);
  if (!result.ok()) {
    std::string name = call.plex ? "Plex" : call.service;
    return {result.status().IsBusy() ? 503 : 502,
            jsonErr("Failed to proxy " + name + " request: " + result.status().message())};
  }
  return {200, "", std::move(*result)};
}

// Runs a proxy call synchronously, moves the service body into the plain body and leaves
// service_body empty, so callers without a socket see one string.
Server::Answer Server::routeRequest(const std::string& method, const std::string& target,
                                    const std::map<std::string, std::string>& headers,
                                    const std::string& body) {
  Routed routed = impl_->Route(HttpRequest{method, target, headers, body});
  if (auto* call = std::get_if<ProxyCall>(&routed.next)) {
    Answer answer = impl_->RunProxy(*call);
    answer.body += answer.service_body.Join();
    answer.service_body = AnswerBody();
    return answer;
  }
  return std::get<Server::Answer>(std::move(routed.next));
}

std::string jsonErr(std::string_view message) {
  return EncodeJSON(json{{"error", std::string(message)}});
}

}  // namespace tevra::mockapi
