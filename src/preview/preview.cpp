#include "preview/preview.h"

#include <thread>

#include "base/mock_user.h"
#include "mockapi/server.h"
#include "net/local_origin.h"
#include "web/file_watcher.h"
#include "web/http_server.h"
#include "web/live_reload.h"
#include "web/website.h"

namespace tevra::preview {

struct Preview::Impl {
  explicit Impl(Options o) : options(std::move(o)) {}

  // Stops the watcher and the mock once the website has stopped serving.
  void Finish() {
    watcher.reset();
    if (mock) mock->Close();
    if (mock_thread.joinable()) mock_thread.join();
    // A save that is writing the storage file must end before the process
    // does, or the file could be left cut short.
    if (mock) mock->WaitForSaves();
  }

  Options options;
  std::unique_ptr<mockapi::Server> mock;
  std::thread mock_thread;
  // Fixed before either server serves: the handlers read them unlocked.
  web::SiteOptions site;
  std::vector<std::string> page_origins;  // may open the live-reload socket
  web::LiveReloadHub live_reload;
  std::unique_ptr<web::HttpServer> website;
  std::unique_ptr<web::FileWatcher> watcher;
};

Preview::Preview(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Preview::~Preview() {
  Close();
  impl_->Finish();
}

Status Preview::Start() {
  Impl& p = *impl_;
  const Options& o = p.options;

  // Opened before anything listens, so that a root that cannot be opened
  // stops the preview before any server is up.
  Result<web::SiteRoot> root = web::SiteRoot::Open(o.root);
  if (!root.ok()) return root.status();
  p.site.root = std::move(*root);

  mockapi::Options mock_options;
  mock_options.storage_path = o.storage_path;
  mock_options.out = o.out;
  mock_options.bound_host = o.host;
  mock_options.api_delay = o.api_delay;
  mock_options.allowed_origins = o.allowed_origins;
  p.mock = mockapi::Server::New(o.env, mock_options);
  if (Status s = p.mock->Listen(o.host, o.mock_port); !s.ok()) {
    return Status::Wrap("failed to start API server", s);
  }

  p.site.out = o.out;
  p.site.host = o.host;
  p.site.page = web::PageSettingsFromEnv(o.env, o.host, p.mock->Port(),
                                         std::string(kMockUser.email), o.dev_mode);
  p.site.live_reload = o.watch;
  p.site.spa = o.spa;
  web::ServerOptions server_options;
  if (o.watch) {
    server_options.live_reload = &p.live_reload;
    server_options.live_origin_allowed = [&p](std::string_view origin) {
      return IsAllowedOrigin(origin, "", p.page_origins);
    };
  }
  p.website = std::make_unique<web::HttpServer>(
      [&p](const web::Request& req) { return web::HandleWebsite(p.site, req); }, o.host, 0,
      server_options);
  if (Status s = p.website->Listen(o.host, o.website_port); !s.ok()) return s;

  // With the ports known, the pages of both servers are the preview's own
  // (the login redirect names the bound website port as well).
  p.site.port = p.website->Port();
  std::vector<std::string> own =
      PreviewOrigins(o.host, {p.site.port, p.mock->Port()}, o.machine_addresses);
  p.mock->AllowOrigins(own);
  p.page_origins = own;
  p.page_origins.insert(p.page_origins.end(), o.allowed_origins.begin(), o.allowed_origins.end());
  p.mock_thread = std::thread([&p] { p.mock->Serve(); });
  return Status::OK();
}

int Preview::WebsitePort() const { return impl_->website ? impl_->website->Port() : 0; }

int Preview::MockPort() const { return impl_->mock ? impl_->mock->Port() : 0; }

Status Preview::Watch() {
  Impl& p = *impl_;
  if (!p.options.watch || !p.website) return Status::OK();
  auto started = web::FileWatcher::Start(
      {.root = p.options.root,
       .settle = std::chrono::milliseconds(100),
       .out = p.options.out,
       .poll = p.options.watch_poll},
      [&p](std::string_view message) { p.live_reload.Broadcast(std::string(message)); });
  if (!started.ok()) return started.status();
  p.watcher = std::move(*started);
  return Status::OK();
}

void Preview::Serve() {
  if (impl_->website) impl_->website->Serve();
  impl_->Finish();
}

void Preview::Close() {
  impl_->live_reload.CloseAll();
  if (impl_->website) impl_->website->Close();
  if (impl_->mock) impl_->mock->Close();
}

}  // namespace tevra::preview
