/*
 * Judges a content type from a file's leading bytes, in a fixed order where the first match wins.
 * Leading whitespace is skipped only for the HTML and XML tests. The masked binary signatures are
 * then compared against the untrimmed bytes, followed by the MP4, WebM and Embedded OpenType tests
 * and the exact-prefix table. Last comes a control-byte check that chooses between plain text and
 * octet-stream. The tables are constexpr arrays of string_view built with the sv suffix, so
 * literals holding zero bytes keep their full length.
 */
#include "web/sniff.h"

#include <array>
#include <cstdint>

namespace tevra::web {
namespace {

// Tab, line feed, form feed, carriage return and space: the bytes skipped before the HTML and XML
// tests.
bool IsWhitespace(unsigned char b) {
  return b == '\t' || b == '\n' || b == '\x0c' || b == '\r' || b == ' ';
}

// A byte that may end an HTML tag name.
bool IsTagTerminator(unsigned char b) { return b == ' ' || b == '>'; }

// Needs at least one byte after the tag, and that byte must be a space or '>'. So "<b>" matches
// "<B", but "<body" does not (its third byte is 'o') and is caught later by "<BODY".
bool MatchHtml(std::string_view data, std::string_view tag) {
  if (data.size() < tag.size() + 1) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    unsigned char want = static_cast<unsigned char>(tag[i]);
    unsigned char got = static_cast<unsigned char>(data[i]);
    // Tags are written in upper case, so clearing bit 0x20 of the data byte folds a lowercase
    // letter onto its uppercase form. Bytes such as '<' and '!' are compared exactly.
    if (want >= 'A' && want <= 'Z') got &= 0xDF;
    if (want != got) return false;
  }
  return IsTagTerminator(static_cast<unsigned char>(data[tag.size()]));
}

bool MatchMasked(std::string_view data, std::string_view pattern, std::string_view mask) {
  if (data.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Each data byte is ANDed with its mask byte before comparing, so positions whose mask byte is
    // zero accept any byte, as in the RIFF, FORM and BOM rows.
    if ((static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(mask[i])) !=
        static_cast<unsigned char>(pattern[i])) {
      return false;
    }
  }
  return true;
}

bool MatchMp4(std::string_view data) {
  if (data.size() < 12) return false;
  // The box size is the first four bytes read big-endian. The box must fit inside the sniffed
  // bytes and be a multiple of 4.
  uint32_t box_size = (static_cast<uint32_t>(static_cast<unsigned char>(data[0])) << 24) |
                      (static_cast<uint32_t>(static_cast<unsigned char>(data[1])) << 16) |
                      (static_cast<uint32_t>(static_cast<unsigned char>(data[2])) << 8) |
                      static_cast<uint32_t>(static_cast<unsigned char>(data[3]));
  if (data.size() < box_size || box_size % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  // Brands are scanned in 4-byte steps from offset 8. With box_size 24, offsets 8, 16 and 20 are
  // checked, and 12 is skipped.
  for (size_t st = 8; st < box_size; st += 4) {
    if (st == 12) continue;  // the major brand's version number
    if (data.substr(st, 3) == "mp4") return true;
  }
  return false;
}

bool LooksLikeText(std::string_view data) {
  for (unsigned char b : data) {
    // Tab, line feed, form feed, carriage return, 0x1B and every byte of 0x80 or above pass. Empty
    // data counts as text.
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) {
      return false;
    }
  }
  return true;
}

using namespace std::string_view_literals;

struct Exact {
  std::string_view prefix;
  const char* type;
};

struct Masked {
  std::string_view pattern;
  std::string_view mask;
  const char* type;
};

// Every letter is upper case, as MatchHtml's folding requires.
constexpr std::array kHtmlTags = {
    "<!DOCTYPE HTML"sv,
    "<HTML"sv,
    "<HEAD"sv,
    "<SCRIPT"sv,
    "<IFRAME"sv,
    "<H1"sv,
    "<DIV"sv,
    "<FONT"sv,
    "<TABLE"sv,
    "<A"sv,
    "<STYLE"sv,
    "<TITLE"sv,
    "<B"sv,
    "<BODY"sv,
    "<BR"sv,
    "<P"sv,
    "<!--"sv,
};

// Signatures tested in order after the HTML and XML ones, before the MP4
// test; the first match wins.
constexpr std::array kBinary = {
    Masked{"%PDF-"sv, "\xFF\xFF\xFF\xFF\xFF"sv, "application/pdf"},
    Masked{"%!PS-Adobe-"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv,
           "application/postscript"},
    Masked{"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16be"},
    Masked{"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16le"},
    Masked{"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, "text/plain; charset=utf-8"},
    Masked{"\x00\x00\x01\x00"sv, "\xFF\xFF\xFF\xFF"sv, "image/x-icon"},
    Masked{"\x00\x00\x02\x00"sv, "\xFF\xFF\xFF\xFF"sv, "image/x-icon"},
    Masked{"BM"sv, "\xFF\xFF"sv, "image/bmp"},
    Masked{"GIF87a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/gif"},
    Masked{"GIF89a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/gif"},
    Masked{"RIFF\x00\x00\x00\x00WEBPVP"sv,
           "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"},
    Masked{"\x89PNG\x0D\x0A\x1A\x0A"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/png"},
    Masked{"\xFF\xD8\xFF"sv, "\xFF\xFF\xFF"sv, "image/jpeg"},
    Masked{".snd"sv, "\xFF\xFF\xFF\xFF"sv, "audio/basic"},
    Masked{"FORM\x00\x00\x00\x00AIFF"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
           "audio/aiff"},
    Masked{"ID3"sv, "\xFF\xFF\xFF"sv, "audio/mpeg"},
    Masked{"OggS\x00"sv, "\xFF\xFF\xFF\xFF\xFF"sv, "application/ogg"},
    Masked{"MThd\x00\x00\x00\x06"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "audio/midi"},
    Masked{"RIFF\x00\x00\x00\x00AVI "sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
           "video/avi"},
    Masked{"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
           "audio/wave"},
};

// Tested after the MP4, WebM and Embedded OpenType tests.
constexpr std::array kAfterMp4 = {
    Exact{"\x00\x01\x00\x00"sv, "font/ttf"},
    Exact{"OTTO"sv, "font/otf"},
    Exact{"ttcf"sv, "font/collection"},
    Exact{"wOFF"sv, "font/woff"},
    Exact{"wOF2"sv, "font/woff2"},
    Exact{"\x1F\x8B\x08"sv, "application/x-gzip"},
    Exact{"PK\x03\x04"sv, "application/zip"},
    Exact{"Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"},
    Exact{"Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"},
    Exact{"\x00\x61\x73\x6D"sv, "application/wasm"},
};

// Embedded OpenType: 34 bytes of anything, then "LP".
bool MatchEot(std::string_view data) { return data.size() >= 36 && data.substr(34, 2) == "LP"; }

}  // namespace

std::string SniffContentType(std::string_view data) {
  // Only the first kSniffLength bytes count; a 1000-byte file is judged on its first 512.
  if (data.size() > kSniffLength) data = data.substr(0, kSniffLength);
  size_t first = 0;
  while (first < data.size() && IsWhitespace(static_cast<unsigned char>(data[first]))) ++first;
  std::string_view trimmed = data.substr(first);

  for (std::string_view tag : kHtmlTags) {
    if (MatchHtml(trimmed, tag)) return "text/html; charset=utf-8";
  }
  if (MatchMasked(trimmed, "<?xml", "\xFF\xFF\xFF\xFF\xFF")) return "text/xml; charset=utf-8";
  // These signatures use `data`, not `trimmed`, so whitespace before them prevents a match.
  for (const Masked& sig : kBinary) {
    if (MatchMasked(data, sig.pattern, sig.mask)) return sig.type;
  }
  if (MatchMp4(data)) return "video/mp4";
  // Data shorter than four bytes yields a shorter view, which never compares equal.
  if (data.substr(0, 4) == "\x1A\x45\xDF\xA3"sv) return "video/webm";
  if (MatchEot(data)) return "application/vnd.ms-fontobject";
  for (const Exact& sig : kAfterMp4) {
    // substr clamps to the data's length, so a file shorter than a prefix never matches it.
    if (data.substr(0, sig.prefix.size()) == sig.prefix) return sig.type;
  }
  // The skipped whitespace bytes all pass LooksLikeText anyway, so testing `trimmed` gives the
  // same answer as testing `data`.
  if (LooksLikeText(trimmed)) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace tevra::web
