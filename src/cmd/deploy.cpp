#include "cmd/commands.h"

namespace tevra::cmd {

cli::Command DeployCommand() {
  cli::Command c;
  c.use = "deploy [WEBSITE_NAME]";
  c.short_desc = "Deploy the current directory to Tevra Deploy";
  c.max_args = 1;
  c.flags = {{"name", 'n', cli::FlagKind::kString, "", "Website name"}};
  c.run = [](const cli::Invocation& inv) {
    std::string name = !inv.args.empty() && !inv.args[0].empty() ? inv.args[0]
                                                                  : inv.GetString("name");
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

Status runDeploy(const std::vector<std::string>&) {
  return Status::Error("deploy is not available in this build yet");
}

Status runList() { return Status::Error("list is not available in this build yet"); }

}  // namespace tevra::cmd
