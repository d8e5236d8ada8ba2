#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "base/duration.h"
#include "base/local_origin.h"
#include "base/mock_user.h"
#include "cmd/commands.h"
#include "files/env_file.h"
#include "files/guarded_file.h"
#include "files/project_files.h"
#include "mockapi/server.h"
#include "web/file_watcher.h"
#include "web/http_server.h"
#include "web/live_reload.h"
#include "web/page_injection.h"
#include "web/url_path.h"

namespace tevra::cmd {
namespace {

// The --root value (or the project folder) as an absolute, cleaned path; a
// relative value is taken inside the project folder.
Result<std::string> ServeRoot(const std::string& work_dir, const std::string& flag) {
  if (!flag.empty() && flag[0] == '/') return web::CleanPath(flag);
  std::string base = work_dir;
  if (base.empty() || base[0] != '/') {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return Status::Error("getwd: " + ec.message());
    base = base.empty() || base == "." ? cwd.string() : cwd.string() + "/" + base;
  }
  return web::CleanPath(flag.empty() ? base : base + "/" + flag);
}

// Owns SIGINT for the lifetime of `serve`: the signal is blocked in every
// thread (threads inherit the mask of the thread that starts them, so this
// must happen before any is started) and a watcher thread takes it with
// sigtimedwait. Only the first interrupt acts; later ones are swallowed.
class InterruptWatcher {
 public:
  InterruptWatcher() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~InterruptWatcher() {
    Stop();
    // After an interrupt was handled the signal stays blocked: a second
    // Ctrl+C while the process winds down must not kill it.
    if (!interrupted_) pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

  template <typename F>
  void Start(F on_interrupt) {
    thread_ = std::thread([this, on_interrupt] {
      const timespec tick{0, 100 * 1000 * 1000};
      while (!stop_) {
        if (sigtimedwait(&set_, nullptr, &tick) == SIGINT && !interrupted_) {
          interrupted_ = true;
          on_interrupt();
        }
      }
    });
  }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  sigset_t set_{};
  sigset_t old_{};
  std::atomic<bool> stop_{false};
  std::atomic<bool> interrupted_{false};
  std::thread thread_;
};

// A preview holds a descriptor per open connection and file being served;
// the soft limit (often 1024) is lifted to the hard one, as servers do.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);  // a refusal leaves the old limit, which still works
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
  opts.spa = inv.GetBool("spa");
  opts.api_delay = inv.GetString("api-delay");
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
      {"spa", 0, cli::FlagKind::kBool, "false",
       "Serve index.html for unknown paths (single-page apps)"},
      {"api-delay", 0, cli::FlagKind::kString, "",
       "Delay mock API answers by `duration` (e.g. 250ms, 1.5s)",
       [](const std::string& value) { return ParseDuration(value).status(); }},
  };
  c.run = [&ctx](const cli::Invocation& inv) { return runServe(ctx, ServeOptionsFrom(inv)); };
  return c;
}

Status runServe(const Context& ctx, const ServeOptions& options) {
  InterruptWatcher watcher;
  RaiseDescriptorLimit();
  std::ostream& out = ctx.out;
  const std::string& host = options.host;
  const int mock_port = mockapi::kMockPort;

  auto root_or = ServeRoot(ctx.work_dir, options.root);
  if (!root_or.ok()) return root_or.status();
  const std::string root = *root_or;

  struct stat st {};
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    out << "Error: " << root << " is not a directory\n" << std::flush;
    return Status::Exit(1);
  }
  if (::stat((root + "/index.html").c_str(), &st) != 0 && errno == ENOENT) {
    out << "Note: No index.html in " << root << ". You may see a directory listing.\n";
  }

  std::string env_refused;
  files::EnvMap env = files::loadEnvFile(root, &env_refused);
  if (!env_refused.empty()) {
    out << files::NotReadingWarning(files::kEnvFileName, env_refused) << "\n";
  }
  if (!env.empty()) out << "  Loaded .env file with " << env.size() << " variables\n";
  out << std::flush;

  std::chrono::nanoseconds api_delay{0};
  if (!options.api_delay.empty()) {
    auto parsed = ParseDuration(options.api_delay);
    if (!parsed.ok()) return parsed.status();
    api_delay = *parsed;
  }

  mockapi::Options mock_options;
  mock_options.storage_path = ctx.WorkPath(files::kStorageFileName);
  mock_options.out = &out;
  mock_options.bound_host = host;
  mock_options.api_delay = api_delay;
  mock_options.allowed_origins = PreviewOrigins(host, {static_cast<int>(options.port), mock_port});
  mock_options.allowed_origins.insert(mock_options.allowed_origins.end(),
                                      options.allowed_origins.begin(),
                                      options.allowed_origins.end());
  std::unique_ptr<mockapi::Server> mock = mockapi::Server::New(env, mock_options);
  if (Status s = mock->Listen(host, mock_port); !s.ok()) {
    return Status::Wrap("failed to start API server", s);
  }
  std::thread mock_thread([&mock] { mock->Serve(); });
  auto stop_mock = [&] {
    mock->Close();
    if (mock_thread.joinable()) mock_thread.join();
  };

  const std::string rule40(40, '-');
  const std::string rule50(50, '-');
  out << "  Mock API Server\n"
      << "  " << rule40 << "\n"
      << "  URL:  http://" << host << ":" << mock_port << "\n"
      << "  " << rule40 << "\n";

  web::SiteOptions site;
  site.root = root;
  site.out = &out;
  site.host = host;
  site.port = static_cast<int>(options.port);
  site.page = web::PageSettingsFromEnv(env, host, mock_port, std::string(kMockUser.email),
                                       options.dev_mode);
  site.live_reload = options.watch;
  site.spa = options.spa;
  // The pages that may open a live-reload socket: the preview's own and
  // those named by --allow-origin, as for the mock.
  std::vector<std::string> page_origins = mock_options.allowed_origins;
  web::LiveReloadHub live_reload;
  web::ServerOptions server_options;
  if (options.watch) {
    server_options.live_reload = &live_reload;
    server_options.live_origin_allowed = [&page_origins](std::string_view origin) {
      return IsAllowedOrigin(origin, "", page_origins);
    };
  }
  web::HttpServer website(
      [&site](const web::Request& req) { return web::HandleWebsite(site, req); }, host, 0,
      server_options);

  out << "\n"
      << "  Tevra Serve (with Local API)\n"
      << "  " << rule50 << "\n"
      << "  Website: http://" << host << ":" << options.port << "\n"
      << "  API:     http://" << host << ":" << mock_port << "\n"
      << "  Root:    " << root << "\n";
  if (env_refused.empty() && ::stat((root + "/.env").c_str(), &st) == 0) {
    out << "  Env:     .env (" << env.size() << " variables loaded)\n";
  }
  out << "  " << rule50 << "\n"
      << "  Mock user: " << kMockUser.page_username << " (admin)\n";
  if (options.dev_mode) out << "  Dev mode:  AUTH BYPASSED (--dev-mode)\n";
  if (options.watch) out << "  Watch:   reloading pages on changes\n";
  if (options.spa) out << "  SPA:     unknown paths serve index.html\n";
  if (api_delay.count() > 0) out << "  API delay: " << options.api_delay << "\n";
  out << "  Press Ctrl+C to stop\n\n" << std::flush;

  watcher.Start([&] {
    out << "\n\nShutting down...\n" << std::flush;
    live_reload.CloseAll();
    website.Close();
    mock->Close();
  });

  Status listened = website.Listen(host, options.port);
  if (!listened.ok()) {
    watcher.Stop();
    stop_mock();
    return listened;
  }
  // With port 0 the system picked one; the login redirect and the mock's
  // allowed origins must name it.
  site.port = website.Port();
  if (site.port != options.port) {
    std::vector<std::string> own = PreviewOrigins(host, {site.port});
    mock->AllowOrigins(own);
    page_origins.insert(page_origins.end(), own.begin(), own.end());
  }
  std::unique_ptr<web::FileWatcher> file_watcher;
  if (options.watch) {
    // Started once the page can connect, so no change is announced to nobody.
    auto started = web::FileWatcher::Start(
        {.root = root, .settle = std::chrono::milliseconds(100), .out = &out},
        [&live_reload](std::string_view message) { live_reload.Broadcast(std::string(message)); });
    if (!started.ok()) {
      out << "  Warning: " << started.status().message() << "; pages will not reload\n"
          << std::flush;
    } else {
      file_watcher = std::move(*started);
    }
  }
  website.Serve();
  file_watcher.reset();

  // Serve only returns once the watcher closed the server.
  watcher.Stop();
  stop_mock();
  // A storage save that is writing the file must finish before the process
  // ends, or the file could be left cut short.
  mock->WaitForSaves();
  return Status::OK();
}

}  // namespace tevra::cmd
