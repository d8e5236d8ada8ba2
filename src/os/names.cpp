/*
 * Windows file-name rules as pure string functions. IsAcceptableWindowsName checks characters and
 * trailing dots or blanks first, then asks IsDeviceName whether the stem names a device.
 * WindowsFileName gives the name Windows would open, LooksLikeShortName spots 8.3 aliases,
 * WindowsRootLength measures a drive or share prefix, and ShownPath swaps separators only when
 * kWindowsNames is true. None of them touch the file system.
 */
#include "os/names.h"

#include <algorithm>
#include <string>

namespace tevra::os {
namespace {

// Only ASCII letters change, so the bytes of a UTF-8 name, such as a superscript digit, stay as
// they are.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "AUX.tar.gz" has the stem "AUX" and "nul .txt" has "nul"; both are devices.
bool IsDeviceName(std::string_view name) {
  // The part before the first dot, blanks at its end dropped.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper(stem);
  std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
      upper == "CONOUT$") {
    return true;
  }
  // compare on a shorter string still differs: "CO" against "COM" is nonzero, so false.
  if (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0) return false;
  // "COM1" leaves "1". "com10" leaves "10", two characters, so it is no device. A superscript is
  // two UTF-8 bytes and is matched as a whole string.
  std::string_view number = std::string_view(upper).substr(3);
  // A digit, or a superscript one, two or three.
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\u00B9" ||
         number == "\u00B2" || number == "\u00B3";
}

}  // namespace

bool IsAcceptableWindowsName(std::string_view name) {
  if (name.empty()) return false;
  // Both end with a dot, which the check below would reject.
  if (name == "." || name == "..") return true;
  for (char c : name) {
    // Includes the NUL byte, so a name with an embedded zero is refused.
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (std::string_view("\\:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  return !IsDeviceName(name);
}

std::string_view WindowsFileName(std::string_view name) {
  // The stream is cut first, then the dots and blanks: ".env.:stream" gives ".env." and then
  // ".env"; "..." becomes empty.
  name = name.substr(0, name.find(':'));
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return name;
}

bool LooksLikeShortName(std::string_view name) {
  for (size_t tilde = name.find('~'); tilde != std::string_view::npos;
       tilde = name.find('~', tilde + 1)) {
    size_t end = tilde + 1;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    // Needs at least one digit after the '~', and then the end or a '.'. In "a~1.b~x" the first
    // tilde already matches.
    if (end > tilde + 1 && (end == name.size() || name[end] == '.')) return true;
  }
  return false;
}

size_t WindowsRootLength(std::string_view path) {
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  // A drive letter counts as a root only when a separator follows; "C:x" and "C:" fall through and
  // return 0.
  if (path.size() >= 3 &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      path[1] == ':' && separator(path[2])) {
    return 2;
  }
  // Exactly two leading separators, then a character that is not a separator.
  if (path.size() < 3 || !separator(path[0]) || !separator(path[1]) || separator(path[2])) return 0;
  // "//server/share": two names after the double separator.
  size_t end = 2;
  // For "//server/share/x" the first name spans 2 to 8 and the second 9 to 14, so the result is
  // 14.
  for (int names = 0; names < 2; ++names) {
    size_t start = end + (names == 0 ? 0 : 1);
    end = start;
    while (end < path.size() && !separator(path[end])) ++end;
    // An empty server or share name ("//server/") roots nothing.
    if (end == start) return 0;
  }
  return end;
}

std::string ShownPath(std::string path) {
  // On POSIX the path comes back untouched.
  if constexpr (kWindowsNames) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace tevra::os
