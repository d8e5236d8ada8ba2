/*
 * Implements the platform's API calls on top of the shared HTTP client. Each call joins `api.base`
 * with an endpoint path, builds a Request with a bearer Authorization header (login sends none),
 * sends it and turns the status and JSON answer into a Result or Status. Create and update share
 * `upload`, which builds the multipart body, adapts the progress callback and prints the success
 * lines. Both website lookups go through GetWebsite but report failure differently. Every request
 * body is a string_view into a local that lives until Send has returned.
 */
#include "platform/requests.h"

#include <sys/stat.h>

#include <memory>

#include "base/text.h"
#include "base/url_chars.h"
#include "files/file_io.h"
#include "os/random.h"

namespace tevra::platform {
namespace {

// The whole body as one JSON object; anything else counts as {}.
json DecodeObject(std::string_view body) {
  std::optional<json> value = DecodeJSON(body);
  // A body that fails to parse or is not an object becomes an empty object, so later member
  // lookups on it find nothing instead of failing.
  if (!value || !value->is_object()) return json::object();
  return std::move(*value);
}

std::string Bearer(const std::string& token) { return "Bearer " + token; }

// Sends the multipart upload and reports the outcome the way create and
// update share.
Status upload(const Api& api, const std::string& method, const std::string& endpoint,
              long success_status, const char* headline, const std::string& name,
              const std::vector<files::FileInfo>& files, std::ostream& out,
              const UploadProgress& progress, PublishedWebsite* published) {
  Result<MultipartBody> body = buildMultipartBody(name, files);
  if (!body.ok()) return body.status();
  Result<URL> url = ParseURL(api.base + endpoint);
  if (!url.ok()) return url.status();

  Request request;
  request.method = method;
  request.url = std::move(*url);
  request.headers = {{"Authorization", Bearer(api.token)},
                     {"Content-Type", body->content_type},
                     {"Accept", "application/json"}};
  // `body` is a local of this function, so its bytes outlive the Send call below, as Request::body
  // requires.
  request.body = std::string_view(body->bytes);
  if (progress) {
    // Captures `progress` by reference, which holds because the lambda is used only during Send.
    // It turns the client's two-argument callback into UploadProgress calls with done = false.
    request.upload_progress = [&progress](int64_t sent, int64_t total) {
      progress(sent, total, false);
    };
  }
  Result<Response> response = api.client.Send(request);
  // Runs before the transport result is checked, so the done call happens on success and on
  // failure alike.
  if (progress) progress(0, 0, true);
  if (!response.ok()) return response.status();

  json answer = DecodeObject(response->body);
  // Only the exact expected status succeeds; a create answered with 200 instead of 201 fails. The
  // message is the JSONText of "errors", or of null when that member is absent.
  if (response->status != success_status) {
    auto errors = answer.find("errors");
    return Status::Error(JSONText(errors != answer.end() ? *errors : json(nullptr)));
  }
  // A missing or non-object "website" still counts as success, with an empty name and url.
  json website = answer.contains("website") && answer["website"].is_object() ? answer["website"]
                                                                             : json::object();
  PublishedWebsite shown{StringMember(website, "name"), StringMember(website, "url")};
  out << "\n" << headline << "\n";
  out << "  Name: " << VisibleText(shown.name) << "\n";
  out << "  URL: " << SiteBase(api.base) << VisibleText(shown.url) << "\n";
  if (published != nullptr) {
    // The stored url is the raw answer value with the site base in front; only the printed lines
    // pass through VisibleText.
    shown.url = SiteBase(api.base) + shown.url;
    *published = std::move(shown);
  }
  return Status::OK();
}

// GET /websites/<slug>: the answer of any status, or the formation or
// transport error.
Result<Response> GetWebsite(const Api& api, const std::string& slug) {
  Result<URL> url = ParseURL(api.base + "/websites/" + EscapeURLPath(slug));
  if (!url.ok()) return url.status();
  Request request;
  request.url = std::move(*url);
  request.headers = {{"Authorization", Bearer(api.token)}, {"Accept", "application/json"}};
  return api.client.Send(request);
}

}  // namespace

Result<LoginResult> authenticate(const Api& api, const std::string& email,
                                 const std::string& password) {
  std::string body = EncodeJSON(json{{"email", email}, {"password", password}});
  Result<URL> url = ParseURL(api.base + "/auth/login");
  if (!url.ok()) return url.status();
  Request request;
  request.method = "POST";
  request.url = std::move(*url);
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  request.body = std::string_view(body);
  Result<Response> response = api.client.Send(request);
  // Only transport failures get the "connection error" prefix; a URL formation error above is
  // returned unchanged.
  if (!response.ok()) return Status::Wrap("connection error", response.status());

  json answer = DecodeObject(response->body);
  // Any status other than 200 fails; a 401 whose answer is {"error":"bad"} yields the error "bad".
  if (response->status == 200) {
    return LoginResult{StringMember(answer, "token"), StringMember(answer, "username")};
  }
  std::string message = StringMember(answer, "error");
  return Status::Error(message.empty() ? "Authentication failed" : message);
}

Result<std::optional<json>> findWebsite(const Api& api, const std::string& slug) {
  Result<Response> response = GetWebsite(api, slug);
  // Transport failures and every non-200 status collapse into the same "not found" error;
  // LookUpWebsite keeps them apart.
  if (!response.ok() || response->status != 200) return Status::Error("not found");
  // DecodeFirstJSON accepts an object followed by further data, unlike DecodeObject, which needs
  // the whole body to be one object.
  std::optional<json> value = DecodeFirstJSON(response->body);
  if (!value || !value->is_object()) return std::optional<json>();
  return std::optional<json>(std::move(*value));
}

Result<json> LookUpWebsite(const Api& api, const std::string& slug) {
  Result<Response> response = GetWebsite(api, slug);
  if (!response.ok()) return response.status();
  if (response->status == 200) {
    std::optional<json> value = DecodeFirstJSON(response->body);
    if (value && value->is_object()) return std::move(*value);
    return Status::Error("HTTP 200: the answer holds no website record");
  }
  std::string reason = "HTTP " + std::to_string(response->status);
  // The detail is added only when the answer is an object with a non-empty string "error".
  std::string error = StringMember(DecodeObject(response->body), "error");
  if (!error.empty()) reason += ": " + error;
  // Only 404 becomes NotFound, so a caller can tell a missing website from a refused or failed
  // request.
  if (response->status == 404) return Status::NotFound(reason);
  return Status::Error(reason);
}

bool CanSendFileName(std::string_view relative_path) {
  // The length 4 is needed: built from a plain C string, the view would stop at the embedded NUL
  // and leave NUL out of the set.
  return relative_path.find_first_of(std::string_view("\"\r\n\0", 4)) == std::string_view::npos;
}

Result<MultipartBody> buildMultipartBody(const std::string& name,
                                         const std::vector<files::FileInfo>& files) {
  // Every name is checked before the boundary is drawn or any file is read, so a bad name fails
  // without doing any I/O.
  for (const auto& f : files) {
    if (!CanSendFileName(f.RelativePath)) {
      return Status::Error("the name of " + f.RelativePath + " cannot be sent");
    }
  }
  Result<std::string> random_boundary = os::RandomHexDigits(60);
  if (!random_boundary.ok()) return random_boundary.status();
  const std::string& boundary = *random_boundary;

  // One allocation for the whole body: the framing plus the files' sizes as
  // the file system reports them now (a file that grows meanwhile still
  // fits, at the cost of one reallocation).
  size_t estimate = 2 * boundary.size() + name.size() + 128;
  for (const auto& f : files) {
    estimate += boundary.size() + f.RelativePath.size() + f.ContentType.size() + 128;
    struct stat st;
    // A file that cannot be stat'ed or is not regular adds nothing here; AppendFile reports any
    // read problem later.
    if (stat(f.Path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      estimate += static_cast<size_t>(st.st_size);
    }
  }
  MultipartBody body;
  std::string& out = body.bytes;
  out.reserve(estimate);

  // The CRLF in front of each later delimiter belongs to the delimiter, which is why the name and
  // each file's bytes are appended with no trailing line break.
  out += "--" + boundary + "\r\n";
  out += "Content-Disposition: form-data; name=\"website[name]\"\r\n\r\n";
  out += name;
  for (const auto& f : files) {
    out += "\r\n--" + boundary + "\r\n";
    out +=
        "Content-Disposition: form-data; name=\"files[]\"; filename=\"" + f.RelativePath + "\"\r\n";
    out += "Content-Type: " + f.ContentType + "\r\n\r\n";
    // A read error ends the build at once and the partial body is discarded.
    if (Status s = files::AppendFile(f.Path, &out); !s.ok()) return s;
  }
  // The closing delimiter ends in "--", which marks the last part.
  out += "\r\n--" + boundary + "--\r\n";
  body.content_type = "multipart/form-data; boundary=" + boundary;
  return body;
}

Status createWebsite(const Api& api, const std::string& name,
                     const std::vector<files::FileInfo>& files, std::ostream& out,
                     const UploadProgress& progress, PublishedWebsite* published) {
  // Create expects 201 and update expects 200.
  return upload(api, "POST", "/websites", 201, "✓ Website deployed successfully!", name, files, out,
                progress, published);
}

Status updateWebsite(const Api& api, const std::string& path, const std::string& name,
                     const std::vector<files::FileInfo>& files, std::ostream& out,
                     const UploadProgress& progress, PublishedWebsite* published) {
  return upload(api, "PUT", "/websites/" + EscapeURLPath(path), 200,
                "✓ Website updated successfully!", name, files, out, progress, published);
}

Result<Response> ListWebsites(const Api& api) {
  Result<URL> url = ParseURL(api.base + "/websites");
  if (!url.ok()) return url.status();
  Request request;
  request.url = std::move(*url);
  request.headers = {{"Authorization", Bearer(api.token)}, {"Accept", "application/json"}};
  // The status is not checked here; the caller interprets the whole answer.
  return api.client.Send(request);
}

Status DeleteWebsiteFile(const Api& api, const std::string& path, const std::string& file) {
  Result<URL> url =
      ParseURL(api.base + "/websites/" + EscapeURLPath(path) + "/files/" + EscapeURLPath(file));
  if (!url.ok()) return url.status();
  Request request;
  request.method = "DELETE";
  request.url = std::move(*url);
  // No Accept header is sent and the answer body is never read; only the status matters.
  request.headers = {{"Authorization", Bearer(api.token)}};
  Result<Response> response = api.client.Send(request);
  if (!response.ok()) return response.status();
  // Any other status, such as 204, fails with "status 204".
  if (response->status != 200) return Status::Error("status " + std::to_string(response->status));
  return Status::OK();
}

Status SetTableValue(const Api& api, const std::string& slug, const std::string& table,
                     const std::string& key, const std::string& value) {
  Result<URL> url = ParseURL(api.base + "/websites/" + EscapeURLPath(slug) + "/tables/" +
                             EscapeURLPath(table) + "/data/" + EscapeURLPath(key));
  if (!url.ok()) return url.status();
  // The value always goes as a JSON string, even when its text looks like a number.
  std::string body = EncodeJSON(json{{"value", value}});
  Request request;
  request.method = "POST";
  request.url = std::move(*url);
  request.headers = {{"Authorization", Bearer(api.token)}, {"Content-Type", "application/json"}};
  request.body = std::string_view(body);
  Result<Response> response = api.client.Send(request);
  if (!response.ok()) return response.status();
  if (response->status != 200 && response->status != 201) {
    return Status::Error("status " + std::to_string(response->status));
  }
  return Status::OK();
}

std::string SiteBase(const std::string& base) {
  std::string site = base;
  size_t at = site.find("/api/v1");
  if (at != std::string::npos) site.erase(at, 7);
  return site;
}

}  // namespace tevra::platform
