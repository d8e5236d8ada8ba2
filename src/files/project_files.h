// The names tevra gives a meaning to inside a project folder, and the two
// rules built on them. The rules differ on purpose and must stay apart:
//
//  - what the deployable-file scan leaves out (IsExcludedFromScan): exactly
//    the three names below, compared byte for byte, whatever their
//    extension; everything else is judged by HasPublishableExtension.
//  - what the preview never serves or lists (IsSecretName): a wider set,
//    compared without regard to ASCII case, since a case-insensitive file
//    system opens ".env" for ".ENV".
//
// Widening one rule must not change the other's answers.
#pragma once

#include <string_view>

namespace tevra::files {

// Service definitions and their tokens (read by deploy and serve).
inline constexpr std::string_view kEnvFileName = ".env";
// The folder's link to a website name.
inline constexpr std::string_view kLinkFileName = ".tevra";
// The mock API's storage file, written in the working folder of `serve`.
inline constexpr std::string_view kStorageFileName = ".tevra_dev_storage.json";

// True when `name` (a file name, no '/') ends in one of the fifteen
// publishable extensions (".html", ".css", ".png", ...), compared in lower
// case. The extension is the suffix from the last '.'.
bool HasPublishableExtension(std::string_view name);

// True for the names the scan never publishes whatever their extension:
// ".env", ".tevra" and ".tevra_dev_storage.json", exactly as written.
bool IsExcludedFromScan(std::string_view name);

// True for the names the preview never serves, lists or injects, at any
// depth, compared without regard to ASCII case: ".env" and ".tevra"; every
// name that starts with ".tevra_dev_storage.json" (the storage file, its
// temporary files during a save and the ".corrupt" copy); and every ".env.*"
// name that deploy would not publish (".env.local", ".env.production"; a
// ".env.json" is published, so it is served too).
// On Windows the name is first read as Windows opens it
// (os::WindowsFileName): ".env.", ".ENV " and ".env::$DATA" all open .env.
bool IsSecretName(std::string_view name);

// IsSecretName as the Windows build judges it, on every build (for tests).
bool IsSecretWindowsName(std::string_view name);

}  // namespace tevra::files
