// The process-wide table from file-name extension to MIME type: built-in
// values, then the system's registrations, then the tool's own overrides.
// Loaded lazily, once, on first use; safe to use from several threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tevra::files {

// The type registered for a lower-cased extension with its dot (".css"), or
// nullopt. Lower-cases `ext` itself.
std::optional<std::string> LookupMimeType(std::string_view ext);

}  // namespace tevra::files
