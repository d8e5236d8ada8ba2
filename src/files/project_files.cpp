/*
 * Classifies file names for the deploy scan and the preview. Both rules share the three reserved
 * names, but they compare them differently. IsSecretName picks the Windows reading at compile
 * time.
 */
#include "files/project_files.h"

#include <algorithm>
#include <string>

#include "base/text.h"
#include "files/unicode_case.h"
#include "os/names.h"

namespace tevra::files {
namespace {

constexpr std::string_view kPublishableExtensions[] = {
    ".html", ".htm", ".css", ".js",   ".json",  ".png", ".jpg", ".jpeg",
    ".gif",  ".svg", ".ico", ".woff", ".woff2", ".ttf", ".eot",
};

constexpr std::string_view kExcludedFromScan[] = {kEnvFileName, kLinkFileName, kStorageFileName};

}  // namespace

bool HasPublishableExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = name.substr(dot);
  // Longer than any listed extension: spare the case mapping.
  if (ext.size() < 3 || ext.size() > 32) return false;
  std::string lower = UnicodeLower(ext);
  return std::find(std::begin(kPublishableExtensions), std::end(kPublishableExtensions), lower) !=
         std::end(kPublishableExtensions);
}

bool IsExcludedFromScan(std::string_view name) {
  return std::find(std::begin(kExcludedFromScan), std::end(kExcludedFromScan), name) !=
         std::end(kExcludedFromScan);
}

namespace {

bool IsSecretAsSpelled(std::string_view name) {
  std::string lower = AsciiLower(name);
  if (lower == kEnvFileName || lower == kLinkFileName) return true;
  // A prefix test also covers the storage file's temporary and ".corrupt" copies.
  if (lower.starts_with(kStorageFileName)) return true;
  // ".env.json" is publishable, so it is not secret, while ".env.local" is.
  return lower.starts_with(std::string(kEnvFileName) + ".") && !HasPublishableExtension(name);
}

}  // namespace

bool IsSecretName(std::string_view name) {
  // On Windows builds, only the Windows reading of the name decides.
  if constexpr (os::kWindowsNames) return IsSecretWindowsName(name);
  return IsSecretAsSpelled(name);
}

bool IsSecretWindowsName(std::string_view name) {
  return IsSecretAsSpelled(os::WindowsFileName(name));
}

}  // namespace tevra::files
