#include "cmd/commands.h"

namespace tevra::cmd {

cli::Command ServeCommand() {
  cli::Command c;
  c.use = "serve";
  c.short_desc = "Run a local server to preview your site (no upload)";
  c.flags = {
      {"port", 'p', cli::FlagKind::kInt, "8080", "Port to listen on"},
      {"host", 0, cli::FlagKind::kString, "localhost", "Host to bind to"},
      {"root", 'r', cli::FlagKind::kString, "", "Directory to serve (default: current directory)"},
      {"dev-mode", 0, cli::FlagKind::kBool, "false", "Bypass auth checks for local development"},
  };
  c.run = [](const cli::Invocation& inv) {
    ServeOptions opts;
    opts.port = inv.GetInt("port");
    opts.host = inv.GetString("host");
    opts.root = inv.GetString("root");
    opts.dev_mode = inv.GetBool("dev-mode");
    return runServe(opts);
  };
  return c;
}

Status runServe(const ServeOptions&) {
  return Status::Error("serve is not available in this build yet");
}

}  // namespace tevra::cmd
