/*
 * Checks Host and Origin headers against the host the local server is bound to, puts origins in
 * one canonical form, and lists the origins a local preview can be reached at. IsAllowedHost and
 * HostForURL both split the header with ParseHostPort. CanonicalOrigin normalizes the incoming
 * Origin in IsAllowedOrigin and also builds each entry PreviewOrigins returns, so the two sides
 * compare in the same form. NormalizeBound gives the bound host one form (trimmed, unbracketed, no
 * trailing dot, lower case) wherever it is compared.
 */
#include "net/local_origin.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/text.h"
#include "net/ip_literal.h"

namespace tevra {
namespace {

struct HostPart {
  std::string name;  // lower case, brackets and one trailing dot removed
  bool ipv6 = false;
};

// Splits "host", "host:port", "[v6]" or "[v6]:port". Anything else, an
// unbracketed IPv6 address included, is malformed.
std::optional<HostPart> ParseHostPort(std::string_view text) {
  HostPart part;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string inner(text.substr(1, close - 1));
    if (!ParseIPv6(inner.c_str())) return std::nullopt;
    part.name = AsciiLower(inner);
    part.ipv6 = true;
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    size_t colon = text.find(':');
    std::string_view host = text.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = text.substr(colon + 1);
      if (port.find(':') != std::string_view::npos) return std::nullopt;
    }
    if (host.empty() || host.find_first_of("[]/\\@ \t") != std::string_view::npos) {
      return std::nullopt;
    }
    // One trailing dot is dropped ("localhost." becomes "localhost"). A lone "." is kept, because
    // of the size check.
    if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);
    part.name = AsciiLower(host);
  }
  if (!AllDigits(port)) return std::nullopt;
  return part;
}

// Uses the strict parser, so "127.1" is a name here and must pass the later name checks.
bool IsIPv4(const std::string& name) { return ParseIPv4(name.c_str()).has_value(); }

// Matches "localhost" and its subdomains such as "a.localhost", but not "xlocalhost".
bool IsLocalhostName(const std::string& name) {
  return name == "localhost" || EndsWith(name, ".localhost");
}

// "[::1]" becomes "::1" and "Example.COM." becomes "example.com". "[]" stays as it is, because of
// the size check.
std::string NormalizeBound(std::string_view bound) {
  bound = TrimBlanks(bound);
  if (bound.size() > 2 && bound.front() == '[' && bound.back() == ']') {
    bound = bound.substr(1, bound.size() - 2);
  }
  if (bound.size() > 1 && bound.back() == '.') bound.remove_suffix(1);
  return AsciiLower(bound);
}

}  // namespace

// A missing Host is allowed. Any IPv6 or strict IPv4 literal and any localhost name is allowed
// whatever the bound host. Any other name must equal the normalized bound host, and an empty bound
// host matches no name.
bool IsAllowedHost(std::string_view host_header, std::string_view bound_host) {
  host_header = TrimBlanks(host_header);
  if (host_header.empty()) return true;
  auto part = ParseHostPort(host_header);
  if (!part) return false;
  // The literal's value is not compared with the bound host; only the name checks below use it.
  if (part->ipv6) return true;
  if (IsIPv4(part->name)) return true;
  if (IsLocalhostName(part->name)) return true;
  std::string bound = NormalizeBound(bound_host);
  return !bound.empty() && part->name == bound;
}

Result<std::string> CanonicalOrigin(std::string_view text) {
  const Status malformed = Status::Error("want scheme://host[:port]");
  size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return malformed;
  std::string scheme = AsciiLower(text.substr(0, sep));
  // sep is above 0, so the scheme has at least one character to index.
  if (scheme[0] < 'a' || scheme[0] > 'z' ||
      scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-.") != std::string::npos) {
    return Status::Error("invalid scheme");
  }
  std::string_view authority = text.substr(sep + 3);
  // These characters would mean a path, query, fragment, userinfo or blank, and none is allowed in
  // an origin.
  if (authority.empty() || authority.find_first_of("/?#@\\ \t") != std::string_view::npos) {
    return malformed;
  }
  std::string host;
  std::string_view port;
  if (authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return Status::Error("invalid IPv6 address");
    std::string inner(authority.substr(1, close - 1));
    auto address = ParseIPv6(inner.c_str());
    if (!address) return Status::Error("invalid IPv6 address");
    host = "[" + FormatIPv6(*address) + "]";
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return malformed;
      port = rest.substr(1);
      if (port.empty()) return Status::Error("invalid port");
    }
  } else {
    size_t colon = authority.find(':');
    host = AsciiLower(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) return Status::Error("invalid port");
    }
    if (host.empty() ||
        host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-._~") != std::string::npos) {
      return Status::Error("invalid host");
    }
  }
  int number = 0;
  if (!port.empty()) {
    // At most five digits, so stoi cannot overflow. The range check then refuses 0 and anything
    // above 65535.
    if (port.size() > 5 || !AllDigits(port)) return Status::Error("invalid port");
    number = std::stoi(std::string(port));
    if (number < 1 || number > 65535) return Status::Error("invalid port");
  } else if (scheme == "http") {
    number = 80;
  } else if (scheme == "https") {
    number = 443;
  }
  std::string origin = scheme + "://" + host;
  if (number != 0) origin += ":" + std::to_string(number);
  return origin;
}

bool IsWildcardHost(std::string_view bound_host) {
  std::string bound = NormalizeBound(bound_host);
  return bound.empty() || bound == "0.0.0.0" || bound == "::";
}

std::vector<std::string> PreviewOrigins(std::string_view bound_host, const std::vector<int>& ports,
                                        const std::vector<std::string>& machine_addresses) {
  auto url_host = [](const std::string& host) {
    // Any host holding a colon is taken as IPv6 and bracketed, so CanonicalOrigin can parse it.
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
  };
  std::string bound = NormalizeBound(bound_host);
  std::vector<std::string> hosts;
  if (!bound.empty()) hosts.push_back(url_host(bound));
  const bool wildcard = IsWildcardHost(bound_host);
  if (wildcard || bound == "localhost" || bound == "127.0.0.1" || bound == "::1") {
    for (const char* loopback : {"localhost", "127.0.0.1", "[::1]"}) hosts.push_back(loopback);
  }
  if (wildcard) {
    for (const std::string& address : machine_addresses) hosts.push_back(url_host(address));
  }
  std::vector<std::string> origins;
  for (const std::string& host : hosts) {
    for (int port : ports) {
      if (port <= 0) continue;
      auto origin = CanonicalOrigin("http://" + host + ":" + std::to_string(port));
      // Hosts that CanonicalOrigin refuses are dropped rather than failing the whole list.
      if (origin.ok() && std::find(origins.begin(), origins.end(), *origin) == origins.end()) {
        origins.push_back(*origin);
      }
    }
  }
  return origins;
}

// Gives "" for a malformed header or a name with characters other than lower-case letters, digits,
// "-" and "."; IPv6 names come back in brackets, lower case but not compressed.
std::string HostForURL(std::string_view host_header) {
  auto part = ParseHostPort(TrimBlanks(host_header));
  if (!part) return "";
  if (part->ipv6) return "[" + part->name + "]";
  if (part->name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-.") != std::string::npos) {
    return "";
  }
  return part->name;
}

// Without an Origin header, a request passes unless Sec-Fetch-Site says "cross-site". With one,
// its canonical form must appear in allowed, so allowed must hold canonical forms such as those
// from PreviewOrigins.
bool IsAllowedOrigin(std::string_view origin_header, std::string_view sec_fetch_site,
                     const std::vector<std::string>& allowed) {
  origin_header = TrimBlanks(origin_header);
  if (origin_header.empty()) return AsciiLower(TrimBlanks(sec_fetch_site)) != "cross-site";
  auto origin = CanonicalOrigin(origin_header);
  return origin.ok() && std::find(allowed.begin(), allowed.end(), *origin) != allowed.end();
}

// Names are compared in lower case. The result is the first of host, origin and sec-fetch-site, in
// that order, that appears at least twice, or "" when none does.
std::string_view RepeatedOriginHeader(const std::vector<std::string>& names) {
  for (std::string_view header : {"host", "origin", "sec-fetch-site"}) {
    int seen = 0;
    for (const std::string& name : names) {
      if (AsciiLower(name) == header && ++seen == 2) return header;
    }
  }
  return "";
}

}  // namespace tevra
