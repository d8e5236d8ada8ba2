/*
 * Tests RequestReader on whole and split inputs, and the answer text. Read feeds all the bytes at
 * once and, optionally, calls Finish. Each test then checks state(), and request() or refusal()
 * only when the state holds one. The tables cover how the request line, headers and Content-Length
 * are read, each bound at and just past its edge, memory before a declared body arrives, and
 * whether splitting the input changes the outcome.
 */
#include "mockapi/http_framing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tevra::mockapi {
namespace {

using State = RequestReader::State;
using Headers = std::map<std::string, std::string>;

// The reader fed all of `bytes`, then told the client is done when `ended`.
RequestReader Read(std::string_view bytes, bool ended = true) {
  RequestReader reader;
  reader.Feed(bytes);
  if (ended) reader.Finish();
  return reader;
}

TEST(RequestReader, RequestLineHeadersAndBody) {
  struct Case {
    std::string name, bytes;
    State want;
    std::string method, target;
    Headers headers;
    std::string body;
  };
  // Shared request line for the body cases; its query stays part of the target.
  const std::string post = "POST /t?q=1 HTTP/1.1\r\n";
  // Every case ends with Finish, so input cut short reaches its final state. A request line
  // without a line feed is dropped, an unfinished header line is discarded, and a short body is
  // padded with zero bytes. "empty line" is dropped because its first line has no fields. In
  // "header rules", "Tight:no-blank" lacks ": " and ": empty name" has an empty name, so neither
  // is kept.
  const Case cases[] = {
      {"plain GET",
       "GET /api/v1/users/me HTTP/1.1\r\nHost: localhost\r\n\r\n",
       State::kRequest,
       "GET",
       "/api/v1/users/me",
       {{"host", "localhost"}},
       ""},
      {"method case kept, protocol ignored",
       "get  /x\tHTTP/9 extra\n\n",
       State::kRequest,
       "get",
       "/x",
       {},
       ""},
      {"Unicode white space splits",
       "GET\xC2\xA0/x\xE3\x80\x80HTTP/1.1\r\n\r\n",
       State::kRequest,
       "GET",
       "/x",
       {},
       ""},
      {"no target", "GET\r\n\r\n", State::kDrop, "", "", {}, ""},
      {"empty line", "\r\nGET / HTTP/1.1\r\n\r\n", State::kDrop, "", "", {}, ""},
      {"blanks only", "   \r\n", State::kDrop, "", "", {}, ""},
      {"nothing sent", "", State::kDrop, "", "", {}, ""},
      {"request line cut short", "GET /x", State::kDrop, "", "", {}, ""},
      {"header rules",
       "GET / HTTP/1.1\r\nX-A: 1\r\nx-a: 2\r\nNoColon\r\n: empty name\r\nTight:no-blank\r\n"
       "X-Pad:  v  \r\nX-Crs: v\r\r\n\r\n",
       State::kRequest,
       "GET",
       "/",
       {{"x-a", "2"}, {"x-pad", " v  "}, {"x-crs", "v"}},
       ""},
      {"header block cut short",
       "GET / HTTP/1.1\r\nHost: h\r\nX-Partial: abc",
       State::kRequest,
       "GET",
       "/",
       {{"host", "h"}},
       ""},
      {"line alone, ended by the client", "GET /x\n", State::kRequest, "GET", "/x", {}, ""},
      {"body",
       post + "Content-Length: 11\r\n\r\n{\"value\":1}",
       State::kRequest,
       "POST",
       "/t?q=1",
       {{"content-length", "11"}},
       "{\"value\":1}"},
      {"signed length",
       post + "Content-Length: +3\r\n\r\nabc",
       State::kRequest,
       "POST",
       "/t?q=1",
       {{"content-length", "+3"}},
       "abc"},
      {"bytes after the body are not taken",
       post + "Content-Length: 2\r\n\r\nabGET / HTTP/1.1",
       State::kRequest,
       "POST",
       "/t?q=1",
       {{"content-length", "2"}},
       "ab"},
      {"body cut short keeps its length",
       post + "Content-Length: 10\r\n\r\n{\"a\"",
       State::kRequest,
       "POST",
       "/t?q=1",
       {{"content-length", "10"}},
       std::string("{\"a\"\0\0\0\0\0\0", 10)},
      // The unfinished header line is not the body's start.
      {"declared body, head cut short",
       post + "Content-Length: 5\r\nX-Par",
       State::kRequest,
       "POST",
       "/t?q=1",
       {{"content-length", "5"}},
       std::string(5, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestReader reader = Read(c.bytes);
    ASSERT_EQ(reader.state(), c.want);
    // Dropped input has no request to compare.
    if (c.want != State::kRequest) continue;
    EXPECT_EQ(reader.request().method, c.method);
    EXPECT_EQ(reader.request().target, c.target);
    EXPECT_EQ(reader.request().headers, c.headers);
    EXPECT_EQ(reader.request().body, c.body);
  }
  // Every kept line's name, repeats included, in order.
  RequestReader reader = Read(
      "GET / HTTP/1.1\r\nHost: a\r\nX-A: 1\r\nhost: b\r\nNoColon\r\nTight:no\r\nX-a: 2\r\n\r\n");
  // "Host" and "host" both become "host". "NoColon" and "Tight:no" are skipped, so four names are
  // listed although headers holds only two.
  ASSERT_EQ(reader.state(), State::kRequest);
  EXPECT_EQ(reader.request().header_names,
            (std::vector<std::string>{"host", "x-a", "host", "x-a"}));
}

TEST(RequestReader, ContentLengthOtherThanAPositiveNumberMeansNoBody) {
  // Each value either fails ParseLength or is not positive. The list covers surrounding spaces,
  // zero and negative numbers, a bare sign, non-digits, hex, a number past 2^63 - 1 and one below
  // -2^63.
  for (const char* value : {"", " 3", "3 ", "0", "-5", "-0", "+", "1_1", "0x10",
                            "99999999999999999999", "-9223372036854775809"}) {
    SCOPED_TRACE(value);
    // Finish is never called, so kRequest must already hold once the empty line arrives; the
    // trailing "abc" is never taken as body.
    RequestReader reader =
        Read(std::string("POST / HTTP/1.1\r\nContent-Length: ") + value + "\r\n\r\nabc",
             /*ended=*/false);
    ASSERT_EQ(reader.state(), State::kRequest);
    EXPECT_EQ(reader.request().body, "");
  }
}

TEST(RequestReader, RequestsBeyondTheBoundsAreRefused) {
  const FramingLimits limits;
  // 5 + 8176 + 11 = 8192 bytes, exactly the bound.
  const std::string line_at_bound = "GET /" + std::string(limits.max_request_line - 16, 'a') +
                                    " HTTP/1.1\r\n";  // 8192 bytes, line feed included
  ASSERT_EQ(line_at_bound.size(), limits.max_request_line);
  std::string headers_at_bound;
  // Each line is 5 + 93 + 2 = 100 bytes. Lines are added while one more still fits in 65534,
  // leaving 2 bytes for the final empty line; the loop stops at 65500.
  while (headers_at_bound.size() + 100 <= limits.max_header_block - 2) {
    headers_at_bound += "X-F: " + std::string(93, 'v') + "\r\n";
  }
  // "X-L: " and CRLF take 7 bytes, so the line gets 65534 - 65500 - 7 = 27 v's. With the empty
  // line the block is exactly 65536.
  headers_at_bound +=
      "X-L: " + std::string(limits.max_header_block - 2 - headers_at_bound.size() - 7, 'v') +
      "\r\n";
  ASSERT_EQ(headers_at_bound.size() + 2, limits.max_header_block);

  struct Case {
    std::string name, bytes;
    bool ended;
    State want;
    int status;
    std::string body;
  };
  const std::string line_refused = R"({"error":"request line too long"})";
  const std::string head_refused = R"({"error":"request header fields too large"})";
  const std::string body_refused = R"({"error":"request body too large"})";
  // "one byte more" is 8193 bytes, and "header block over the bound" adds a 6-byte line. "largest
  // length" parses as 2^63 - 1 but passes max_body. "client done" reaches StartBody through
  // Finish, and the check still refuses it. At 16777216 the length equals max_body, so it is
  // accepted and waits with 2 of its bytes.
  const Case cases[] = {
      {"request line at the bound", line_at_bound + "\r\n", false, State::kRequest, 0, ""},
      {"one byte more", "GET /a" + line_at_bound.substr(5) + "\r\n", false, State::kRefuse, 414,
       line_refused},
      // Refused as soon as it is certain, before the line feed arrives.
      {"unended line over the bound", "GET /" + std::string(9000, 'a'), false, State::kRefuse, 414,
       line_refused},
      {"header block at the bound", "GET / HTTP/1.1\r\n" + headers_at_bound + "\r\n", false,
       State::kRequest, 0, ""},
      {"header block over the bound", "GET / HTTP/1.1\r\nX: 1\r\n" + headers_at_bound + "\r\n",
       false, State::kRefuse, 431, head_refused},
      {"unended header over the bound", "GET / HTTP/1.1\r\nX: " + std::string(70000, 'v'), false,
       State::kRefuse, 431, head_refused},
      {"body over the bound", "POST / HTTP/1.1\r\nContent-Length: 16777217\r\n\r\nabc", false,
       State::kRefuse, 413, body_refused},
      {"largest length", "POST / HTTP/1.1\r\nContent-Length: 9223372036854775807\r\n\r\n", false,
       State::kRefuse, 413, body_refused},
      {"body over the bound, client done", "POST / HTTP/1.1\r\nContent-Length: 16777217\r\n", true,
       State::kRefuse, 413, body_refused},
      {"body at the bound waits for more", "POST / HTTP/1.1\r\nContent-Length: 16777216\r\n\r\n{}",
       false, State::kNeedMore, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestReader reader = Read(c.bytes, c.ended);
    ASSERT_EQ(reader.state(), c.want);
    // Only refusals carry a status and a body to compare.
    if (c.want != State::kRefuse) continue;
    EXPECT_EQ(reader.refusal().status, c.status);
    EXPECT_EQ(reader.refusal().body, c.body);
  }
}

TEST(RequestReader, MemoryFollowsTheBytesThatArriveNotTheDeclaredLength) {
  // Only 2 of the 16 MiB declared have arrived.
  RequestReader reader = Read("POST / HTTP/1.1\r\nContent-Length: 16777216\r\n\r\n{}", false);
  ASSERT_EQ(reader.state(), State::kNeedMore);
  // Space offers at most kBodyChunk at a time, however large the declared length.
  EXPECT_LE(reader.Space().size(), 64u * 1024);
  // The body has grown only with the bytes received, far below the declared length.
  EXPECT_LT(reader.request().body.capacity(), 1024u * 1024);
  // The client gives up: the body is zero-filled only now.
  reader.Finish();
  ASSERT_EQ(reader.state(), State::kRequest);
  EXPECT_EQ(reader.request().body.size(), 16777216u);
  // The bytes that arrived keep their place; the rest are zero.
  EXPECT_EQ(reader.request().body.substr(0, 3), std::string("{}\0", 3));
}

// However the bytes arrive, the request read is the same.
TEST(RequestReader, PiecesDoNotChangeTheRequest) {
  // The inputs are a body followed by extra bytes, Unicode space with a skipped header, a body cut
  // short, and an unended request line past the bound.
  const std::string requests[] = {
      "POST /api/v1/websites/x/tables/t/data/k HTTP/1.1\r\nHost: localhost\r\n"
      "Content-Length: 11\r\n\r\n{\"value\":1}trailing",
      "GET\xC2\xA0/x HTTP/1.1\r\nX-A: 1\r\nbad\r\n\r\n",
      "POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc",
      "GET /" + std::string(8300, 'a'),
  };
  for (const std::string& bytes : requests) {
    // Without Finish some inputs stay in kNeedMore; for those only the state is compared.
    for (bool ended : {false, true}) {
      RequestReader whole = Read(bytes, ended);
      // Every cut within the first 64 bytes, then every 97th byte, covering splits inside the
      // request line, the headers and the body.
      for (size_t cut = 0; cut <= bytes.size(); cut += cut < 64 ? 1 : 97) {
        SCOPED_TRACE(bytes.substr(0, 20) + " cut at " + std::to_string(cut));
        RequestReader parts;
        parts.Feed(std::string_view(bytes).substr(0, cut));
        // Room asked for and not used changes nothing either.
        parts.Space();
        // The second part must reach the same state as the whole input.
        parts.Feed(std::string_view(bytes).substr(cut));
        if (ended) parts.Finish();
        ASSERT_EQ(parts.state(), whole.state());
        // An unsettled reader has no request or refusal to compare.
        if (whole.state() == State::kNeedMore) continue;
        EXPECT_EQ(parts.request().method, whole.request().method);
        EXPECT_EQ(parts.request().headers, whole.request().headers);
        EXPECT_EQ(parts.request().body, whole.request().body);
        EXPECT_EQ(parts.refusal().status, whole.refusal().status);
      }
    }
  }
}

TEST(FormatAnswer, FixedHeadersAndReasonOK) {
  // A 404 still carries the reason "OK"; Content-Length 21 is the body's byte count.
  EXPECT_EQ(FormatAnswer(404, R"({"error":"Not found"})"),
            "HTTP/1.1 404 OK\r\n"
            "Content-Type: application/json\r\n"
            "Access-Control-Allow-Origin: *\r\n"
            "Access-Control-Allow-Methods: GET, POST, PUT, DELETE, OPTIONS\r\n"
            "Access-Control-Allow-Headers: Content-Type, Authorization, X-Requested-With\r\n"
            "Content-Length: 21\r\n"
            "Connection: close\r\n"
            "\r\n"
            R"({"error":"Not found"})");
}

}  // namespace
}  // namespace tevra::mockapi
