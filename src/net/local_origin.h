// Which requests a local development server accepts from a browser.
//
// A page on any web site can make the user's browser send requests to a
// server on localhost, and a site whose name is re-pointed at 127.0.0.1 (DNS
// rebinding) can even read the answers. Checking the Host header stops the
// second; checking the Origin header (and, without one, the browser's
// Sec-Fetch-Site mark) stops the first. Tools that send none of these headers
// (curl, scripts) are not affected.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace tevra {

// True when a request with this Host header value may be served by a local
// dev server bound to bound_host: the host part is an IP literal (v4, or v6 in
// brackets), "localhost", a name ending in ".localhost", or equals bound_host
// (ASCII case-insensitive; one trailing dot ignored). An absent Host (empty)
// is allowed; a malformed one is not.
bool IsAllowedHost(std::string_view host_header, std::string_view bound_host);

// An origin ("scheme://host[:port]", nothing else) in the form a browser
// sends it, for comparison: scheme and host in lower case, an IPv6 address
// in brackets and written the short way, the port in decimal and always
// present for http (80) and https (443). Errors: the reason the text is not
// such an origin ("want scheme://host[:port]", "invalid port", ...).
Result<std::string> CanonicalOrigin(std::string_view text);

// True when bound_host listens on every address of the machine: "",
// 0.0.0.0, :: or [::].
bool IsWildcardHost(std::string_view bound_host);

// The origins of the pages a preview bound to bound_host serves:
// http://<bound_host>:<port> for each port, and the same with localhost,
// 127.0.0.1 and [::1] when bound_host is one of those or a wildcard address
// (IsWildcardHost), and, for a wildcard address only, with each of
// machine_addresses (the machine's own numeric addresses, IPv6 ones without
// brackets). Canonical forms, without repeats; ports of 0 and hosts that
// make no origin are left out.
std::vector<std::string> PreviewOrigins(std::string_view bound_host, const std::vector<int>& ports,
                                        const std::vector<std::string>& machine_addresses = {});

// The host part of a Host header value as it goes into a URL: lower case, an
// IPv6 address in brackets, the port and one trailing dot removed. "" when
// the header is absent or malformed, or names a host with characters other
// than letters, digits, "-" and "." (the result is safe to paste into a
// URL, a script or a page).
std::string HostForURL(std::string_view host_header);

// True when a browser request with these Origin and Sec-Fetch-Site header
// values (empty = absent) may be served. An Origin must be one of allowed
// (canonical forms); "null" and malformed ones never are. Without Origin the
// request passes (curl, scripts, same-origin navigation) unless the browser
// marks it "cross-site": an image or link on another site. An allowed Origin
// wins over Sec-Fetch-Site, since another port or loopback name is another
// site to the browser.
bool IsAllowedOrigin(std::string_view origin_header, std::string_view sec_fetch_site,
                     const std::vector<std::string>& allowed);

// Host, Origin and Sec-Fetch-Site, the headers the checks above read, come
// once from a browser. A request that repeats one of them is refused as one
// that fails the check: servers and proxies differ in which copy they read,
// so a repeat could pass our check with one copy and be acted on with the
// other.
//
// The first of "host", "origin" and "sec-fetch-site" that names (a request's
// header names, one per header line, any case) holds more than once; ""
// when none is repeated.
std::string_view RepeatedOriginHeader(const std::vector<std::string>& names);

}  // namespace tevra
