#include "web/static_handler.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "files/mime_types.h"
#include "files/project_files.h"
#include "files/scanner.h"
#include "os/file.h"
#include "os/random.h"
#include "web/site_root.h"
#include "web/sniff.h"
#include "web/url_path.h"

namespace tevra::web {
namespace {

enum class Cond { kNone, kTrue, kFalse };

struct ByteRange {
  uint64_t start = 0;
  uint64_t length = 0;
};

constexpr std::string_view kIndexPage = "/index.html";
// Non-blocking keeps a FIFO in the tree from stalling the server.
constexpr unsigned kOpenFlags = os::kOpenRead | os::kOpenNonBlocking;

Response NotFound() { return ErrorResponse(http::status::not_found, "404 page not found"); }

Response OpenError(const Status& error) {
  if (error.IsNotFound()) return NotFound();
  if (error.IsPermissionDenied()) return ErrorResponse(http::status::forbidden, "403 Forbidden");
  if (error.IsResourceExhausted()) {
    // Out of descriptors for a moment; the server stops accepting until
    // connections close, so asking again shortly works.
    Response res = ErrorResponse(http::status::service_unavailable, "503 Service Unavailable");
    res.header.set(http::field::retry_after, "1");
    return res;
  }
  return ErrorResponse(http::status::internal_server_error, "500 Internal Server Error");
}

// `name` (a decoded relative path) escaped as a relative URL reference that
// addresses that very name: "?", "#", "%", blanks and control characters are
// escaped, and a colon in the first segment, which would read as a scheme,
// gets "./" before it.
std::string RelativeReference(std::string_view name) {
  std::string ref = EscapePath(name);
  size_t colon = ref.find(':');
  if (colon != std::string::npos && colon < ref.find('/')) ref = "./" + ref;
  return ref;
}

// A redirect relative to the request's own path, keeping its query.
// `location` is already escaped.
Response LocalRedirect(const Target& target, std::string location) {
  if (!target.raw_query.empty()) location += "?" + target.raw_query;
  Response res;
  res.status = http::status::moved_permanently;
  res.header.set(http::field::location, location);
  return res;
}

// The last segment of a slash path, ignoring trailing slashes; "/" for a
// path of slashes only.
std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return ".";
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string_view HeaderValue(const Request& req, http::field field) {
  auto it = req.find(field);
  return it == req.end() ? std::string_view() : std::string_view(it->value());
}

// Splits a leading entity tag (`"x"` or `W/"x"`) off `s`; an empty tag when
// `s` does not start with a valid one.
std::pair<std::string_view, std::string_view> ScanEtag(std::string_view s) {
  s = TrimBlanks(s);
  size_t start = StartsWith(s, "W/") ? 2 : 0;
  if (s.size() - start < 2 || s[start] != '"') return {};
  for (size_t i = start + 1; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"') return {s.substr(0, i + 1), s.substr(i + 1)};
    if (!(c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80)) return {};
  }
  return {};
}

// The files carry no entity tag, so only "*" can match an If-Match or
// If-None-Match list.
Cond ListMatchesAny(std::string_view list) {
  for (;;) {
    list = TrimBlanks(list);
    if (list.empty()) return Cond::kFalse;
    if (list[0] == ',') {
      list.remove_prefix(1);
      continue;
    }
    if (list[0] == '*') return Cond::kTrue;
    auto [etag, rest] = ScanEtag(list);
    if (etag.empty()) return Cond::kFalse;
    list = rest;
  }
}

Cond CheckIfMatch(const Request& req) {
  std::string_view v = HeaderValue(req, http::field::if_match);
  if (v.empty()) return Cond::kNone;
  return ListMatchesAny(v);
}

Cond CheckIfNoneMatch(const Request& req) {
  std::string_view v = HeaderValue(req, http::field::if_none_match);
  if (v.empty()) return Cond::kNone;
  return ListMatchesAny(v) == Cond::kTrue ? Cond::kFalse : Cond::kTrue;
}

bool IsGetOrHead(const Request& req) {
  return req.method() == http::verb::get || req.method() == http::verb::head;
}

Cond CheckIfUnmodifiedSince(const Request& req, std::time_t mtime) {
  std::string_view v = HeaderValue(req, http::field::if_unmodified_since);
  if (v.empty() || mtime == 0) return Cond::kNone;
  auto t = ParseHttpDate(v);
  if (!t) return Cond::kNone;
  return mtime <= *t ? Cond::kTrue : Cond::kFalse;
}

Cond CheckIfModifiedSince(const Request& req, std::time_t mtime) {
  if (!IsGetOrHead(req)) return Cond::kNone;
  std::string_view v = HeaderValue(req, http::field::if_modified_since);
  if (v.empty() || mtime == 0) return Cond::kNone;
  auto t = ParseHttpDate(v);
  if (!t) return Cond::kNone;
  return mtime <= *t ? Cond::kFalse : Cond::kTrue;
}

Cond CheckIfRange(const Request& req, std::time_t mtime) {
  if (!IsGetOrHead(req)) return Cond::kNone;
  std::string_view v = HeaderValue(req, http::field::if_range);
  if (v.empty()) return Cond::kNone;
  // An entity tag can never match, since none is sent.
  if (!ScanEtag(v).first.empty()) return Cond::kFalse;
  if (mtime == 0) return Cond::kFalse;
  auto t = ParseHttpDate(v);
  return t && *t == mtime ? Cond::kTrue : Cond::kFalse;
}

Response NotModified(Response res) {
  res.status = http::status::not_modified;
  res.header.erase(http::field::content_type);
  res.body.clear();
  res.send_length = false;
  return res;
}

void SetLastModified(Response& res, std::time_t mtime) {
  if (mtime != 0) res.header.set(http::field::last_modified, FormatHttpDate(mtime));
}

// A run of decimal digits; a number too large for 64 bits counts as the
// largest one, since positions past the end of any file mean the same.
std::optional<uint64_t> ParseDecimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    v = v > (UINT64_MAX - digit) / 10 ? UINT64_MAX : v * 10 + digit;
  }
  return v;
}

// More ranges than this in one request are answered with the whole file.
constexpr size_t kMaxRanges = 100;

enum class RangeError { kNone, kInvalid, kNoOverlap, kTooMany };

// Parses a Range header against a body of `size` bytes. An empty header
// gives no ranges.
RangeError ParseRanges(std::string_view header, uint64_t size, std::vector<ByteRange>* out) {
  out->clear();
  if (header.empty()) return RangeError::kNone;
  if (!StartsWith(header, "bytes=")) return RangeError::kInvalid;
  header.remove_prefix(6);
  bool no_overlap = false;
  size_t specs = 0;
  while (true) {
    size_t comma = header.find(',');
    std::string_view spec = TrimBlanks(header.substr(0, comma));
    if (!spec.empty() && ++specs > kMaxRanges) return RangeError::kTooMany;
    if (!spec.empty()) {
      size_t dash = spec.find('-');
      if (dash == std::string_view::npos) return RangeError::kInvalid;
      std::string_view first = TrimBlanks(spec.substr(0, dash));
      std::string_view last = TrimBlanks(spec.substr(dash + 1));
      if (first.empty()) {
        auto suffix = ParseDecimal(last);
        if (!suffix) return RangeError::kInvalid;
        // A suffix of zero bytes selects nothing.
        if (*suffix == 0) {
          no_overlap = true;
        } else {
          uint64_t n = std::min(*suffix, size);
          if (n > 0)
            out->push_back({size - n, n});
          else
            no_overlap = true;
        }
      } else {
        auto start = ParseDecimal(first);
        if (!start) return RangeError::kInvalid;
        if (*start >= size) {
          no_overlap = true;
        } else if (last.empty()) {
          out->push_back({*start, size - *start});
        } else {
          auto end = ParseDecimal(last);
          if (!end || *start > *end) return RangeError::kInvalid;
          uint64_t stop = std::min(*end, size - 1);
          out->push_back({*start, stop - *start + 1});
        }
      }
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  if (no_overlap && out->empty()) return RangeError::kNoOverlap;
  return RangeError::kNone;
}

std::string ContentRange(const ByteRange& r, uint64_t size) {
  return "bytes " + std::to_string(r.start) + "-" + std::to_string(r.start + r.length - 1) + "/" +
         std::to_string(size);
}

// The type of `name`: from its extension, else sniffed from the file's
// first bytes.
Result<std::string> ContentTypeOf(std::string_view name, const files::OpenFile& file) {
  std::string_view ext = files::Extension(name);
  if (auto known = ext.empty() ? std::nullopt : files::LookupMimeType(ext)) return *known;
  auto head = ReadFileSlice(file.fd(), 0, kSniffLength);
  if (!head.ok()) return head.status();
  return SniffContentType(*head);
}

// The body of a file's answer: the whole file, one range, or several as
// multipart/byteranges (status and type set to match).
Status SetBody(Response* res, std::shared_ptr<const files::OpenFile> file,
               const std::vector<ByteRange>& ranges, uint64_t size, const std::string& ctype) {
  if (ranges.size() == 1) {
    res->status = http::status::partial_content;
    res->header.set(http::field::content_range, ContentRange(ranges[0], size));
    res->body.push_back(BodyPart{{}, std::move(file), ranges[0].start, ranges[0].length});
  } else if (ranges.size() > 1) {
    // Unguessable, so that no part of the file can pass for a boundary.
    Result<std::string> random_boundary = os::RandomHexDigits(60);
    if (!random_boundary.ok()) return random_boundary.status();
    const std::string& boundary = *random_boundary;
    res->status = http::status::partial_content;
    res->header.set(http::field::content_type, "multipart/byteranges; boundary=" + boundary);
    for (size_t i = 0; i < ranges.size(); ++i) {
      std::string part_header = (i == 0 ? "--" : "\r\n--") + boundary + "\r\n" +
                                "Content-Range: " + ContentRange(ranges[i], size) + "\r\n" +
                                "Content-Type: " + ctype + "\r\n\r\n";
      res->body.push_back(BodyPart{std::move(part_header), nullptr, 0, 0});
      res->body.push_back(BodyPart{{}, file, ranges[i].start, ranges[i].length});
    }
    res->body.push_back(BodyPart{"\r\n--" + boundary + "--\r\n", nullptr, 0, 0});
  } else {
    res->body.push_back(BodyPart{{}, std::move(file), 0, size});
  }
  return Status::OK();
}

// Serves an open regular file: conditional requests, content type, ranges.
Response ServeContent(const Request& req, std::string_view name,
                      std::shared_ptr<const files::OpenFile> file, const os::FileStatus& st) {
  Response res;
  std::time_t mtime = st.mtime;
  SetLastModified(res, mtime);

  Cond cond = CheckIfMatch(req);
  if (cond == Cond::kNone) cond = CheckIfUnmodifiedSince(req, mtime);
  if (cond == Cond::kFalse) {
    res.status = http::status::precondition_failed;
    return res;
  }
  switch (CheckIfNoneMatch(req)) {
    case Cond::kFalse:
      if (IsGetOrHead(req)) return NotModified(std::move(res));
      res.status = http::status::precondition_failed;
      return res;
    case Cond::kNone:
      if (CheckIfModifiedSince(req, mtime) == Cond::kFalse) return NotModified(std::move(res));
      break;
    case Cond::kTrue:
      break;
  }
  std::string_view range_header = HeaderValue(req, http::field::range);
  if (!range_header.empty() && CheckIfRange(req, mtime) == Cond::kFalse) range_header = {};

  Result<std::string> content_type = ContentTypeOf(name, *file);
  if (!content_type.ok()) {
    return ErrorResponse(http::status::internal_server_error, content_type.status().message());
  }
  const std::string& ctype = *content_type;
  res.header.set(http::field::content_type, ctype);

  uint64_t size = st.size;
  // Some clients send a Range with every request; an empty file is simply
  // served whole.
  if (size == 0) range_header = {};
  std::vector<ByteRange> ranges;
  switch (ParseRanges(range_header, size, &ranges)) {
    case RangeError::kNone:
      break;
    case RangeError::kTooMany:
      ranges.clear();
      break;
    case RangeError::kNoOverlap: {
      Response err =
          ErrorResponse(http::status::range_not_satisfiable, "invalid range: failed to overlap");
      SetLastModified(err, mtime);
      err.header.set(http::field::content_range, "bytes */" + std::to_string(size));
      return err;
    }
    case RangeError::kInvalid: {
      Response err = ErrorResponse(http::status::range_not_satisfiable, "invalid range");
      SetLastModified(err, mtime);
      return err;
    }
  }
  // More bytes asked for than the file holds (overlapping ranges): an attack
  // or a confused client; send the file once instead.
  uint64_t total = 0;
  for (const auto& r : ranges) {
    total += r.length;  // each length is at most `size`: no overflow before the test
    if (total > size) {
      ranges.clear();
      break;
    }
  }

  res.header.set(http::field::accept_ranges, "bytes");
  if (Status s = SetBody(&res, std::move(file), ranges, size, ctype); !s.ok()) {
    return ErrorResponse(http::status::internal_server_error, s.message());
  }
  return res;
}

// Lists the open folder `dir`, which `clean_path` names beneath `root`.
// Links are listed only when they lead to a file that would be served.
Response ListFolder(const SiteRoot& root, std::string_view clean_path, os::NativeFile dir,
                    std::time_t mtime) {
  os::FolderListing listing = os::ListFolder(dir);
  if (!listing.error.ok()) {
    return ErrorResponse(http::status::internal_server_error, "Error reading directory");
  }
  std::vector<std::string> names;
  for (const os::FolderEntry& e : listing.entries) {
    const std::string& name = e.name;
    if (files::IsSecretName(name)) continue;
    bool is_dir = e.kind == os::FileKind::kDirectory;
    if (e.kind == os::FileKind::kLink) {
      std::string entry(clean_path == "/" ? "" : clean_path);
      entry += "/";
      entry += name;
      if (!root.Probe(entry).ok()) continue;
    }
    names.push_back(is_dir ? name + "/" : name);
  }
  std::sort(names.begin(), names.end());

  std::string html = "<pre>\n";
  for (const auto& name : names) {
    html += "<a href=\"" + RelativeReference(name) + "\">" + HtmlEscape(name) + "</a>\n";
  }
  html += "</pre>\n";

  Response res;
  SetLastModified(res, mtime);
  res.header.set(http::field::content_type, "text/html; charset=utf-8");
  res.SetText(std::move(html));
  return res;
}

}  // namespace

Response ServeStatic(const SiteRoot& root, const Request& req) {
  auto target = ParseTarget(req.target());
  if (!target) return ErrorResponse(http::status::bad_request, "400 Bad Request");
  const std::string& url = target->path;

  if (EndsWith(url, kIndexPage)) return LocalRedirect(*target, "./");

  std::string name = CleanPath(url);
  auto opened = root.Open(name, kOpenFlags);
  if (!opened.ok()) return OpenError(opened.status());
  std::shared_ptr<const files::OpenFile> file = std::move(*opened);
  Result<os::FileStatus> stat = os::Stat(file->fd(), "stat " + name);
  if (!stat.ok()) return OpenError(stat.status());
  os::FileStatus st = *stat;

  bool is_dir = st.kind == os::FileKind::kDirectory;
  if (is_dir && url.back() != '/') {
    return LocalRedirect(*target, RelativeReference(BaseName(url)) + "/");
  }
  if (!is_dir && url.back() == '/') {
    std::string base = BaseName(url);
    if (base == "/" || base == ".") base.clear();
    return LocalRedirect(*target, "../" + EscapePath(base));
  }

  std::string served_name = BaseName(name);
  if (is_dir) {
    auto index = root.Open((name == "/" ? "" : name) + std::string(kIndexPage), kOpenFlags);
    Result<os::FileStatus> ist = index.ok() ? os::Stat((*index)->fd(), "stat " + name)
                                            : Result<os::FileStatus>(index.status());
    if (ist.ok() && ist->kind == os::FileKind::kRegular) {
      file = std::move(*index);
      st = *ist;
      is_dir = false;
      served_name = "index.html";
    }
  }
  if (is_dir) {
    if (CheckIfModifiedSince(req, st.mtime) == Cond::kFalse) {
      Response res;
      SetLastModified(res, st.mtime);
      return NotModified(std::move(res));
    }
    return ListFolder(root, name, file->fd(), st.mtime);
  }
  // Sockets, FIFOs and devices are no web content.
  if (st.kind != os::FileKind::kRegular)
    return ErrorResponse(http::status::forbidden, "403 Forbidden");
  return ServeContent(req, served_name, std::move(file), st);
}

}  // namespace tevra::web
