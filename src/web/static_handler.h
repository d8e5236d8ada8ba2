// The static file handler: serves the files under a root folder to a
// browser, with folder index pages and listings, canonical trailing-slash
// redirects, content types, Last-Modified with conditional requests, and
// byte ranges.
#pragma once

#include <string>
#include <string_view>

#include "web/response.h"

namespace tevra::web {

// True when a segment of the slash path `clean_path` is a name the preview
// never serves (files::IsSecretName).
bool HasSecretSegment(std::string_view clean_path);

// Answers `req` from the files under `root` (an absolute folder path). The
// request's decoded path is cleaned and joined to the root, so nothing
// outside the root is read; symbolic links inside the root are followed.
// The method only matters for conditional requests and bodies of redirects;
// the session leaves out the body of a HEAD answer.
//
// - A path ending in "/index.html" is redirected (301) to "./"; a folder
//   path without a trailing "/" to the same path with one; a file path with
//   a trailing "/" to the path without it (all relative, query kept).
// - A folder is served as its index.html when it has one, else as an HTML
//   listing of its entries (secret files left out).
// - Missing files, and any path with a segment naming a secret file, are 404
//   "404 page not found"; permission errors 403 "403 Forbidden".
// - A file's content type comes from the MIME table by extension, else from
//   its first bytes. Ranges (single: 206 with Content-Range; several:
//   multipart/byteranges; none satisfiable: 416) and If-Modified-Since,
//   If-Unmodified-Since, If-Match, If-None-Match and If-Range are honoured.
//   No ETag is sent.
Response ServeStatic(const std::string& root, const Request& req);

}  // namespace tevra::web
