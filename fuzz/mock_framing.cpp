// The mock data API's request framing, fed the raw bytes a client sends, and
// then the router with the request read. The input is the whole byte stream
// of one connection.
//
// Properties, under the server's own bounds and under small ones that the
// fuzzer can reach:
// - the request read does not depend on the pieces the bytes arrive in (one
//   piece, two at a point chosen by the input, or byte by byte), nor on
//   bytes that follow a complete request;
// - once the client is done the reader has decided: a request, a drop or a
//   refusal (413, 414 or 431 with its JSON error), never "need more";
// - a request has a method and a target without white space and lower-case
//   header names; a body is there only with a positive Content-Length
//   within the bound, and has exactly the declared length;
// - the router answers it with a known status and JSON body; refusals and
//   preflights are never delayed, everything else is; the written answer
//   declares the body's length.
#include <set>

#include "base/json_codec.h"
#include "base/text.h"
#include "fuzz_support.h"
#include "mockapi/http_framing.h"
#include "mockapi/server_internal.h"
#include "net/local_origin.h"

namespace {

using tevra::mockapi::FramingLimits;
using tevra::mockapi::HttpRequest;
using tevra::mockapi::RequestReader;
using tevra::mockapi::Server;
using State = RequestReader::State;

constexpr FramingLimits kSmall{.max_request_line = 64, .max_header_block = 256, .max_body = 100};

// The reader after the pieces of `bytes` cut at `cuts`, and the end of the
// stream when `ended`.
RequestReader ReadPieces(std::string_view bytes, const std::vector<size_t>& cuts, bool ended,
                         const FramingLimits& limits) {
  RequestReader reader(limits);
  size_t from = 0;
  for (size_t cut : cuts) {
    reader.Feed(bytes.substr(from, cut - from));
    from = cut;
  }
  reader.Feed(bytes.substr(from));
  if (ended) reader.Finish();
  return reader;
}

bool SameOutcome(const RequestReader& a, const RequestReader& b) {
  if (a.state() != b.state()) return false;
  switch (a.state()) {
    case State::kRequest:
      return a.request().method == b.request().method && a.request().target == b.request().target &&
             a.request().headers == b.request().headers && a.request().body == b.request().body;
    case State::kRefuse:
      return a.refusal().status == b.refusal().status && a.refusal().body == b.refusal().body;
    default:
      return true;
  }
}

bool HasSpace(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (tevra::SpaceLengthAt(text, i) > 0) return true;
  }
  return false;
}

void CheckRequest(const HttpRequest& request, const FramingLimits& limits) {
  FUZZ_CHECK(!request.method.empty() && !HasSpace(request.method));
  FUZZ_CHECK(!request.target.empty() && !HasSpace(request.target));
  for (const auto& [name, value] : request.headers) {
    FUZZ_CHECK(!name.empty() && tevra::AsciiLower(name) == name);
    FUZZ_CHECK(value.find('\n') == std::string::npos);
  }
  auto length = request.headers.find("content-length");
  if (request.body.empty()) return;
  FUZZ_CHECK(length != request.headers.end());
  FUZZ_CHECK(static_cast<int64_t>(request.body.size()) <= limits.max_body);
  std::string_view declared = length->second;
  if (declared[0] == '+') declared.remove_prefix(1);
  while (declared.size() > 1 && declared[0] == '0') declared.remove_prefix(1);
  FUZZ_CHECK(declared == std::to_string(request.body.size()));
}

void CheckRefusal(const RequestReader::Refusal& refusal) {
  static const std::set<int> kStatuses = {413, 414, 431};
  FUZZ_CHECK(kStatuses.count(refusal.status));
  std::optional<tevra::json> doc = tevra::DecodeJSON(refusal.body);
  FUZZ_CHECK(doc && doc->is_object() && doc->size() == 1 && (*doc)["error"].is_string());
}

void CheckRoute(const HttpRequest& request) {
  static std::ostream discard(nullptr);  // the "  [mock]" lines
  Server::Impl router;
  router.options.out = &discard;
  router.AllowOrigins(tevra::PreviewOrigins("localhost", {8080, tevra::mockapi::kMockPort}));
  tevra::mockapi::Routed routed = router.Route(request);
  auto* answer = std::get_if<Server::Answer>(&routed.next);
  if (!answer) {  // an external-service call, not made here
    FUZZ_CHECK(routed.delayed);
    return;
  }
  static const std::set<int> kStatuses = {200, 201, 204, 400, 403, 404, 503};
  FUZZ_CHECK(kStatuses.count(answer->status));
  FUZZ_CHECK(routed.delayed == (answer->status != 403 && request.method != "OPTIONS"));
  if (answer->status == 204) {
    FUZZ_CHECK(request.method == "OPTIONS" && answer->body.empty());
  } else {
    std::optional<tevra::json> doc = tevra::DecodeJSON(answer->body);
    FUZZ_CHECK(doc && doc->is_object() && tevra::EncodeJSON(*doc) == answer->body);
  }
  std::string wire = tevra::mockapi::FormatAnswer(answer->status, answer->body);
  FUZZ_CHECK(wire.find("\r\nContent-Length: " + std::to_string(answer->body.size()) + "\r\n") !=
             std::string::npos);
  FUZZ_CHECK(wire.size() >= answer->body.size() &&
             wire.compare(wire.size() - answer->body.size(), std::string::npos, answer->body) == 0);
}

void CheckFraming(std::string_view bytes, const FramingLimits& limits) {
  RequestReader whole = ReadPieces(bytes, {}, false, limits);
  RequestReader ended = ReadPieces(bytes, {}, true, limits);
  FUZZ_CHECK(ended.state() != State::kNeedMore);
  if (whole.state() != State::kNeedMore) {
    FUZZ_CHECK(SameOutcome(whole, ended));
    // What follows a complete request is never read.
    std::string more(bytes);
    more += "GET /more HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde";
    FUZZ_CHECK(SameOutcome(ReadPieces(more, {}, true, limits), ended));
  }
  size_t cut = bytes.empty() ? 0 : static_cast<unsigned char>(bytes.back()) * bytes.size() / 256;
  FUZZ_CHECK(SameOutcome(ReadPieces(bytes, {cut}, true, limits), ended));
  if (bytes.size() <= 1024) {
    std::vector<size_t> every;
    for (size_t i = 1; i < bytes.size(); ++i) every.push_back(i);
    FUZZ_CHECK(SameOutcome(ReadPieces(bytes, every, true, limits), ended));
  }

  if (ended.state() == State::kRefuse) CheckRefusal(ended.refusal());
  if (ended.state() != State::kRequest) return;
  CheckRequest(ended.request(), limits);
  CheckRoute(ended.request());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = tevra::fuzz::AsText(data, size);
  CheckFraming(bytes, FramingLimits{});
  CheckFraming(bytes, kSmall);
  return 0;
}
