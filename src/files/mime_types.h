// The process-wide table from file-name extension to MIME type, the one place
// that decides content types for both publishing and the preview server.
//
// The table is built on first use, once, and is safe to read from several
// threads. It is filled in three layers, each overriding the one before:
//   1. built-in values for the common web types (.html, .htm, .css, .js,
//      .mjs, .json, .xml, .png, .jpg, .jpeg, .gif, .svg, .webp, .avif, .pdf,
//      .wasm);
//   2. the system's registrations. On Windows, the registry's
//      (HKEY_CLASSES_ROOT\.<ext>, value "Content Type"). Elsewhere the
//      shared-mime-info glob files
//      (/usr/local/share/mime/globs2, then /usr/share/mime/globs2; only
//      plain "*.ext" patterns, the first, highest-weighted type of an
//      extension kept), then the mime.types files (/etc/mime.types,
//      /etc/apache2/mime.types, /etc/apache/mime.types,
//      /etc/httpd/conf/mime.types), later files overriding earlier ones. A
//      "text/" type registered without a charset gets "; charset=utf-8";
//   3. the tool's own eight registrations: .js and .mjs as
//      application/javascript, .svg image/svg+xml, .woff font/woff, .woff2
//      font/woff2, .ttf font/ttf, .eot application/vnd.ms-fontobject, .ico
//      image/x-icon.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tevra::files {

// The type registered for an extension with its dot (".css"), or nullopt.
// Lower-cases `ext` itself.
std::optional<std::string> LookupMimeType(std::string_view ext);

// Builds a table from the given system sources instead of the real ones and
// looks `ext` up in it, without touching the process's table (tests).
std::optional<std::string> LookupMimeTypeWithSources(
    std::string_view ext, const std::vector<std::string>& glob_files,
    const std::vector<std::string>& mime_types_files);

// The same with the given registry-style registrations (extension with its
// dot, content type) as the system layer (tests).
std::optional<std::string> LookupMimeTypeWithRegistrations(
    std::string_view ext, const std::vector<std::pair<std::string, std::string>>& registered);

}  // namespace tevra::files
