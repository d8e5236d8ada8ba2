// What the website server's handlers return: a status, header fields and a
// body made of text and file slices. File slices stay on disk until the
// session sends them, so large bodies can go out with sendfile.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include "base/status.h"
#include "files/file_io.h"

namespace tevra::web {

namespace http = boost::beast::http;

using Request = http::request<http::string_body>;

// A piece of a body: `text` when `file` is null, else `length` bytes of
// `file` from `offset`.
struct BodyPart {
  std::string text;
  std::shared_ptr<const files::OpenFile> file;
  uint64_t offset = 0;
  uint64_t length = 0;

  uint64_t size() const { return file ? length : text.size(); }
};

struct Response {
  http::status status = http::status::ok;
  http::fields header;
  std::vector<BodyPart> body;
  // False for answers that carry no Content-Length (304).
  bool send_length = true;

  uint64_t BodySize() const;
  // The whole body, file slices read from disk. For tests and small bodies.
  Result<std::string> ReadBody() const;
  void SetText(std::string text) { body.assign(1, BodyPart{std::move(text), nullptr, 0, 0}); }
};

// True when no header field name or value of `res` holds a CR, LF or NUL,
// any of which would end the field early and start one of the request's
// choosing.
bool HeaderFieldsAreSafe(const Response& res);

// A plain-text error answer: `message` and a line feed, as
// "text/plain; charset=utf-8" with sniffing turned off in browsers.
Response ErrorResponse(http::status status, std::string_view message);

// A redirect to `location` (sent as is). A GET gets a short HTML body with
// the link; other methods get none.
Response RedirectResponse(const Request& req, http::status status, std::string_view location);

// Reads up to `length` bytes at `offset` of `fd` into a string; fewer when the
// file ends first. An error when the read fails.
Result<std::string> ReadFileSlice(os::NativeFile fd, uint64_t offset, uint64_t length);

// The status line and header fields of `res` as they go on the wire, with
// Date, Content-Length (when `res.send_length`) and the Connection field the
// answer needs: "close" when `keep_alive` is false, "keep-alive" for an
// HTTP/1.0 client that keeps the connection. Ends with the empty line.
std::string SerializeHead(const Response& res, bool keep_alive, bool http10);

// RFC 7231 date: "Mon, 02 Jan 2006 15:04:05 GMT".
std::string FormatHttpDate(std::time_t t);
// Accepts the three date forms HTTP/1.1 allows (IMF-fixdate, RFC 850 and
// asctime); nullopt for anything else.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

}  // namespace tevra::web
