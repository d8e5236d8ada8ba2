// The mock API's HTTP/1.1 framing, apart from any socket: reading the one
// request of a connection (request line, header block, body) from the bytes
// the client sends, and writing the one answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tevra::mockapi {

// Bounds on what one request may hold. A request beyond one is refused with
// an error answer.
struct FramingLimits {
  size_t max_request_line = 8 * 1024;   // line feed included: else 414
  size_t max_header_block = 64 * 1024;  // header lines and the empty line: else 431
  int64_t max_body = 16 * 1024 * 1024;  // declared Content-Length: else 413
};

struct HttpRequest {
  std::string method;  // as received, case kept
  std::string target;  // as received: undecoded, query included
  // Lower-case names; a repeated name keeps the last value. Values are
  // untrimmed (only the line end is gone).
  std::map<std::string, std::string> headers;
  std::string body;
  // The names of the header lines kept in headers, one per line, in order:
  // whether a name came more than once.
  std::vector<std::string> header_names = {};
};

// Reads one request from the bytes a client sends, in pieces of any size;
// the pieces a request arrives in never change how it is read. Bytes after
// the request are never looked at: the mock answers one request per
// connection.
//
//   RequestReader reader;
//   while (reader.state() == RequestReader::State::kNeedMore) {
//     std::span<char> space = reader.Space();
//     size_t n = read(fd, space.data(), space.size());
//     if (n > 0) reader.Commit(n); else reader.Finish();
//   }
//
// The request line is split at runs of Unicode white space: method, target,
// and the rest ignored. Header lines without ": " (or with it at the very
// start) are skipped. A Content-Length that is a decimal integer with an
// optional sign, nothing around it, and positive gives the body that many
// bytes; anything else, no body. Body bytes are read straight into the
// request, so memory grows with what arrives, not with what is declared.
class RequestReader {
 public:
  enum class State {
    kNeedMore,  // the request is not complete yet
    kRequest,   // request() holds it
    kDrop,      // no request line with a method and a target: close without an answer
    kRefuse,    // a bound is exceeded: answer refusal() and close
  };
  // The answer to a request beyond a bound: status and JSON error body.
  struct Refusal {
    int status = 0;
    std::string body;
  };

  explicit RequestReader(FramingLimits limits = {});

  State state() const { return state_; }
  // Whether the request line and header are read and the body is still to
  // come.
  bool ReadingBody() const { return phase_ == Phase::kBody && state_ == State::kNeedMore; }
  // Room for the next bytes from the client; never empty while kNeedMore.
  // Valid until the next call.
  std::span<char> Space();
  // The first n bytes of Space() were filled.
  State Commit(size_t n);
  // Space() and Commit() over data; what lies beyond the request is not
  // taken.
  State Feed(std::string_view data);
  // The client sends nothing more (end of stream or a failed read). A
  // request line cut short is dropped; a header block cut short ends there,
  // its unfinished line discarded, and the request is still read; a body cut
  // short keeps its declared length, the missing bytes zero.
  State Finish();

  const HttpRequest& request() const { return request_; }
  HttpRequest TakeRequest() { return std::move(request_); }
  const Refusal& refusal() const { return refusal_; }

 private:
  enum class Phase { kRequestLine, kHeaders, kBody };

  std::string& Buffer();  // where Space() points: the head, or the body
  void CloseSpace(size_t n);
  void ReadHead();
  bool HeadLine(std::string_view line);  // false once the head is over
  void StartBody();
  void Refuse(int status, std::string_view message);

  FramingLimits limits_;
  State state_ = State::kNeedMore;
  Phase phase_ = Phase::kRequestLine;
  std::string head_;    // request line and header bytes received
  size_t pos_ = 0;      // start of the unread part of head_
  size_t scanned_ = 0;  // head_[pos_, scanned_) holds no line feed
  size_t header_bytes_ = 0;
  bool space_open_ = false;  // Space() was given and not yet committed
  size_t filled_ = 0;        // bytes in Buffer() before Space()
  size_t body_length_ = 0;   // declared
  HttpRequest request_;
  Refusal refusal_;
};

// The answer as written on the wire, in one piece: "HTTP/1.1 <status> OK"
// whatever the status, the JSON content type, the CORS headers,
// Content-Length, "Connection: close", an empty line and the body.
std::string FormatAnswer(int status, std::string_view body);
// The same up to the empty line, for a body of body_size bytes sent after it.
std::string FormatAnswerHead(int status, size_t body_size);

}  // namespace tevra::mockapi
