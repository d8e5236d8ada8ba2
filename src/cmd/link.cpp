#include "cmd/commands.h"

namespace tevra::cmd {

cli::Command LinkCommand() {
  cli::Command c;
  c.use = "link [WEBSITE_NAME]";
  c.short_desc = "Link current directory to a website for tevra deploys";
  c.max_args = 1;
  c.run = [](const cli::Invocation& inv) {
    return runLink(inv.args.empty() ? std::string() : inv.args[0]);
  };
  return c;
}

cli::Command UnlinkCommand() {
  cli::Command c;
  c.use = "unlink";
  c.short_desc = "Remove the website link from the current directory";
  c.run = [](const cli::Invocation&) { return runUnlink(); };
  return c;
}

Status runLink(const std::string&) {
  return Status::Error("link is not available in this build yet");
}
Status runUnlink() { return Status::Error("unlink is not available in this build yet"); }
std::string linkedWebsite() { return ""; }

}  // namespace tevra::cmd
