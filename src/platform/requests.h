// The hosting platform's API as the tool uses it. Every request function
// takes an Api: endpoint URLs are its `base` followed by the endpoint path
// as plain text, with names inserted into the path escaped by EscapeURLPath,
// and every request goes through its client.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/json_codec.h"
#include "base/status.h"
#include "files/scanner.h"
#include "http/client.h"

namespace tevra::platform {

// The platform's requests go through the tool's HTTP client with its default
// settings, which are the platform's (see http::ClientOptions).
using http::Client;
using http::Headers;
using http::ParseURL;
using http::Request;
using http::Response;
using http::URL;

// Where and as whom the platform's requests go. A command makes one from
// its context and hands it to each request, so that they all share the
// client's connection; tests make one with a client of their own options
// and a stand-in's base URL.
struct Api {
  Client& client;
  std::string base;   // the API base URL (config::GetAPIURL)
  std::string token;  // sent as "Authorization: Bearer <token>"; authenticate sends none
};

struct LoginResult {
  std::string token;
  std::string username;
};

// POST /auth/login. Status 200: token and username (empty when missing or
// not strings). Another status: the answer's "error" string when non-empty,
// else "Authentication failed". A transport failure: "connection error:
// <cause>"; a URL that cannot be formed: the formation error as is.
Result<LoginResult> authenticate(const Api& api, const std::string& email,
                                 const std::string& password);

// GET /websites/<slug>. Status 200 with a JSON object (anything after it
// ignored): that record. 200 with any other value or no JSON: nullopt and
// OK. Every other outcome: the error "not found".
Result<std::optional<json>> findWebsite(const Api& api, const std::string& slug);

// GET /websites/<slug> for a caller that must tell "the platform has no such
// website" from "the platform could not be asked". Status 200 with a JSON
// object (anything after it ignored): that record. Status 404: a NotFound
// error. Every other outcome is an error whose message says why: the
// formation or transport error as is, or "HTTP <status>" followed by
// ": <error>" when the answer is a JSON object with a non-empty string
// "error" ("HTTP 401: invalid token"); a 200 without a JSON object reads
// "HTTP 200: the answer holds no website record".
Result<json> LookUpWebsite(const Api& api, const std::string& slug);

struct MultipartBody {
  std::string bytes;
  std::string content_type;  // "multipart/form-data; boundary=<60 hex digits>"
};

// True when `relative_path` can be written as the quoted filename of an
// upload part: it holds no '"', CR, LF or NUL, any of which would end the
// parameter or the part's headers early and let the name rewrite the
// request. The upload leaves other files out rather than alter their names.
bool CanSendFileName(std::string_view relative_path);

// The upload body: the website[name] field, then one files[] part per file
// in order with its relative path and content type, each file read whole.
// A file that cannot be read fails with its read error; a name that
// CanSendFileName refuses fails the build before anything is read.
Result<MultipartBody> buildMultipartBody(const std::string& name,
                                         const std::vector<files::FileInfo>& files);

// The website a create or update answered with, as its success lines show
// it: the answer's name, and its url after the site base.
struct PublishedWebsite {
  std::string name;
  std::string url;
};

// Called while an upload is sent (sent/total bytes), and once with
// done = true when it ends either way.
using UploadProgress = std::function<void(int64_t sent, int64_t total, bool done)>;

// POST /websites with the multipart body; success is status 201, after which
// the success lines go to `out` and, when `published` is given, the website
// they show into it. Failure: the answer's "errors" in JSONText form, or the
// body's read error or the transport error as is.
Status createWebsite(const Api& api, const std::string& name,
                     const std::vector<files::FileInfo>& files, std::ostream& out,
                     const UploadProgress& progress = {}, PublishedWebsite* published = nullptr);

// As createWebsite, but PUT /websites/<path> and success on status 200.
Status updateWebsite(const Api& api, const std::string& path, const std::string& name,
                     const std::vector<files::FileInfo>& files, std::ostream& out,
                     const UploadProgress& progress = {}, PublishedWebsite* published = nullptr);

// GET /websites: the answer of any status, or the formation or transport
// error.
Result<Response> ListWebsites(const Api& api);

// DELETE /websites/<path>/files/<file>: OK on status 200, else an error.
Status DeleteWebsiteFile(const Api& api, const std::string& path, const std::string& file);

// POST /websites/<slug>/tables/<table>/data/<key> with {"value":<value>}: OK
// on status 200 or 201, else an error.
Status SetTableValue(const Api& api, const std::string& slug, const std::string& table,
                     const std::string& key, const std::string& value);

// `base` without its first "/api/v1": what a website's url is appended to.
std::string SiteBase(const std::string& base);

}  // namespace tevra::platform
