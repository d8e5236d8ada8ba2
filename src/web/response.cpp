/*
 * Builds the server's answers and turns their heads into wire text. A Response's body is a list of
 * text parts and file slices; BodySize sums their sizes for the Content-Length that SerializeHead
 * writes, while ReadBody reads each slice through ReadFileSlice when the whole body is needed in
 * memory. Helpers build plain-text error answers and redirects, reject header fields holding line
 * breaks or NUL, and format and parse HTTP dates. SerializeHead appends a Date field taken from a
 * per-thread cache.
 */
#include "web/response.h"

#include <cstring>
#include <ctime>

#include "os/file.h"
#include "os/utc_time.h"
#include "web/url_path.h"

namespace tevra::web {

uint64_t Response::BodySize() const {
  uint64_t n = 0;
  // A file part counts its `length`, not the file's size, so the total is exactly the bytes the
  // slices will send.
  for (const auto& part : body) n += part.size();
  return n;
}

Result<std::string> Response::ReadBody() const {
  std::string out;
  for (const auto& part : body) {
    if (!part.file) {
      out += part.text;
      continue;
    }
    auto slice = ReadFileSlice(part.file->fd(), part.offset, part.length);
    if (!slice.ok()) return slice.status();
    // A short slice means the file got shorter after the slice was planned; failing here keeps the
    // body from disagreeing with BodySize.
    if (slice->size() != part.length) return Status::Error("file shrank while being sent");
    out += *slice;
  }
  return out;
}

bool HeaderFieldsAreSafe(const Response& res) {
  auto safe = [](std::string_view text) {
    // The length 3 keeps the NUL in the set; built from the bare literal, the view would stop at
    // the NUL and test only CR and LF.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
  };
  for (const auto& field : res.header) {
    if (!safe(field.name_string()) || !safe(field.value())) return false;
  }
  return true;
}

Response ErrorResponse(http::status status, std::string_view message) {
  Response res;
  res.status = status;
  res.header.set(http::field::content_type, "text/plain; charset=utf-8");
  res.header.set("X-Content-Type-Options", "nosniff");
  res.SetText(std::string(message) + "\n");
  return res;
}

Response RedirectResponse(const Request& req, http::status status, std::string_view location) {
  Response res;
  res.status = status;
  res.header.set(http::field::location, location);
  // HEAD gets the same Content-Type that GET would, though only GET gets a body.
  if (req.method() == http::verb::get || req.method() == http::verb::head) {
    res.header.set(http::field::content_type, "text/html; charset=utf-8");
  }
  if (req.method() == http::verb::get) {
    // The location goes out raw in the Location field but HTML-escaped inside the link.
    res.SetText("<a href=\"" + HtmlEscape(location) + "\">" +
                std::string(http::obsolete_reason(status)) + "</a>.\n\n");
  }
  return res;
}

Result<std::string> ReadFileSlice(os::NativeFile fd, uint64_t offset, uint64_t length) {
  // The buffer is sized to `length` up front and filled by repeated reads, because one ReadAt may
  // return fewer bytes. A zero-byte read ends the loop, and the string is cut to what arrived:
  // asking for 512 bytes of a 100-byte file gives 100.
  std::string out(length, '\0');
  uint64_t got = 0;
  while (got < length) {
    Result<size_t> n = os::ReadAt(fd, out.data() + got, length - got, offset + got, "read");
    if (!n.ok()) return n.status();
    if (*n == 0) break;
    got += *n;
  }
  out.resize(got);
  return out;
}

std::string FormatHttpDate(std::time_t t) {
  std::tm tm = os::UtcCalendar(t);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  static constexpr const char* kFormats[] = {
      "%a, %d %b %Y %H:%M:%S GMT",  // IMF-fixdate
      "%A, %d-%b-%y %H:%M:%S GMT",  // RFC 850
      "%a %b %e %H:%M:%S %Y",       // asctime
  };
  std::string s(text);
  for (const char* format : kFormats) {
    // The first format that parses wins, tried in table order.
    if (std::optional<std::tm> tm = os::ParseCalendar(s, format)) return os::UtcSeconds(*tm);
  }
  return std::nullopt;
}

namespace {

// The Date header value, formatted once a second per thread.
const std::string& CurrentDate() {
  // Both values are thread_local, so threads never share the cache and need no lock. The string is
  // formatted again only when the second changes.
  thread_local std::time_t cached_at = 0;
  thread_local std::string cached;
  std::time_t now = std::time(nullptr);
  if (now != cached_at) {
    cached_at = now;
    cached = FormatHttpDate(now);
  }
  return cached;
}

}  // namespace

std::string SerializeHead(const Response& res, bool keep_alive, bool http10) {
  std::string head;
  head.reserve(256);
  // The status line always says HTTP/1.1, even when `http10` is true.
  head += "HTTP/1.1 ";
  head += std::to_string(static_cast<unsigned>(res.status));
  head += ' ';
  head += std::string_view(http::obsolete_reason(res.status));
  head += "\r\n";
  for (const auto& field : res.header) {
    head += std::string_view(field.name_string());
    head += ": ";
    head += std::string_view(field.value());
    head += "\r\n";
  }
  head += "Date: ";
  head += CurrentDate();
  head += "\r\n";
  if (res.send_length) {
    head += "Content-Length: ";
    head += std::to_string(res.BodySize());
    head += "\r\n";
  }
  // An HTTP/1.1 connection stays open unless told otherwise, so only closing needs a field. An
  // HTTP/1.0 connection closes by default, so keeping it needs keep-alive.
  if (!keep_alive) {
    head += "Connection: close\r\n";
  } else if (http10) {
    head += "Connection: keep-alive\r\n";
  }
  // The empty line ends the head; the body follows right after it.
  head += "\r\n";
  return head;
}

}  // namespace tevra::web
