#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/duration.h"
#include "base/mock_user.h"
#include "cli/qr_code.h"
#include "cmd/commands.h"
#include "files/env_file.h"
#include "files/guarded_file.h"
#include "files/project_files.h"
#include "net/local_origin.h"
#include "os/descriptors.h"
#include "os/file.h"
#include "os/interfaces.h"
#include "os/interrupt.h"
#include "os/names.h"
#include "preview/preview.h"
#include "web/url_path.h"

namespace tevra::cmd {
namespace {

// The --root value (or the project folder) as an absolute, cleaned path; a
// relative value is taken inside the project folder. On Windows '\\' separates
// folders too, and a drive ("C:/site") or a share ("//server/share/site")
// roots a path: it stays in front of the cleaned rest. A path from the top
// of no drive ("/site") is on the project folder's drive there.
Result<std::string> ServeRoot(const std::string& work_dir, const std::string& flag) {
  auto windows_root = [](std::string* path) -> size_t {
    if constexpr (!os::kWindowsNames) return 0;
    std::replace(path->begin(), path->end(), '\\', '/');
    return os::WindowsRootLength(*path);
  };
  auto clean = [](const std::string& path, size_t root) {
    if (root == 0) return web::CleanPath(path);
    std::string_view rest = std::string_view(path).substr(root);
    return path.substr(0, root) + web::CleanPath(rest.empty() ? "/" : rest);
  };
  std::string rooted = flag;
  size_t root = windows_root(&rooted);
  const bool from_top = !rooted.empty() && rooted[0] == '/';
  if (root > 0 || (from_top && !os::kWindowsNames)) return clean(rooted, root);
  std::string base = work_dir;
  root = windows_root(&base);
  if (root == 0 && (base.empty() || base[0] != '/')) {
    std::string cwd;
    if constexpr (os::kWindowsNames) {
      Result<std::string> folder = os::CurrentFolder();
      if (!folder.ok()) return folder.status();
      cwd = *folder;
    } else {
      std::error_code ec;
      std::filesystem::path path = std::filesystem::current_path(ec);
      if (ec) return Status::Error("getwd: " + ec.message());
      cwd = path.string();
    }
    base = base.empty() || base == "." ? cwd : cwd + "/" + base;
    root = windows_root(&base);
  }
  if (from_top) return clean(base.substr(0, root) + rooted, root);
  return clean(rooted.empty() ? base : base + "/" + rooted, root);
}

constexpr std::string_view kDefaultPoll = "500ms";

// The --poll interval; positive, since a walk of the folder with no pause
// between walks would take a whole core.
Result<std::chrono::nanoseconds> PollInterval(const std::string& value) {
  auto parsed = ParseDuration(value);
  if (!parsed.ok()) return parsed.status();
  if (parsed->count() <= 0) return Status::Error("the interval must be more than zero");
  return *parsed;
}

// The machine's addresses under a wildcard bind (none otherwise): all of
// them are the preview's own; the IPv4 ones besides loopback are shown.
struct MachineAddresses {
  std::vector<std::string> all;
  std::vector<std::string> network;  // for the "Network:" lines and --qr
};

MachineAddresses FindMachineAddresses(const std::string& host, std::ostream& out) {
  MachineAddresses found;
  if (!IsWildcardHost(host)) return found;
  auto list = os::InterfaceAddresses();
  if (!list.ok()) {
    out << "  Warning: " << list.status().message() << "; no network address to show\n";
    return found;
  }
  for (const os::InterfaceAddress& a : *list) {
    found.all.push_back(a.address);
    if (!a.ipv6 && !a.loopback) found.network.push_back(a.address);
  }
  return found;
}

// --qr: the first network URL as a QR code, or the line that says why there
// is none.
void PrintQrCode(std::ostream& out, const std::string& host,
                 const std::vector<std::string>& network_urls) {
  if (network_urls.empty()) {
    out << "  Note: --qr: no network address to show; "
        << (IsWildcardHost(host)
                ? "this machine has no IPv4 address besides loopback"
                : "serve with --host 0.0.0.0 to open the preview on another device")
        << "\n";
    return;
  }
  auto lines = cli::QrCodeLines(network_urls.front());
  if (!lines.ok()) {
    out << "  Note: --qr: " << lines.status().message() << "\n";
    return;
  }
  for (const std::string& line : *lines) out << "  " << line << "\n";
}

// The durations the flags give: the mock's answer delay, and the polling
// interval (0 when not polling).
struct Timing {
  std::chrono::nanoseconds api_delay{0};
  std::chrono::nanoseconds poll{0};
};

Result<Timing> TimingFrom(const ServeOptions& options) {
  Timing timing;
  if (!options.api_delay.empty()) {
    auto parsed = ParseDuration(options.api_delay);
    if (!parsed.ok()) return parsed.status();
    timing.api_delay = *parsed;
  }
  if (!options.poll.empty()) {
    auto parsed = PollInterval(options.poll);
    if (!parsed.ok()) return parsed.status();
    timing.poll = *parsed;
  }
  return timing;
}

// The folder to serve, which must be a folder; a note when it has no
// index.html.
Result<std::string> CheckedRoot(const Context& ctx, const ServeOptions& options) {
  std::ostream& out = ctx.out;
  auto root = ServeRoot(ctx.work_dir, options.root);
  if (!root.ok()) return root.status();
  Result<os::FileStatus> root_st = os::StatPath(*root, true, "");
  if (!root_st.ok() || root_st->kind != os::FileKind::kDirectory) {
    out << "Error: " << os::ShownPath(*root) << " is not a directory\n" << std::flush;
    return Status::Exit(1);
  }
  if (os::StatPath(*root + "/index.html", true, "").status().IsNotFound()) {
    out << "Note: No index.html in " << os::ShownPath(*root)
        << ". You may see a directory listing.\n";
  }
  return root;
}

// What the banner shows beside the options as given.
struct BannerFacts {
  std::string root;
  int64_t website_port = 0;  // as bound
  int mock_port = 0;         // as bound
  std::vector<std::string> network_addresses;
  size_t env_count = 0;
  bool env_shown = false;  // a .env was read
  bool watch = false;
  std::chrono::nanoseconds poll{0};  // 0: notified, not polling
  std::chrono::nanoseconds api_delay{0};
};

// The mock's and the preview's banners, ending with "Press Ctrl+C to stop".
void PrintBanner(std::ostream& out, const ServeOptions& options, const BannerFacts& facts) {
  const std::string& host = options.host;
  const std::string rule40(40, '-');
  const std::string rule50(50, '-');
  out << "  Mock API Server\n"
      << "  " << rule40 << "\n"
      << "  URL:  http://" << host << ":" << facts.mock_port << "\n"
      << "  " << rule40 << "\n";

  std::vector<std::string> network_urls;
  for (const std::string& address : facts.network_addresses) {
    network_urls.push_back("http://" + address + ":" + std::to_string(facts.website_port));
  }
  out << "\n"
      << "  Tevra Serve (with Local API)\n"
      << "  " << rule50 << "\n"
      << "  Website: http://" << host << ":" << facts.website_port << "\n";
  for (const std::string& url : network_urls) out << "  Network: " << url << "\n";
  out << "  API:     http://" << host << ":" << facts.mock_port << "\n"
      << "  Root:    " << os::ShownPath(facts.root) << "\n";
  if (facts.env_shown) out << "  Env:     .env (" << facts.env_count << " variables loaded)\n";
  out << "  " << rule50 << "\n"
      << "  Mock user: " << kMockUser.page_username << " (admin)\n";
  if (options.dev_mode) out << "  Dev mode:  AUTH BYPASSED (--dev-mode)\n";
  if (facts.watch) {
    out << "  Watch:   reloading pages on changes";
    if (facts.poll.count() > 0) out << " (polling every " << FormatDuration(facts.poll) << ")";
    out << "\n";
  }
  if (options.spa) out << "  SPA:     unknown paths serve index.html\n";
  if (facts.api_delay.count() > 0) out << "  API delay: " << options.api_delay << "\n";
  if (options.qr) PrintQrCode(out, host, network_urls);
  out << "  Press Ctrl+C to stop\n\n" << std::flush;
}

}  // namespace

ServeOptions ServeOptionsFrom(const cli::Invocation& inv) {
  ServeOptions opts;
  opts.port = inv.GetInt("port");
  opts.host = inv.GetString("host");
  opts.root = inv.GetString("root");
  opts.dev_mode = inv.GetBool("dev-mode");
  opts.allowed_origins = inv.GetStringArray("allow-origin");
  opts.watch = inv.GetBool("watch");
  opts.poll = inv.GetString("poll");
  opts.spa = inv.GetBool("spa");
  opts.api_delay = inv.GetString("api-delay");
  opts.api_port = inv.GetInt("api-port");
  opts.qr = inv.GetBool("qr");
  return opts;
}

cli::Command ServeCommand(const Context& ctx) {
  cli::Command c;
  c.use = "serve";
  c.short_desc = "Run a local server to preview your site (no upload)";
  c.flags = {
      {"port", 'p', cli::FlagKind::kInt, "8080", "Port to listen on"},
      {"host", 0, cli::FlagKind::kString, "localhost", "Host to bind to"},
      {"root", 'r', cli::FlagKind::kString, "", "Directory to serve (default: current directory)"},
      {"dev-mode", 0, cli::FlagKind::kBool, "false", "Bypass auth checks for local development"},
      {"allow-origin", 0, cli::FlagKind::kStringArray, "",
       "Let pages from `origin` (scheme://host[:port]) call the mock API; repeatable",
       [](const std::string& value) { return CanonicalOrigin(value).status(); }},
      {"watch", 'w', cli::FlagKind::kBool, "false", "Reload open pages when files change"},
      {"poll", 0, cli::FlagKind::kString, "",
       "Reload open pages by polling the files every `duration` (" + std::string(kDefaultPoll) +
           " if none is given),\nfor folders that send no change events (network shares, WSL); "
           "implies --watch",
       [](const std::string& value) { return PollInterval(value).status(); },
       std::string(kDefaultPoll)},
      {"spa", 0, cli::FlagKind::kBool, "false",
       "Serve index.html for unknown paths (single-page apps)"},
      {"api-delay", 0, cli::FlagKind::kString, "",
       "Delay mock API answers by `duration` (e.g. 250ms, 1.5s)",
       [](const std::string& value) { return ParseDuration(value).status(); }},
      {"api-port", 0, cli::FlagKind::kInt, "3000", "Port for the mock API; 0 picks a free one"},
      {"qr", 0, cli::FlagKind::kBool, "false",
       "Show a QR code of the network address (with --host 0.0.0.0)"},
  };
  c.run = [&ctx](const cli::Invocation& inv) { return runServe(ctx, ServeOptionsFrom(inv)); };
  return c;
}

Status runServe(const Context& ctx, const ServeOptions& options) {
  os::InterruptWatcher watcher;
  os::RaiseDescriptorLimit();
  std::ostream& out = ctx.out;
  const std::string& host = options.host;

  Result<std::string> checked_root = CheckedRoot(ctx, options);
  if (!checked_root.ok()) return checked_root.status();
  const std::string root = *checked_root;

  // A .env that cannot be read is previewed without, as one that is missing.
  auto env_file = files::loadEnvFile(root);
  const std::string env_refused = env_file.ok() ? env_file->refused : "";
  if (!env_refused.empty()) {
    out << files::NotReadingWarning(files::kEnvFileName, env_refused) << "\n";
  }
  const files::EnvMap env = env_file.ok() ? std::move(env_file->value) : files::EnvMap{};
  if (!env.empty()) out << "  Loaded .env file with " << env.size() << " variables\n";
  out << std::flush;

  // --poll on its own asks for watching too: polling is a way of watching.
  const bool watch = options.watch || !options.poll.empty();
  Result<Timing> timing = TimingFrom(options);
  if (!timing.ok()) return timing.status();
  const auto [api_delay, poll] = *timing;

  const MachineAddresses machine = FindMachineAddresses(host, out);
  preview::Preview preview({.host = host,
                            .website_port = static_cast<int>(options.port),
                            .mock_port = options.api_port,
                            .machine_addresses = machine.all,
                            .root = root,
                            .storage_path = ctx.WorkPath(files::kStorageFileName),
                            .env = env,
                            .dev_mode = options.dev_mode,
                            .allowed_origins = options.allowed_origins,
                            .watch = watch,
                            .watch_poll = std::chrono::ceil<std::chrono::milliseconds>(poll),
                            .spa = options.spa,
                            .api_delay = api_delay,
                            .out = &out});
  Status started = preview.Start();
  // The mock listens first; when it could not, nothing more is shown.
  if (preview.MockPort() == 0) return started;

  // The bound port, which differs from --port 0; the port as given when the
  // website could not listen.
  const int64_t website_port = preview.WebsitePort() != 0 ? preview.WebsitePort() : options.port;
  PrintBanner(out, options,
              {.root = root,
               .website_port = website_port,
               .mock_port = preview.MockPort(),
               .network_addresses = machine.network,
               .env_count = env.size(),
               .env_shown = env_refused.empty() && os::StatPath(root + "/.env", true, "").ok(),
               .watch = watch,
               .poll = poll,
               .api_delay = api_delay});
  // The website's port was taken: the banner above is shown, then the error.
  if (!started.ok()) return started;

  watcher.Start([&] {
    out << "\n\nShutting down...\n" << std::flush;
    preview.Close();
  });
  if (Status watching = preview.Watch(); !watching.ok()) {
    out << "  Warning: " << watching.message() << "; pages will not reload\n" << std::flush;
  }
  // Returns once the interrupt closed the preview and its storage saves are done.
  preview.Serve();
  watcher.Stop();
  return Status::OK();
}

}  // namespace tevra::cmd
