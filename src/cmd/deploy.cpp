#include "cmd/deploy.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "base/text.h"
#include "cli/terminal.h"
#include "cmd/account.h"
#include "cmd/commands.h"
#include "config/config.h"
#include "files/guarded_file.h"
#include "files/ignore.h"
#include "files/project_files.h"
#include "files/unicode_case.h"
#include "platform/requests.h"

namespace tevra::cmd {
namespace {

// The found record's name as the update headline shows it; the settled
// name when the record has none.
std::string RecordName(const json& website, const std::string& name) {
  return StringMember(website, "name", name);
}

void WarnIncompleteScan(std::ostream& out, size_t removed) {
  out << "  Warning: Not removing " << removed
      << " file(s) from the website: some folders could not be read\n";
}

// Takes out of the scan, with a warning each, the files whose names the
// upload cannot carry, so that the count, the dry run and the upload agree.
// Cleanup then treats such a file as any other that is not deployed.
void LeaveOutUnsendableNames(std::ostream& out, files::ScanResult* scan) {
  std::vector<files::FileInfo> kept;
  kept.reserve(scan->files.size());
  for (auto& f : scan->files) {
    if (platform::CanSendFileName(f.RelativePath)) {
      kept.push_back(std::move(f));
    } else {
      out << "  Warning: Not uploading " << VisibleText(f.RelativePath)
          << ": its name cannot be sent\n";
    }
  }
  scan->files = std::move(kept);
}

// The (field, value) pairs that seeding writes into a service's table.
std::vector<std::pair<const char*, const std::string*>> SeededFields(
    const files::ServiceDefinition& service) {
  std::vector<std::pair<const char*, const std::string*>> fields = {{"url", &service.url},
                                                                    {"token", &service.token}};
  if (!service.auth_type.empty()) fields.push_back({"auth_type", &service.auth_type});
  return fields;
}

// The "table/field" values that seeding writes for `env`, sorted.
std::vector<std::string> SeededWrites(const files::EnvMap& env) {
  std::vector<std::string> writes;
  for (const auto& service : files::ServiceDefinitions(env)) {
    for (const auto& field : SeededFields(service)) {
      writes.push_back(service.TableName() + "/" + field.first);
    }
  }
  std::sort(writes.begin(), writes.end());
  return writes;
}

// What a deploy would do, printed instead of doing it and put into
// `deployment.report`. `website` is the found record, or null when the
// deploy would create the website.
void PrintDryRun(const Deployment& deployment, const std::string& name, const json* website,
                 const files::ScanResult& scan, const files::EnvMap& env) {
  std::ostream& out = deployment.out;
  DeployReport report;
  report.created = website == nullptr;
  report.name = website != nullptr ? RecordName(*website, name) : name;
  if (website != nullptr) {
    std::string url = StringMember(*website, "url");
    if (!url.empty()) report.url = platform::SiteBase(deployment.api.base) + url;
  }
  report.uploaded = scan.files.size();
  out << "Dry run: would " << (report.created ? "create" : "update")
      << " website: " << VisibleText(report.name) << "\n";
  uint64_t total = 0;
  for (const auto& f : scan.files) {
    // The size the upload would read now; a file whose status cannot be
    // read (a dangling link) shows 0, and the real upload would fail on it.
    struct stat st;
    uint64_t size = stat(f.Path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    total += size;
    out << "  + " << VisibleText(f.RelativePath) << " (" << size << " bytes, " << f.ContentType
        << ")\n";
  }
  if (website != nullptr) {
    std::vector<std::string> removed = FilesToRemove(*website, scan);
    if (!removed.empty() && scan.incomplete) {
      WarnIncompleteScan(out, removed.size());
    } else {
      for (const auto& file : removed) out << "  - " << VisibleText(file) << "\n";
      report.removed = std::move(removed);
    }
  }
  report.tables = SeededWrites(env);
  for (const auto& write : report.tables) out << "  ~ " << VisibleText(write) << "\n";
  out << "Dry run: " << scan.files.size() << " file(s), " << total
      << " bytes; nothing was changed.\n";
  if (deployment.report != nullptr) *deployment.report = std::move(report);
}

// The website to deploy to: the argument, else the linked name, else the
// remembered default, else (when `may_prompt`) what the user types at a
// prompt; "" when the answer is empty or there was no prompt.
std::string WebsiteName(const Context& ctx, const std::vector<std::string>& args,
                        const config::Config& settings, bool may_prompt) {
  std::string name = args.empty() ? "" : args[0];
  if (name.empty()) {
    // A link file that cannot be read names no website.
    Result<std::string> linked = linkedWebsite(ctx);
    if (linked.ok()) name = std::move(*linked);
  }
  if (name.empty()) name = settings.DefaultWebsiteName;
  if (name.empty() && may_prompt) {
    ctx.out << "Website name: " << std::flush;
    name = std::string(TrimSpace(cli::ReadLine(ctx.in)));
  }
  return name;
}

}  // namespace

std::string DeployNameFrom(const cli::Invocation& inv) {
  return !inv.args.empty() && !inv.args[0].empty() ? inv.args[0] : inv.GetString("name");
}

cli::Command DeployCommand(const Context& ctx) {
  cli::Command c;
  c.use = "deploy [WEBSITE_NAME]";
  c.short_desc = "Deploy the current directory to Tevra Deploy";
  c.max_args = 1;
  c.flags = {{"name", 'n', cli::FlagKind::kString, "", "Website name"},
             {"dry-run", 0, cli::FlagKind::kBool, "false",
              "Show what a deploy would do without changing anything"},
             {"json", 0, cli::FlagKind::kBool, "false",
              "Print only a JSON report of the deploy (or its error)"}};
  c.run = [&ctx](const cli::Invocation& inv) {
    return runDeploy(ctx, {DeployNameFrom(inv)},
                     DeployOptions{.dry_run = inv.GetBool("dry-run"), .json = inv.GetBool("json")});
  };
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

std::vector<std::string> FilesToRemove(const json& website, const files::ScanResult& scan) {
  std::vector<std::string> removed;
  auto list = website.is_object() ? website.find("file_list") : website.end();
  if (list == website.end() || !list->is_array()) return removed;
  std::set<std::string_view> local;
  for (const auto& f : scan.files) local.insert(f.RelativePath);
  for (const auto& entry : *list) {
    if (entry.is_string() && !local.count(entry.get_ref<const std::string&>())) {
      removed.push_back(entry.get<std::string>());
    }
  }
  return removed;
}

void cleanupRemovedFiles(const Deployment& deployment, const json& website,
                         const files::ScanResult& scan) {
  std::ostream& out = deployment.out;
  std::vector<std::string> removed = FilesToRemove(website, scan);
  if (removed.empty()) return;
  if (scan.incomplete) {
    WarnIncompleteScan(out, removed.size());
    return;
  }

  std::string path = StringMember(website, "path");
  for (const auto& name : removed) {
    const bool ok = platform::DeleteWebsiteFile(deployment.api, path, name).ok();
    if (ok) {
      out << "  Removed: " << VisibleText(name) << "\n";
    } else {
      out << "  Warning: Failed to remove " << VisibleText(name) << "\n";
    }
    if (deployment.report != nullptr) {
      (ok ? deployment.report->removed : deployment.report->failed_removals).push_back(name);
    }
  }
  out << "✓ Cleaned up " << removed.size() << " removed file(s)\n";
}

void seedServiceConfigs(const Deployment& deployment, const std::string& slug,
                        const files::EnvMap& env) {
  std::ostream& out = deployment.out;
  for (const auto& service : files::ServiceDefinitions(env)) {
    const std::string table = service.TableName();
    for (const auto& [field, value] : SeededFields(service)) {
      if (!platform::SetTableValue(deployment.api, slug, table, field, *value).ok()) {
        out << "  Warning: Failed to set " << VisibleText(table) << "/" << field << "\n";
      } else if (deployment.report != nullptr) {
        deployment.report->tables.push_back(table + "/" + field);
      }
    }
    out << "  Configured " << VisibleText(service.name) << " service from .env\n";
  }
}

namespace {

// Uploads the scanned files to the found record `website` and removes from
// it the files the scan no longer has. A failed upload is reported on the
// output and ends the run with status 1.
Status UpdateExisting(const Deployment& deployment, const json& website, const std::string& name,
                      const std::string& slug, const files::ScanResult& scan) {
  std::ostream& out = deployment.out;
  out << "Updating existing website: " << VisibleText(RecordName(website, name)) << "\n";
  // A record without a path is addressed where it was found.
  std::string path = StringMember(website, "path");
  if (path.empty()) path = slug;
  platform::PublishedWebsite published;
  Status s = platform::updateWebsite(deployment.api, path, name, scan.files, out,
                                     deployment.progress, &published);
  if (!s.ok()) {
    out << "\n✗ Update failed: " << VisibleText(s.message()) << "\n";
    return Status::Exit(1);
  }
  if (deployment.report != nullptr) {
    deployment.report->name = std::move(published.name);
    deployment.report->url = std::move(published.url);
    deployment.report->uploaded = scan.files.size();
  }
  json addressed = website;
  addressed["path"] = path;
  cleanupRemovedFiles(deployment, addressed, scan);
  return Status::OK();
}

// Scans the folder for the files a deploy uploads, printing the scan's lines
// and warnings; Exit(1) when none is left.
Result<files::ScanResult> ScanUpload(const Context& ctx) {
  std::ostream& out = ctx.out;
  out << "Scanning directory for files...\n";
  auto ignore = files::LoadIgnoreFile(ctx.work_dir);
  if (!ignore.ok()) return ignore.status();
  if (!ignore->refused.empty()) {
    out << files::NotReadingWarning(files::kIgnoreFileName, ignore->refused) << "\n";
  }
  files::ScanResult scan;
  if (Status s = files::ScanDirectory(ctx.work_dir, &scan, &ignore->value); !s.ok()) return s;
  for (const auto& link : scan.unsafe_links) {
    out << "  Warning: Not uploading " << VisibleText(link.RelativePath) << ": "
        << VisibleText(link.reason) << "\n";
  }
  LeaveOutUnsendableNames(out, &scan);
  if (scan.files.empty()) {
    out << "Error: No HTML, CSS, or JS files found in current directory\n";
    return Status::Exit(1);
  }
  out << "Found " << scan.files.size() << " file(s) to upload\n";
  return scan;
}

// The deploy itself, printing on ctx.out and filling `report` when given.
Status Deploy(const Context& ctx, const std::vector<std::string>& args,
              const DeployOptions& options, DeployReport* report) {
  std::ostream& out = ctx.out;
  std::optional<Account> account = RequireLogin(ctx);
  if (!account) return Status::Exit(1);

  // A JSON report has no room for a prompt, and a job that asks for one
  // has nobody to answer it.
  std::string name = WebsiteName(ctx, args, account->settings, !options.json);
  if (name.empty()) {
    if (options.json) out << "Error: No website name: give it as an argument or with --name\n";
    return Status::Exit(1);
  }

  Result<files::ScanResult> scanned = ScanUpload(ctx);
  if (!scanned.ok()) return scanned.status();
  files::ScanResult& scan = *scanned;

  // A .env that cannot be read is deployed without, as one that is missing.
  auto env_file = files::loadEnvFile(ctx.work_dir);
  if (env_file.ok() && !env_file->refused.empty()) {
    out << files::NotReadingWarning(files::kEnvFileName, env_file->refused) << "\n";
  }
  const files::EnvMap env = env_file.ok() ? std::move(env_file->value) : files::EnvMap{};
  const std::string slug = slugify(name);
  // The progress line only makes sense where it can be rewritten in place.
  cli::UploadProgressLine progress_line(out);
  Deployment deployment{out, account->api, {}, report};
  if (ctx.out_is_terminal) {
    deployment.progress = [&progress_line](int64_t sent, int64_t total, bool done) {
      progress_line.Update(sent, total, done);
    };
  }

  if (options.dry_run) {
    // Only the platform saying it has no such website means a deploy would
    // create it; a lookup that could not be made says nothing either way.
    Result<json> found = platform::LookUpWebsite(account->api, slug);
    if (!found.ok() && !found.status().IsNotFound()) {
      out << "Error: could not look up website " << VisibleText(name) << ": "
          << VisibleText(found.status().message()) << "\n";
      return Status::Exit(1);
    }
    PrintDryRun(deployment, name, found.ok() ? &*found : nullptr, scan, env);
    return Status::OK();
  }
  Result<std::optional<json>> found = platform::findWebsite(account->api, slug);
  const bool exists = found.ok() && found->has_value();
  if (!exists) {
    out << "Creating new website: " << VisibleText(name) << "\n";
    platform::PublishedWebsite published;
    Status s = platform::createWebsite(account->api, name, scan.files, out, deployment.progress,
                                       &published);
    if (!s.ok()) {
      out << "\n✗ Deployment failed: " << VisibleText(s.message()) << "\n";
      return Status::Exit(1);
    }
    if (report != nullptr) {
      report->name = std::move(published.name);
      report->url = std::move(published.url);
      report->created = true;
      report->uploaded = scan.files.size();
    }
    // The site is live either way; failing to remember its name only means
    // the next deploy asks for it again. The record keeps the file's own
    // token, so a token from the environment never lands in the file; a
    // file that could not be read is left alone rather than overwritten.
    if (account->settings_loaded) {
      account->settings.DefaultWebsiteName = name;
      (void)config::Save(ctx.SettingsPath(), account->settings);
    }
  } else if (Status s = UpdateExisting(deployment, **found, name, slug, scan); !s.ok()) {
    return s;
  }

  seedServiceConfigs(deployment, slug, env);
  return Status::OK();
}

// The text of every warning line in `shown`, without its indentation and
// "Warning: ".
std::vector<std::string> WarningsIn(const std::string& shown) {
  std::vector<std::string> warnings;
  constexpr std::string_view kWarning = "Warning: ";
  for (std::string_view rest = shown; !rest.empty();) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    if (line.starts_with(kWarning)) warnings.emplace_back(line.substr(kWarning.size()));
  }
  return warnings;
}

// The message of the last line in `shown`, the one a failed deploy ends
// with, without its "Error: " or "✗ ".
std::string FailureIn(const std::string& shown) {
  std::string_view text = TrimSpace(shown);
  size_t start = text.rfind('\n');
  std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
  for (std::string_view marker : {"Error: ", "✗ "}) {
    if (line.starts_with(marker)) line.remove_prefix(marker.size());
  }
  return std::string(line);
}

// The report as a JSON object with the keys name, url, created, uploaded,
// removed, failed_removals, tables (sorted: seeding writes in no fixed order)
// and warnings, plus "dry_run": true for a dry run.
json DeployReportJSON(DeployReport report, const std::vector<std::string>& warnings, bool dry_run) {
  std::sort(report.tables.begin(), report.tables.end());
  json doc = {{"name", report.name},       {"url", report.url},
              {"created", report.created}, {"uploaded", report.uploaded},
              {"removed", report.removed}, {"failed_removals", report.failed_removals},
              {"tables", report.tables},   {"warnings", warnings}};
  if (dry_run) doc["dry_run"] = true;
  return doc;
}

}  // namespace

Status runDeploy(const Context& ctx, const std::vector<std::string>& args,
                 const DeployOptions& options) {
  if (!options.json) return Deploy(ctx, args, options, nullptr);
  // The deploy runs as without --json; the lines it would have shown are
  // kept here for the report's warnings and a failure's message.
  std::ostringstream shown;
  DeployReport report;
  Status s = Deploy(ctx.WithOutput(shown, false), args, options, &report);
  json doc;
  if (s.ok()) {
    doc = DeployReportJSON(report, WarningsIn(shown.str()), options.dry_run);
  } else {
    doc = {{"error", s.is_exit() ? FailureIn(shown.str()) : s.message()}};
  }
  ctx.out << EncodeJSONIndented(doc) << "\n";
  return s.ok() ? Status::OK() : Status::Exit(1);
}

}  // namespace tevra::cmd
