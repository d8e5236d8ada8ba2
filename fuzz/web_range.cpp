// The website server's static file handler with Range and conditional
// (If-*) headers. The input's first byte picks one of a few files of
// different sizes; the rest is a header block of "Name: value" lines, of
// which Range, If-Range, If-Match, If-None-Match, If-Modified-Since and
// If-Unmodified-Since are used; a "Method: HEAD" or "Method: POST" line
// changes the method.
//
// Properties: every range sent lies inside the file and the ranges of an
// answer hold no more bytes than the file; Content-Range states exactly the
// slice that is sent; an answer without ranges sends the whole file or
// nothing; a date that parses formats back to the same instant.
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <fstream>

#include "base/text.h"
#include "fuzz_support.h"
#include "web/static_handler.h"

namespace {

namespace web = tevra::web;
namespace http = web::http;

constexpr std::time_t kMtime = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
constexpr uint64_t kSizes[] = {0, 1, 2, 10, 100, 4103};

const web::SiteRoot& Root() {
  static const web::SiteRoot root = [] {
    std::string dir = tevra::fuzz::ScratchDir();
    for (uint64_t size : kSizes) {
      std::string path = dir + "/f" + std::to_string(size) + ".bin";
      std::ofstream(path, std::ios::binary) << std::string(size, 'x');
      utimbuf times{kMtime, kMtime};
      ::utime(path.c_str(), &times);
    }
    auto opened = web::SiteRoot::Open(dir);
    if (!opened.ok()) std::abort();  // no root, nothing worth fuzzing
    return *opened;
  }();
  return root;
}

// "bytes <first>-<last>/<size>" -> first and last.
bool ParseContentRange(std::string_view text, uint64_t size, uint64_t* first, uint64_t* last) {
  std::string expected_tail = "/" + std::to_string(size);
  if (!tevra::StartsWith(text, "bytes ") || !tevra::EndsWith(text, expected_tail)) return false;
  std::string span(text.substr(6, text.size() - 6 - expected_tail.size()));
  size_t dash = span.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == span.size()) return false;
  if (span.find_first_not_of("0123456789-") != std::string::npos) return false;
  *first = std::stoull(span.substr(0, dash));
  *last = std::stoull(span.substr(dash + 1));
  return true;
}

void CheckDate(std::string_view value) {
  auto t = web::ParseHttpDate(value);
  if (!t) return;
  auto again = web::ParseHttpDate(web::FormatHttpDate(*t));
  FUZZ_CHECK(again && *again == *t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint64_t file_size = kSizes[data[0] % std::size(kSizes)];
  std::string_view headers = tevra::fuzz::AsText(data + 1, size - 1);

  web::Request req{http::verb::get, "/f" + std::to_string(file_size) + ".bin", 11};
  static const std::pair<std::string_view, http::field> kFields[] = {
      {"range", http::field::range},
      {"if-range", http::field::if_range},
      {"if-match", http::field::if_match},
      {"if-none-match", http::field::if_none_match},
      {"if-modified-since", http::field::if_modified_since},
      {"if-unmodified-since", http::field::if_unmodified_since},
  };
  while (!headers.empty()) {
    size_t eol = headers.find('\n');
    std::string_view line = headers.substr(0, eol);
    headers.remove_prefix(eol == std::string_view::npos ? headers.size() : eol + 1);
    size_t colon = line.find(": ");
    if (colon == std::string_view::npos) continue;
    std::string name = tevra::AsciiLower(line.substr(0, colon));
    std::string_view value = line.substr(colon + 2);
    if (name == "method") {
      if (value == "HEAD") req.method(http::verb::head);
      if (value == "POST") req.method(http::verb::post);
      continue;
    }
    for (const auto& [known, field] : kFields) {
      if (name == known) {
        req.set(field, value);
        if (field != http::field::range) CheckDate(value);
      }
    }
  }

  web::Response res = web::ServeStatic(Root(), req);
  std::vector<const web::BodyPart*> slices;
  for (const auto& part : res.body) {
    if (part.file) slices.push_back(&part);
  }
  uint64_t sent = 0;
  for (const auto* slice : slices) {
    FUZZ_CHECK(slice->length <= file_size && slice->offset <= file_size - slice->length);
    sent += slice->length;
  }
  FUZZ_CHECK(sent <= file_size);

  switch (res.status) {
    case http::status::ok:
      FUZZ_CHECK(slices.size() == 1 && slices[0]->offset == 0 && slices[0]->length == file_size);
      FUZZ_CHECK(res.BodySize() == file_size);
      break;
    case http::status::partial_content: {
      FUZZ_CHECK(!slices.empty() && file_size > 0);
      std::string_view type(res.header[http::field::content_type]);
      if (slices.size() == 1) {
        uint64_t first = 0, last = 0;
        FUZZ_CHECK(
            ParseContentRange(res.header[http::field::content_range], file_size, &first, &last));
        FUZZ_CHECK(first == slices[0]->offset && last - first + 1 == slices[0]->length);
        FUZZ_CHECK(res.BodySize() == slices[0]->length);
        FUZZ_CHECK(!tevra::StartsWith(type, "multipart/"));
      } else {
        FUZZ_CHECK(tevra::StartsWith(type, "multipart/byteranges; boundary="));
        // Each slice is announced by its own part header.
        for (size_t i = 0; i < res.body.size(); ++i) {
          if (!res.body[i].file) continue;
          FUZZ_CHECK(i > 0 && !res.body[i - 1].file);
          std::string_view head = res.body[i - 1].text;
          size_t at = head.find("Content-Range: ");
          FUZZ_CHECK(at != std::string_view::npos);
          head.remove_prefix(at + 15);
          uint64_t first = 0, last = 0;
          FUZZ_CHECK(
              ParseContentRange(head.substr(0, head.find("\r\n")), file_size, &first, &last));
          FUZZ_CHECK(first == res.body[i].offset && last - first + 1 == res.body[i].length);
        }
      }
      break;
    }
    case http::status::range_not_satisfiable:
    case http::status::not_modified:
    case http::status::precondition_failed:
      FUZZ_CHECK(slices.empty());
      if (res.status == http::status::not_modified)
        FUZZ_CHECK(res.body.empty() && !res.send_length);
      break;
    default:
      FUZZ_CHECK(!"unexpected status");
  }
  return 0;
}
