// IP address literals, read and written the same way on every system: the
// strict forms of RFC 4291 and the dotted quad, with no scope ids (`%eth0`),
// no shortened or octal IPv4 forms, and the compressed IPv6 text that the
// C library's inet_ntop prints on Linux.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tevra {

using IPv4Bytes = std::array<uint8_t, 4>;
using IPv6Bytes = std::array<uint8_t, 16>;

// Four decimal parts 0-255 joined by dots, none with a leading zero
// ("127.0.0.1"; not "127.1", "0x7f.0.0.1" or "127.0.0.01").
std::optional<IPv4Bytes> ParseIPv4(std::string_view text);

// Eight groups of one to four hexadecimal digits (either case) joined by
// colons; one "::" may stand for one or more zero groups, and the last two
// groups may be written as a dotted quad ("::ffff:127.0.0.1").
std::optional<IPv6Bytes> ParseIPv6(std::string_view text);

// The shortest text: groups in lower case without leading zeros, the first
// longest run of two or more zero groups as "::", and the last 32 bits as a
// dotted quad for the IPv4-compatible and IPv4-mapped forms
// ("::1.2.3.4", "::ffff:1.2.3.4").
std::string FormatIPv6(const IPv6Bytes& address);

}  // namespace tevra
