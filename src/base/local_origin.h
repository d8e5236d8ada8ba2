// Which requests a local development server accepts from a browser.
//
// A page on any web site can make the user's browser send requests to a
// server on localhost, and a site whose name is re-pointed at 127.0.0.1 (DNS
// rebinding) can even read the answers. Checking the Host header stops the
// second; checking the Origin header stops the first. Tools that send neither
// header (curl, scripts) are not affected.
#pragma once

#include <string_view>

namespace tevra {

// True when a request with this Host header value may be served by a local
// dev server bound to bound_host: the host part is an IP literal (v4, or v6 in
// brackets), "localhost", a name ending in ".localhost", or equals bound_host
// (ASCII case-insensitive; one trailing dot ignored). An absent Host (empty)
// is allowed; a malformed one is not.
bool IsAllowedHost(std::string_view host_header, std::string_view bound_host);

// True when an Origin header (empty = absent -> true) names a loopback name or
// address (localhost, *.localhost, 127.0.0.0/8, [::1]) or the same host as the
// Host header (ports may differ). "null" and malformed origins are refused.
bool IsAllowedOrigin(std::string_view origin_header, std::string_view host_header);

}  // namespace tevra
