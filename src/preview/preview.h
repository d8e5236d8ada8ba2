// The preview of `tevra serve` as one object: the mock data API, the website
// server in front of the served folder, and under --watch the live-reload
// hub and the file watcher that feeds it.
//
// Lifecycle: construct (no I/O) -> Start (the root is opened, both servers
// listen, the mock first) -> Watch (optional) -> Serve (blocks in the
// caller's thread) -> Close (from any thread), after which Serve stops the
// watcher and the mock and returns once no storage save is writing. Ports
// may be 0: the system picks them, and WebsitePort and MockPort tell which,
// before anything is served, so the page settings, the login redirect and
// the allowed origins all name the bound ports.
//
// The threads of `serve` (eight on a two-core machine while nothing is
// proxied), what each owns and how each stops:
//  - the main thread: runs the command, then, in Serve, the website
//    server's first I/O context until Close;
//  - the website server's other I/O threads, one per further core: each owns
//    the connections accepted onto its context; Close ends the contexts;
//  - the interrupt watcher (serve.cpp): waits for the first Ctrl+C and calls
//    Close; stopped by serve once Serve has returned;
//  - the mock's serving thread: waits in mockapi::Server::Serve while the
//    accept loop runs; Close ends the loop;
//  - the mock's I/O threads (two to four): its connections, as coroutines;
//    joined once the connections have ended after Close;
//  - the mock's storage saver: writes the storage file after changes; it
//    finishes a save in progress, then stops when the mock is destroyed;
//  - under --watch, the file watcher: reads change events (or polls the
//    folder) and announces each burst; stopped at the end of Serve;
//  - the proxy's threads (16), started by the first external-service call:
//    each makes one call at a time in libcurl; joined when the mock closes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/status.h"
#include "files/env_file.h"

namespace tevra::preview {

struct Options {
  std::string host = "localhost";  // both servers bind it
  int64_t website_port = 8080;
  int64_t mock_port = 3000;  // ports outside 0-65535 fail Start with the listening error
  // The machine's own addresses (os::InterfaceAddresses). Under a wildcard
  // host (IsWildcardHost in net/local_origin.h) pages served at any of them
  // are the preview's own, on both servers, and each page's API URL names
  // the host it was requested by; otherwise they play no part.
  std::vector<std::string> machine_addresses;
  std::string root;          // the served folder, absolute and clean
  std::string storage_path;  // the mock's storage file
  files::EnvMap env;         // the root's .env (service tables, page settings)
  bool dev_mode = false;
  // Origins besides the preview's own that may call the mock and open the
  // live-reload socket (--allow-origin).
  std::vector<std::string> allowed_origins;
  bool watch = false;
  // Under watch: zero for the system's change notifications, otherwise the
  // interval at which the folder is polled (--poll).
  std::chrono::milliseconds watch_poll{0};
  bool spa = false;
  std::chrono::nanoseconds api_delay{0};
  // The servers' console lines (the mock's requests, warnings).
  std::ostream* out = nullptr;
};

class Preview {
 public:
  explicit Preview(Options options);
  ~Preview();  // closes, as Close and the end of Serve do
  Preview(const Preview&) = delete;
  Preview& operator=(const Preview&) = delete;

  // Opens the root, builds the mock (which prints its "Seeded" lines) and
  // listens with it, then with the website server. Errors, in that order:
  // "open <root>: <reason>" when the root cannot be opened (nothing is
  // built, MockPort stays 0); "failed to start API server: <listening
  // error>" when the mock cannot listen (MockPort stays 0); or the website's
  // listening error (MockPort is then set).
  Status Start();
  // The bound ports; 0 before Start has listened with the server.
  int WebsitePort() const;
  int MockPort() const;

  // Under Options::watch, starts watching the root: each burst of edits is
  // announced to the open pages. Call after Start, so that no change is
  // announced before a page can connect. Errors are the watcher's; the
  // preview then runs without reloading.
  Status Watch();

  // Serves until Close, then stops the watcher and the mock and waits for a
  // storage save that is writing. Returns at once when Close came first.
  void Serve();
  // Stops both servers and closes the pages' sockets. Idempotent, safe from
  // any thread.
  void Close();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tevra::preview
