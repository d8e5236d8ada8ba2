/*
 * Reads dotted-quad IPv4 and colon-separated IPv6 literals into byte arrays and writes IPv6 bytes
 * back as compressed text. ParseIPv6 writes 16-bit groups into its array in order and notes where
 * "::" stood. It hands a trailing dotted quad to ParseIPv4, and once all the text is read it moves
 * the groups after "::" to the end. FormatIPv6 works on the eight 16-bit words, and the tests
 * check that parsing its output gives back the same bytes.
 */
#include "net/ip_literal.h"

#include <cstdio>

#include "base/url_chars.h"

namespace tevra {

std::optional<IPv4Bytes> ParseIPv4(std::string_view text) {
  IPv4Bytes out{};
  size_t part = 0;
  bool digits = false;
  unsigned value = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // A digit after a part that is still 0 means the part began with "0", so "01" fails while
      // "0" and "10" pass.
      if (digits && value == 0) return std::nullopt;  // a leading zero
      value = value * 10 + static_cast<unsigned>(c - '0');
      // Checked after each digit, so "1000" fails on its fourth digit and value never grows far
      // past 255.
      if (value > 255) return std::nullopt;
      digits = true;
    } else if (c == '.' && digits && part < 3) {
      out[part++] = static_cast<uint8_t>(value);
      value = 0;
      digits = false;
    } else {
      return std::nullopt;
    }
  }
  // A trailing dot leaves digits false, and fewer than three dots leaves part below 3. Either way
  // the text is refused.
  if (!digits || part != 3) return std::nullopt;
  out[3] = static_cast<uint8_t>(value);
  return out;
}

std::optional<IPv6Bytes> ParseIPv6(std::string_view text) {
  IPv6Bytes out{};
  size_t filled = 0;          // bytes of `out` written, in order
  std::optional<size_t> gap;  // where "::" stands
  size_t i = 0;
  if (text.empty()) return std::nullopt;
  // A leading ":" is only allowed as part of "::". Setting i to 1 lets the loop read the second
  // ":" as an empty group, which records the gap at byte 0.
  if (text[0] == ':') {
    if (text.size() < 2 || text[1] != ':') return std::nullopt;
    i = 1;
  }
  size_t group_start = i;
  size_t digits = 0;
  unsigned value = 0;
  while (i < text.size()) {
    char c = text[i++];
    if (int v = HexDigitValue(c); v >= 0) {
      if (digits == 4) return std::nullopt;
      value = (value << 4) | static_cast<unsigned>(v);
      ++digits;
      continue;
    }
    // A colon right after another colon (no digits since) marks "::". A second "::" anywhere is
    // refused, so "1::2::3" fails.
    if (c == ':') {
      group_start = i;
      if (digits == 0) {
        if (gap) return std::nullopt;
        gap = filled;
        continue;
      }
      // A group followed by a colon at the very end ("::1:") is refused, and so is a ninth group.
      if (i == text.size() || filled + 2 > out.size()) return std::nullopt;
      out[filled++] = static_cast<uint8_t>(value >> 8);
      out[filled++] = static_cast<uint8_t>(value & 0xFF);
      digits = 0;
      value = 0;
      continue;
    }
    if (c == '.' && filled + 4 <= out.size()) {
      auto v4 = ParseIPv4(text.substr(group_start));
      if (!v4) return std::nullopt;
      for (uint8_t b : *v4) out[filled++] = b;
      digits = 0;
      i = text.size();
      break;
    }
    return std::nullopt;
  }
  // The last group has no colon after it, so it is stored here.
  if (digits > 0) {
    if (filled + 2 > out.size()) return std::nullopt;
    out[filled++] = static_cast<uint8_t>(value >> 8);
    out[filled++] = static_cast<uint8_t>(value & 0xFF);
  }
  if (gap) {
    // With all 16 bytes written, "::" would stand for no group, so "1:2:3:4:5:6:7:8::" fails.
    if (filled == out.size()) return std::nullopt;  // "::" must stand for a group at least
    // The groups after "::" move to the end; zeros fill the gap.
    const size_t tail = filled - *gap;
    IPv6Bytes spread{};
    for (size_t k = 0; k < *gap; ++k) spread[k] = out[k];
    for (size_t k = 0; k < tail; ++k) spread[out.size() - tail + k] = out[*gap + k];
    out = spread;
    filled = out.size();
  }
  // Without "::", the text must have supplied all 16 bytes, so seven groups fail.
  if (filled != out.size()) return std::nullopt;
  return out;
}

// The first longest run of zero words becomes "::", because ">" keeps an earlier run of equal
// length. A run of one zero word is printed as "0". buf holds 8 bytes, enough for "255.255" and
// its terminator.
std::string FormatIPv6(const IPv6Bytes& address) {
  unsigned words[8];
  for (size_t k = 0; k < 8; ++k) words[k] = (address[2 * k] << 8) | address[2 * k + 1];
  int best_base = -1, best_len = 0;
  for (int k = 0; k < 8;) {
    if (words[k] != 0) {
      ++k;
      continue;
    }
    int start = k;
    while (k < 8 && words[k] == 0) ++k;
    if (k - start > best_len) {
      best_base = start;
      best_len = k - start;
    }
  }
  if (best_len < 2) best_base = -1;
  std::string text;
  char buf[8];
  for (int k = 0; k < 8; ++k) {
    if (best_base >= 0 && k >= best_base && k < best_base + best_len) {
      // The run emits one ":", and the next group adds its own ":", so together they make "::". At
      // the start this gives "::1".
      if (k == best_base) text += ':';
      continue;
    }
    if (k != 0) text += ':';
    if (k == 6 && best_base == 0 && (best_len == 6 || (best_len == 5 && words[5] == 0xFFFF))) {
      std::snprintf(buf, sizeof buf, "%u.%u", address[12], address[13]);
      text += buf;
      std::snprintf(buf, sizeof buf, "%u.%u", address[14], address[15]);
      text += '.';
      text += buf;
      return text;
    }
    std::snprintf(buf, sizeof buf, "%x", words[k]);
    text += buf;
  }
  // A run that reaches the end needs a second ":", so that "1::" is not printed as "1:".
  if (best_base >= 0 && best_base + best_len == 8) text += ':';
  return text;
}

}  // namespace tevra
