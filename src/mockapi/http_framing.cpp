/*
 * Reads one HTTP request incrementally and writes the fixed-form answer. Callers alternate Space,
 * which offers room at the end of the current buffer (head_ for the head, request_.body for the
 * body), and Commit, which trims that room to the bytes filled and advances the parse. Feed does
 * both over a string, and Finish settles whatever was cut short. Head lines are taken from pos_
 * and checked against their bound before they are parsed; the empty line hands over to StartBody.
 * Once state_ leaves kNeedMore, Space, Commit, Feed and Finish change nothing.
 */
#include "mockapi/http_framing.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "base/text.h"
#include "mockapi/server.h"

namespace tevra::mockapi {
namespace {

// Read sizes: the head in small pieces, the body in larger ones straight
// into the request.
constexpr size_t kHeadChunk = 4096;
constexpr size_t kBodyChunk = 64 * 1024;

// The line split at runs of white space.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t i = 0; i < line.size();) {
    // A run of white space of n bytes, possibly multi-byte, ends the current field; the next field
    // starts after it.
    if (size_t n = SpaceLengthAt(line, i); n > 0) {
      if (i > start) fields.push_back(line.substr(start, i - start));
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < line.size()) fields.push_back(line.substr(start));
  return fields;
}

// A decimal integer with an optional sign, nothing around it, within 64 bits.
std::optional<int64_t> ParseLength(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // A negative number may reach 2^63 in magnitude, one more than a positive one, so that INT64_MIN
  // parses.
  uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // n * 10 + digit stays within limit exactly when n <= (limit - digit) / 10. For a positive
    // number, at n = 922337203685477580 a digit of 7 passes and 8 is refused.
    if (n > (limit - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  // The unsigned subtraction wraps, and the cast yields the negative value; n = 2^63 gives
  // INT64_MIN.
  return negative ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
}

}  // namespace

RequestReader::RequestReader(FramingLimits limits) : limits_(limits) {}

std::span<char> RequestReader::Space() {
  if (state_ != State::kNeedMore) return {};
  std::string& buffer = Buffer();
  // filled_ is recorded only when no space is open, so a second Space without Commit reuses the
  // same offset instead of stacking unused room.
  if (!space_open_) filled_ = buffer.size();
  space_open_ = true;
  // Body room never passes the declared length, so no byte beyond the body is ever read in. Head
  // room is fixed; bytes that arrive past the head are moved into the body by StartBody.
  size_t room = phase_ == Phase::kBody ? std::min(body_length_ - filled_, kBodyChunk) : kHeadChunk;
  buffer.resize(filled_ + room);
  return {buffer.data() + filled_, room};
}

RequestReader::State RequestReader::Commit(size_t n) {
  // A Commit with no open space is ignored.
  if (state_ != State::kNeedMore || !space_open_) return state_;
  CloseSpace(n);
  if (phase_ == Phase::kBody) {
    if (request_.body.size() == body_length_) state_ = State::kRequest;
  } else {
    ReadHead();
  }
  return state_;
}

std::string& RequestReader::Buffer() { return phase_ == Phase::kBody ? request_.body : head_; }

void RequestReader::CloseSpace(size_t n) {
  if (!space_open_) return;
  space_open_ = false;
  std::string& buffer = Buffer();
  // An n larger than the room offered is cut to the room.
  buffer.resize(filled_ + std::min(n, buffer.size() - filled_));
}

RequestReader::State RequestReader::Feed(std::string_view data) {
  // The loop stops as soon as the state is settled, so the rest of data is left untaken.
  while (!data.empty() && state_ == State::kNeedMore) {
    std::span<char> space = Space();
    size_t n = std::min(space.size(), data.size());
    std::memcpy(space.data(), data.data(), n);
    Commit(n);
    data.remove_prefix(n);
  }
  return state_;
}

RequestReader::State RequestReader::Finish() {
  if (state_ != State::kNeedMore) return state_;
  // Unused room from an open Space must go before the buffer is judged.
  CloseSpace(0);
  switch (phase_) {
    case Phase::kRequestLine:
      state_ = State::kDrop;
      break;
    case Phase::kHeaders:
      // The unfinished line goes; the body, if one is declared, would have
      // to come after it.
      head_.resize(pos_);
      StartBody();
      if (state_ == State::kNeedMore) {
        // The missing body bytes become zero bytes up to the declared length.
        request_.body.resize(body_length_, '\0');
        state_ = State::kRequest;
      }
      break;
    case Phase::kBody:
      request_.body.resize(body_length_, '\0');
      state_ = State::kRequest;
      break;
  }
  return state_;
}

// Takes every complete line of the head received so far.
void RequestReader::ReadHead() {
  while (state_ == State::kNeedMore && phase_ != Phase::kBody) {
    // header_bytes_ counts header lines already taken, so max is what the block may still hold.
    size_t max = phase_ == Phase::kRequestLine ? limits_.max_request_line
                                               : limits_.max_header_block - header_bytes_;
    // Scanning resumes at scanned_, so earlier bytes without a line feed are not searched again.
    size_t nl = head_.find('\n', scanned_);
    // A line too long is refused as soon as that is certain, whether or not
    // its end has arrived.
    size_t length = nl == std::string::npos ? head_.size() - pos_ : nl + 1 - pos_;
    if (length > max) {
      if (phase_ == Phase::kRequestLine) {
        Refuse(414, "request line too long");
      } else {
        Refuse(431, "request header fields too large");
      }
      return;
    }
    if (nl == std::string::npos) {
      // Nothing in head_ up to its end holds a line feed; the next Commit searches only the new
      // bytes.
      scanned_ = head_.size();
      return;
    }
    std::string_view line(head_.data() + pos_, length);
    // pos_ moves past the line before it is parsed, so StartBody sees the bytes after it.
    pos_ = scanned_ = nl + 1;
    if (!HeadLine(line)) StartBody();
  }
}

bool RequestReader::HeadLine(std::string_view line) {
  if (phase_ == Phase::kRequestLine) {
    std::vector<std::string_view> fields = Fields(line);
    // Fewer than two fields, as from an empty line or a method alone, means no request.
    if (fields.size() < 2) {
      state_ = State::kDrop;
      return true;
    }
    request_.method = std::string(fields[0]);
    request_.target = std::string(fields[1]);
    phase_ = Phase::kHeaders;
    return true;
  }
  // Counted before the line end is trimmed, so CR and LF, and the final empty line, count toward
  // the block bound.
  header_bytes_ += line.size();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return false;
  size_t sep = line.find(": ");
  // A line with no ": ", or with an empty name, is skipped.
  if (sep == std::string_view::npos || sep == 0) return true;
  std::string name = AsciiLower(line.substr(0, sep));
  request_.headers[name] = std::string(line.substr(sep + 2));
  request_.header_names.push_back(std::move(name));
  return true;
}

// After the header block: the declared body, its buffered bytes first.
void RequestReader::StartBody() {
  phase_ = Phase::kBody;
  auto cl = request_.headers.find("content-length");
  std::optional<int64_t> length;
  if (cl != request_.headers.end() && !cl->second.empty()) length = ParseLength(cl->second);
  // An unparsable, zero or negative length means no body, and any bytes after the head are left
  // untaken.
  if (!length || *length <= 0) {
    state_ = State::kRequest;
    return;
  }
  if (*length > limits_.max_body) {
    Refuse(413, "request body too large");
    return;
  }
  body_length_ = static_cast<size_t>(*length);
  // Bytes that arrived after the empty line are the start of the body, capped at the declared
  // length so that later bytes are not taken.
  size_t take = std::min(head_.size() - pos_, body_length_);
  request_.body.assign(head_, pos_, take);
  head_.clear();
  pos_ = scanned_ = 0;
  if (request_.body.size() == body_length_) state_ = State::kRequest;
}

void RequestReader::Refuse(int status, std::string_view message) {
  state_ = State::kRefuse;
  refusal_ = {status, jsonErr(message)};
}

std::string FormatAnswerHead(int status, size_t body_size) {
  std::string out = "HTTP/1.1 ";
  out += std::to_string(status);
  // The reason phrase is "OK" whatever the status.
  out +=
      " OK\r\n"
      "Content-Type: application/json\r\n"
      "Access-Control-Allow-Origin: *\r\n"
      "Access-Control-Allow-Methods: GET, POST, PUT, DELETE, OPTIONS\r\n"
      "Access-Control-Allow-Headers: Content-Type, Authorization, X-Requested-With\r\n"
      "Content-Length: ";
  out += std::to_string(body_size);
  out += "\r\nConnection: close\r\n\r\n";
  return out;
}

std::string FormatAnswer(int status, std::string_view body) {
  std::string out = FormatAnswerHead(status, body.size());
  // Reserving first means the body is appended with no further growth.
  out.reserve(out.size() + body.size());
  out += body;
  return out;
}

}  // namespace tevra::mockapi
