#include "platform/requests.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/text.h"
#include "base/url_chars.h"
#include "files/file_io.h"

namespace tevra::platform {
namespace {

// Every request of a command goes through this one client, so they share
// one connection to the platform.
Client& SharedClient() {
  static Client client;
  return client;
}

// The whole body as one JSON object; anything else counts as {}.
json DecodeObject(std::string_view body) {
  std::optional<json> value = DecodeJSON(body);
  if (!value || !value->is_object()) return json::object();
  return std::move(*value);
}

std::string StringField(const json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string Bearer(const std::string& token) { return "Bearer " + token; }

Status RandomBytes(unsigned char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(out + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == ENOSYS) break;
    if (r < 0) return ErrnoStatus("getrandom", errno);
    got += static_cast<size_t>(r);
  }
  if (got == n) return Status::OK();
  files::FileDescriptor fd(open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return ErrnoStatus("open /dev/urandom", errno);
  while (got < n) {
    ssize_t r = read(fd.get(), out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return ErrnoStatus("read /dev/urandom", r < 0 ? errno : EIO);
    got += static_cast<size_t>(r);
  }
  return Status::OK();
}

// Appends the whole content of `path` to `out`.
Status AppendFile(const std::string& path, std::string* out, std::vector<char>* chunk) {
  files::FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return ErrnoStatus("open " + path, errno);
  for (;;) {
    ssize_t n = read(fd.get(), chunk->data(), chunk->size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoStatus("read " + path, errno);
    if (n == 0) return Status::OK();
    out->append(chunk->data(), static_cast<size_t>(n));
  }
}

// Sends the multipart upload and reports the outcome the way create and
// update share.
Status upload(const std::string& base, const std::string& token, const std::string& method,
              const std::string& endpoint, long success_status, const char* headline,
              const std::string& name, const std::vector<files::FileInfo>& files, std::ostream& out,
              const UploadProgress& progress) {
  Result<MultipartBody> body = buildMultipartBody(name, files);
  if (!body.ok()) return body.status();
  Result<URL> url = ParseURL(base + endpoint);
  if (!url.ok()) return url.status();

  Request request;
  request.method = method;
  request.url = std::move(*url);
  request.headers = {{"Authorization", Bearer(token)},
                     {"Content-Type", body->content_type},
                     {"Accept", "application/json"}};
  request.body = std::string_view(body->bytes);
  if (progress) {
    request.upload_progress = [&progress](int64_t sent, int64_t total) {
      progress(sent, total, false);
    };
  }
  Result<Response> response = SharedClient().Send(request);
  if (progress) progress(0, 0, true);
  if (!response.ok()) return response.status();

  json answer = DecodeObject(response->body);
  if (response->status != success_status) {
    auto errors = answer.find("errors");
    return Status::Error(JSONText(errors != answer.end() ? *errors : json(nullptr)));
  }
  json website = answer.contains("website") && answer["website"].is_object() ? answer["website"]
                                                                             : json::object();
  out << "\n" << headline << "\n";
  out << "  Name: " << VisibleText(StringField(website, "name")) << "\n";
  out << "  URL: " << SiteBase(base) << VisibleText(StringField(website, "url")) << "\n";
  return Status::OK();
}

}  // namespace

Result<LoginResult> authenticate(const std::string& base, const std::string& email,
                                 const std::string& password) {
  std::string body = EncodeJSON(json{{"email", email}, {"password", password}});
  Result<URL> url = ParseURL(base + "/auth/login");
  if (!url.ok()) return url.status();
  Request request;
  request.method = "POST";
  request.url = std::move(*url);
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  request.body = std::string_view(body);
  Result<Response> response = SharedClient().Send(request);
  if (!response.ok()) return Status::Wrap("connection error", response.status());

  json answer = DecodeObject(response->body);
  if (response->status == 200) {
    return LoginResult{StringField(answer, "token"), StringField(answer, "username")};
  }
  std::string message = StringField(answer, "error");
  return Status::Error(message.empty() ? "Authentication failed" : message);
}

Result<std::optional<json>> findWebsite(const std::string& base, const std::string& token,
                                        const std::string& slug) {
  const Status not_found = Status::Error("not found");
  Result<URL> url = ParseURL(base + "/websites/" + EscapeURLPath(slug));
  if (!url.ok()) return not_found;
  Request request;
  request.url = std::move(*url);
  request.headers = {{"Authorization", Bearer(token)}, {"Accept", "application/json"}};
  Result<Response> response = SharedClient().Send(request);
  if (!response.ok() || response->status != 200) return not_found;
  std::optional<json> value = DecodeFirstJSON(response->body);
  if (!value || !value->is_object()) return std::optional<json>();
  return std::optional<json>(std::move(*value));
}

bool CanSendFileName(std::string_view relative_path) {
  return relative_path.find_first_of(std::string_view("\"\r\n\0", 4)) == std::string_view::npos;
}

Result<MultipartBody> buildMultipartBody(const std::string& name,
                                         const std::vector<files::FileInfo>& files) {
  for (const auto& f : files) {
    if (!CanSendFileName(f.RelativePath)) {
      return Status::Error("the name of " + f.RelativePath + " cannot be sent");
    }
  }
  unsigned char random[30];
  if (Status s = RandomBytes(random, sizeof random); !s.ok()) return s;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string boundary;
  for (unsigned char b : random) {
    boundary += kHex[b >> 4];
    boundary += kHex[b & 0xF];
  }

  // One allocation for the whole body: the framing plus the files' sizes as
  // the file system reports them now (a file that grows meanwhile still
  // fits, at the cost of one reallocation).
  size_t estimate = 2 * boundary.size() + name.size() + 128;
  for (const auto& f : files) {
    estimate += boundary.size() + f.RelativePath.size() + f.ContentType.size() + 128;
    struct stat st;
    if (stat(f.Path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      estimate += static_cast<size_t>(st.st_size);
    }
  }
  MultipartBody body;
  std::string& out = body.bytes;
  out.reserve(estimate);

  out += "--" + boundary + "\r\n";
  out += "Content-Disposition: form-data; name=\"website[name]\"\r\n\r\n";
  out += name;
  std::vector<char> chunk(size_t{1} << 20);
  for (const auto& f : files) {
    out += "\r\n--" + boundary + "\r\n";
    out +=
        "Content-Disposition: form-data; name=\"files[]\"; filename=\"" + f.RelativePath + "\"\r\n";
    out += "Content-Type: " + f.ContentType + "\r\n\r\n";
    if (Status s = AppendFile(f.Path, &out, &chunk); !s.ok()) return s;
  }
  out += "\r\n--" + boundary + "--\r\n";
  body.content_type = "multipart/form-data; boundary=" + boundary;
  return body;
}

Status createWebsite(const std::string& base, const std::string& token, const std::string& name,
                     const std::vector<files::FileInfo>& files, std::ostream& out,
                     const UploadProgress& progress) {
  return upload(base, token, "POST", "/websites", 201, "✓ Website deployed successfully!", name,
                files, out, progress);
}

Status updateWebsite(const std::string& base, const std::string& token, const std::string& path,
                     const std::string& name, const std::vector<files::FileInfo>& files,
                     std::ostream& out, const UploadProgress& progress) {
  return upload(base, token, "PUT", "/websites/" + EscapeURLPath(path), 200,
                "✓ Website updated successfully!", name, files, out, progress);
}

Result<Response> listWebsites(const std::string& base, const std::string& token) {
  Result<URL> url = ParseURL(base + "/websites");
  if (!url.ok()) return url.status();
  Request request;
  request.url = std::move(*url);
  request.headers = {{"Authorization", Bearer(token)}, {"Accept", "application/json"}};
  return SharedClient().Send(request);
}

Status deleteWebsiteFile(const std::string& base, const std::string& token, const std::string& path,
                         const std::string& file) {
  Result<URL> url =
      ParseURL(base + "/websites/" + EscapeURLPath(path) + "/files/" + EscapeURLPath(file));
  if (!url.ok()) return url.status();
  Request request;
  request.method = "DELETE";
  request.url = std::move(*url);
  request.headers = {{"Authorization", Bearer(token)}};
  Result<Response> response = SharedClient().Send(request);
  if (!response.ok()) return response.status();
  if (response->status != 200) return Status::Error("status " + std::to_string(response->status));
  return Status::OK();
}

Status setTableValue(const std::string& base, const std::string& token, const std::string& slug,
                     const std::string& table, const std::string& key, const std::string& value) {
  Result<URL> url = ParseURL(base + "/websites/" + EscapeURLPath(slug) + "/tables/" +
                             EscapeURLPath(table) + "/data/" + EscapeURLPath(key));
  if (!url.ok()) return url.status();
  std::string body = EncodeJSON(json{{"value", value}});
  Request request;
  request.method = "POST";
  request.url = std::move(*url);
  request.headers = {{"Authorization", Bearer(token)}, {"Content-Type", "application/json"}};
  request.body = std::string_view(body);
  Result<Response> response = SharedClient().Send(request);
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
