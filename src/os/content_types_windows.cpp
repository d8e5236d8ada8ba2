// The registry's content types: HKEY_CLASSES_ROOT\.<ext>, value
// "Content Type", as Windows' own programs read them.
#ifdef _WIN32

#include <windows.h>

#include <iterator>

#include "os/content_types.h"

namespace tevra::os {
namespace {

std::string Utf8(const wchar_t* text, int length) {
  if (length <= 0) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

// The "Content Type" string of HKEY_CLASSES_ROOT\<key>, or empty.
std::wstring ContentTypeOf(const wchar_t* key) {
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key, L"Content Type", RRF_RT_REG_SZ, nullptr, nullptr,
                   &bytes) != ERROR_SUCCESS ||
      bytes < sizeof(wchar_t)) {
    return {};
  }
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CLASSES_ROOT, key, L"Content Type", RRF_RT_REG_SZ, nullptr, value.data(),
                   &bytes) != ERROR_SUCCESS) {
    return {};
  }
  // `bytes` now counts the terminating NUL as well.
  value.resize(bytes / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return value;
}

}  // namespace

std::vector<ContentTypeRegistration> RegisteredContentTypes() {
  std::vector<ContentTypeRegistration> out;
  // Key names are at most 255 characters.
  wchar_t name[256];
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(std::size(name));
    LONG result =
        RegEnumKeyExW(HKEY_CLASSES_ROOT, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_MORE_DATA) continue;
    if (result != ERROR_SUCCESS) break;
    // Extension keys are the ones that start with a dot; "." alone names
    // no extension.
    if (length < 2 || name[0] != L'.') continue;
    std::wstring type = ContentTypeOf(name);
    if (type.empty()) continue;
    out.emplace_back(Utf8(name, static_cast<int>(length)),
                     Utf8(type.data(), static_cast<int>(type.size())));
  }
  return out;
}

}  // namespace tevra::os

#endif  // _WIN32
