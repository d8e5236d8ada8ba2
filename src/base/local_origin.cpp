/*
 * Decides whether a request's Host and Origin header values are acceptable to a local server. Both
 * checks go through ParseHostPort, which splits an authority into a lower-cased host name and a
 * port that must be digits, then drops the port. IsAllowedHost accepts IP literals, localhost
 * names or the bound host. IsAllowedOrigin accepts loopback origins or an origin whose host
 * matches the Host header's host.
 */
#include "base/local_origin.h"

#include <arpa/inet.h>

#include <optional>
#include <string>

#include "base/text.h"

namespace tevra {
namespace {

struct HostPart {
  std::string name;  // lower case, brackets and one trailing dot removed
  bool ipv6 = false;
};

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Splits "host", "host:port", "[v6]" or "[v6]:port". Anything else, an
// unbracketed IPv6 address included, is malformed.
std::optional<HostPart> ParseHostPort(std::string_view text) {
  HostPart part;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // "[]" gives an empty inner string, which inet_pton refuses.
    std::string inner(text.substr(1, close - 1));
    in6_addr addr;
    if (inet_pton(AF_INET6, inner.c_str(), &addr) != 1) return std::nullopt;
    part.name = AsciiLower(inner);
    part.ipv6 = true;
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    // Only the first colon splits, so an unbracketed IPv6 like "::1" leaves an empty host. "a:1:2"
    // leaves a port with a colon; both are refused.
    size_t colon = text.find(':');
    std::string_view host = text.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = text.substr(colon + 1);
      if (port.find(':') != std::string_view::npos) return std::nullopt;
    }
    if (host.empty() || host.find_first_of("[]/\\@ \t") != std::string_view::npos) {
      return std::nullopt;
    }
    // The size check keeps a lone "." as it is instead of emptying it.
    if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);
    part.name = AsciiLower(host);
  }
  // An empty port, as in "host:", passes, since AllDigits is true for an empty string.
  if (!AllDigits(port)) return std::nullopt;
  return part;
}

bool IsIPv4(const std::string& name, in_addr* addr) {
  return inet_pton(AF_INET, name.c_str(), addr) == 1;
}

bool IsLocalhostName(const std::string& name) {
  return name == "localhost" || EndsWith(name, ".localhost");
}

bool IsLoopback(const HostPart& part) {
  if (part.ipv6) {
    in6_addr addr;
    if (inet_pton(AF_INET6, part.name.c_str(), &addr) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&addr)) return true;
    // ::ffff:127.x.y.z names the IPv4 loopback.
    return IN6_IS_ADDR_V4MAPPED(&addr) && addr.s6_addr[12] == 127;
  }
  in_addr v4;
  if (IsIPv4(part.name, &v4)) return (ntohl(v4.s_addr) >> 24) == 127;
  // "localhost.evil.example" does not end in ".localhost", so it is not loopback.
  return IsLocalhostName(part.name);
}

std::string NormalizeBound(std::string_view bound) {
  bound = TrimBlanks(bound);
  // Brackets are stripped only around something, so "[]" is kept whole.
  if (bound.size() > 2 && bound.front() == '[' && bound.back() == ']') {
    bound = bound.substr(1, bound.size() - 2);
  }
  if (bound.size() > 1 && bound.back() == '.') bound.remove_suffix(1);
  return AsciiLower(bound);
}

}  // namespace

bool IsAllowedHost(std::string_view host_header, std::string_view bound_host) {
  host_header = TrimBlanks(host_header);
  if (host_header.empty()) return true;
  auto part = ParseHostPort(host_header);
  if (!part) return false;
  if (part->ipv6) return true;
  in_addr v4;
  if (IsIPv4(part->name, &v4)) return true;
  if (IsLocalhostName(part->name)) return true;
  std::string bound = NormalizeBound(bound_host);
  // An empty bound host never matches, so ":3000" with bound "" stays refused even past the parse.
  return !bound.empty() && part->name == bound;
}

bool IsAllowedOrigin(std::string_view origin_header, std::string_view host_header) {
  origin_header = TrimBlanks(origin_header);
  if (origin_header.empty()) return true;
  size_t sep = origin_header.find("://");
  // "null" and a bare "localhost" have no "://" and are refused; the scheme itself is not checked.
  if (sep == std::string_view::npos || sep == 0) return false;
  std::string_view authority = origin_header.substr(sep + 3);
  if (authority.find('/') != std::string_view::npos) return false;
  auto origin = ParseHostPort(authority);
  if (!origin) return false;
  if (IsLoopback(*origin)) return true;
  auto host = ParseHostPort(TrimBlanks(host_header));
  // Only names are compared, so ports may differ. An empty Host fails to parse, so a non-loopback
  // origin is then refused.
  return host && host->name == origin->name;
}

}  // namespace tevra
