// The static file handler: serves the files under a root folder to a
// browser, with folder index pages and listings, canonical trailing-slash
// redirects, content types, Last-Modified with conditional requests, and
// byte ranges.
#pragma once

#include "web/response.h"
#include "web/site_root.h"

namespace tevra::web {

// Answers `req` from the files under `root`. The request's decoded path is
// cleaned and opened beneath the root (SiteRoot::Open), so nothing outside
// the root is read; symbolic links that stay inside the root are followed.
// The method only matters for conditional requests and bodies of redirects;
// the session leaves out the body of a HEAD answer.
//
// - A path ending in "/index.html" is redirected (301) to "./"; a folder
//   path without a trailing "/" to the same path with one; a file path with
//   a trailing "/" to the path without it (all relative, query kept).
//   Names in the Location are percent-escaped.
// - A folder is served as its index.html when it has one, else as an HTML
//   listing of its entries (secret files, and links that would not be
//   served, left out).
// - Missing files, any path with a segment naming a secret file, and links
//   that lead outside the root or to a secret name are 404 "404 page not
//   found"; permission errors 403 "403 Forbidden"; running out of
//   descriptors 503 with "Retry-After: 1".
// - A file's content type comes from the MIME table by extension, else from
//   its first bytes. Ranges (single: 206 with Content-Range; several:
//   multipart/byteranges; none satisfiable: 416; more than 100, or more
//   bytes than the file holds: the whole file; an empty file: ignored) and
//   If-Modified-Since,
//   If-Unmodified-Since, If-Match, If-None-Match and If-Range are honoured.
//   No ETag is sent.
Response ServeStatic(const SiteRoot& root, const Request& req);

}  // namespace tevra::web
