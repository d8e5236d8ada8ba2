// The website handler of the preview server: HTML pages get the injected
// script that points them at the mock data API; everything else goes to the
// static file handler.
#pragma once

#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "web/page_injection.h"
#include "web/response.h"
#include "web/site_root.h"

namespace tevra::web {

// The large pages already warned about, shared by copies of the options.
struct WarnedPages {
  std::mutex mu;
  std::set<std::string> paths;
};

struct SiteOptions {
  SiteRoot root;     // the served folder (SiteRoot::Open)
  std::string host;  // for the login redirect
  int port = 0;
  PageSettings page;
  uint64_t max_injected_size = kMaxInjectedPageSize;
  // Where the warning about a page too large to inject goes, once per page.
  std::ostream* out = &std::cout;
  std::shared_ptr<WarnedPages> warned = std::make_shared<WarnedPages>();
  // --watch: injected pages also get LiveReloadScript, right after the
  // settings script.
  bool live_reload = false;
  // --spa: a GET or HEAD that the static handler would answer 404, for a
  // path whose last segment has no extension, gets the root's index.html,
  // injected (still 404 when there is none).
  bool spa = false;
};

// The website handler, whatever the method:
// - "/auth/login" and "/auth/callback" redirect (302) to the site root;
// - "/" stands for "/index.html";
// - a path ending in ".html", or without extension, that joins to a file
//   ending in ".html" inside the root is read and answered as text/html with
//   the script injected (500 "Internal Server Error" when it cannot be read);
//   the file is opened as SiteRoot::Open allows, a HEAD request does not
//   read it, and one larger than `max_injected_size` is left to ServeStatic
//   with a warning on `out`; the page's API URL may follow the request's
//   Host header (PageSettings::api_port_for_request_host);
// - everything else is answered by ServeStatic with the request unchanged,
//   except for the single-page fallback of `spa`;
// - a path still not found (404) gets the root's 404.html, injected, with
//   status 404, when that file opens inside the root and can be read; the
//   static handler's "404 page not found" otherwise.
Response HandleWebsite(const SiteOptions& site, const Request& req);

}  // namespace tevra::web
