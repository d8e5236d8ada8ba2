#include "cmd/deploy.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <set>

#include "base/text.h"
#include "cmd/commands.h"
#include "config/config.h"
#include "files/unicode_case.h"
#include "platform/requests.h"

namespace tevra::cmd {
namespace {

constexpr char kNotLoggedIn[] = "Error: Not logged in. Run 'tevra login' first.";

std::string StringField(const json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// Loads the settings; nullopt (after the not-logged-in line) when they cannot
// be read or hold no token.
std::optional<config::Config> LoggedInConfig() {
  config::Config cfg;
  if (!config::Load(&cfg).ok() || cfg.APIToken.empty()) {
    std::cout << kNotLoggedIn << "\n";
    return std::nullopt;
  }
  return cfg;
}

std::string MegaBytes(double bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", bytes / 1e6);
  return buf;
}

// One line on the terminal that shows how far the upload is, rewritten in
// place and erased when the upload ends, so the output afterwards reads as
// if it had never been there.
class TerminalProgress {
 public:
  void operator()(int64_t sent, int64_t total, bool done) {
    auto now = std::chrono::steady_clock::now();
    if (done) {
      if (shown_) std::cout << "\r\033[K" << std::flush;
      shown_ = false;
      return;
    }
    if (!started_) {
      started_ = true;
      start_ = now;
    }
    if (shown_ && sent < total && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    double rate = seconds > 0 ? static_cast<double>(sent) / seconds : 0;
    char percent[16];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(sent * 100 / total));
    std::cout << "\r\033[K  Uploading: " << percent << " (" << MegaBytes(sent) << " of "
              << MegaBytes(total) << ", " << MegaBytes(rate) << "/s)" << std::flush;
    shown_ = true;
  }

 private:
  bool started_ = false;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

platform::UploadProgress ProgressForTerminal(TerminalProgress* progress) {
  if (!isatty(STDOUT_FILENO)) return {};
  return [progress](int64_t sent, int64_t total, bool done) { (*progress)(sent, total, done); };
}

}  // namespace

cli::Command DeployCommand() {
  cli::Command c;
  c.use = "deploy [WEBSITE_NAME]";
  c.short_desc = "Deploy the current directory to Tevra Deploy";
  c.max_args = 1;
  c.flags = {{"name", 'n', cli::FlagKind::kString, "", "Website name"}};
  c.run = [](const cli::Invocation& inv) {
    std::string name =
        !inv.args.empty() && !inv.args[0].empty() ? inv.args[0] : inv.GetString("name");
    return runDeploy({name});
  };
  return c;
}

cli::Command ListCommand() {
  cli::Command c;
  c.use = "list";
  c.short_desc = "List your deployed websites";
  c.run = [](const cli::Invocation&) { return runList(); };
  return c;
}

std::string slugify(std::string_view name) {
  // Every byte of a non-ASCII character lies outside the kept set, so
  // replacing maximal runs byte by byte gives the same result as doing it
  // character by character.
  std::string lower = files::UnicodeLower(TrimSpace(name));
  std::string slug;
  bool in_run = false;
  for (char c : lower) {
    bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (kept) {
      if (in_run) slug += '-';
      in_run = false;
      slug += c;
    } else {
      in_run = true;
    }
  }
  if (in_run) slug += '-';
  size_t first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "";
  size_t last = slug.find_last_not_of('-');
  return slug.substr(first, last - first + 1);
}

void cleanupRemovedFiles(const std::string& base, const std::string& token, const json& website,
                         const files::ScanResult& scan) {
  auto list = website.is_object() ? website.find("file_list") : website.end();
  if (list == website.end() || !list->is_array() || list->empty()) return;

  std::set<std::string_view> local;
  for (const auto& f : scan.files) local.insert(f.RelativePath);
  std::vector<std::string> removed;
  for (const auto& entry : *list) {
    if (entry.is_string() && !local.count(entry.get_ref<const std::string&>())) {
      removed.push_back(entry.get<std::string>());
    }
  }
  if (removed.empty()) return;

  if (scan.incomplete) {
    std::cout << "  Warning: Not removing " << removed.size()
              << " file(s) from the website: some folders could not be read\n";
    return;
  }

  std::string path = StringField(website, "path");
  for (const auto& name : removed) {
    if (platform::deleteWebsiteFile(base, token, path, name).ok()) {
      std::cout << "  Removed: " << name << "\n";
    } else {
      std::cout << "  Warning: Failed to remove " << name << "\n";
    }
  }
  std::cout << "✓ Cleaned up " << removed.size() << " removed file(s)\n";
}

void seedServiceConfigs(const std::string& base, const std::string& token, const std::string& slug,
                        const files::EnvMap& env) {
  for (const auto& service : files::ServiceDefinitions(env)) {
    const std::string table = service.TableName();
    std::vector<std::pair<const char*, const std::string*>> fields = {{"url", &service.url},
                                                                      {"token", &service.token}};
    if (!service.auth_type.empty()) fields.push_back({"auth_type", &service.auth_type});
    for (const auto& [field, value] : fields) {
      if (!platform::setTableValue(base, token, slug, table, field, *value).ok()) {
        std::cout << "  Warning: Failed to set " << table << "/" << field << "\n";
      }
    }
    std::cout << "  Configured " << service.name << " service from .env\n";
  }
}

Status runDeploy(const std::vector<std::string>& args) {
  std::optional<config::Config> cfg = LoggedInConfig();
  if (!cfg) return Status::Exit(1);

  std::string name = args.empty() ? "" : args[0];
  if (name.empty()) name = linkedWebsite();
  if (name.empty()) name = cfg->DefaultWebsiteName;
  if (name.empty()) {
    std::cout << "Website name: " << std::flush;
    std::string line;
    std::getline(std::cin, line);
    name = std::string(TrimSpace(line));
    if (name.empty()) return Status::Exit(1);
  }

  std::cout << "Scanning directory for files...\n";
  files::ScanResult scan;
  if (Status s = files::ScanDirectory(".", &scan); !s.ok()) return s;
  if (scan.files.empty()) {
    std::cout << "Error: No HTML, CSS, or JS files found in current directory\n";
    return Status::Exit(1);
  }
  std::cout << "Found " << scan.files.size() << " file(s) to upload\n";

  files::EnvMap env = files::loadEnvFile(".");
  const std::string base = config::GetAPIURL(*cfg);
  const std::string& token = cfg->APIToken;
  const std::string slug = slugify(name);
  TerminalProgress progress;

  Result<std::optional<json>> found = platform::findWebsite(base, token, slug);
  if (!found.ok() || !found->has_value()) {
    std::cout << "Creating new website: " << name << "\n";
    Status s = platform::createWebsite(base, token, name, scan.files, std::cout,
                                       ProgressForTerminal(&progress));
    if (!s.ok()) {
      std::cout << "\n✗ Deployment failed: " << s.message() << "\n";
      return Status::Exit(1);
    }
    cfg->DefaultWebsiteName = name;
    // The site is live either way; failing to remember its name only means
    // the next deploy asks for it again.
    (void)config::Save(*cfg);
  } else {
    const json& website = **found;
    std::string shown = website.contains("name") && website["name"].is_string()
                            ? website["name"].get<std::string>()
                            : name;
    std::cout << "Updating existing website: " << shown << "\n";
    // A record without a path is addressed where it was found.
    std::string path = StringField(website, "path");
    if (path.empty()) path = slug;
    Status s = platform::updateWebsite(base, token, path, name, scan.files, std::cout,
                                       ProgressForTerminal(&progress));
    if (!s.ok()) {
      std::cout << "\n✗ Update failed: " << s.message() << "\n";
      return Status::Exit(1);
    }
    json addressed = website;
    addressed["path"] = path;
    cleanupRemovedFiles(base, token, addressed, scan);
  }

  seedServiceConfigs(base, token, slug, env);
  return Status::OK();
}

Status runList() {
  std::optional<config::Config> cfg = LoggedInConfig();
  if (!cfg) return Status::Exit(1);

  Result<platform::Response> response =
      platform::listWebsites(config::GetAPIURL(*cfg), cfg->APIToken);
  if (!response.ok()) return response.status();
  if (response->status != 200) {
    std::cout << "Error: Failed to list websites\n";
    return Status::Exit(1);
  }
  std::optional<json> websites = DecodeFirstJSON(response->body);
  if (!websites || !websites->is_array() || websites->empty()) {
    std::cout << "No websites found.\n";
    return Status::OK();
  }
  std::cout << "Your websites:\n" << std::string(60, '=') << "\n";
  for (const auto& site : *websites) {
    double count = 0;
    if (site.is_object() && site.contains("file_count") && site["file_count"].is_number()) {
      count = site["file_count"].get<double>();
    }
    // %.0f rounds an exact half to the even neighbour: 2.5 -> 2, 3.5 -> 4.
    char count_text[400];  // room for every double's digits
    std::snprintf(count_text, sizeof count_text, "%.0f", count);
    std::cout << "  " << StringField(site, "name") << " - /" << StringField(site, "path") << " ("
              << count_text << " files)\n";
  }
  return Status::OK();
}

}  // namespace tevra::cmd
