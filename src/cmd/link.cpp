#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "base/text.h"
#include "cmd/commands.h"
#include "cmd/deploy.h"
#include "files/file_io.h"
#include "files/project_files.h"

namespace tevra::cmd {
namespace {

// The link file in the working folder; its whole content is the website name.
const std::string kLinkFile(files::kLinkFileName);

}  // namespace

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

Status runLink(const std::string& name_arg) {
  // Linking needs no platform call, but only a logged-in user can deploy to
  // the linked name later, so a token is asked for as deploy asks for it.
  if (!LoggedInAccount()) return Status::Exit(1);

  std::string name = name_arg;
  if (name.empty()) {
    std::cout << "Website name to link: " << std::flush;
    std::string line;
    std::getline(std::cin, line);
    name = std::string(TrimSpace(line));
    if (name.empty()) {
      std::cout << "Error: Website name cannot be empty\n";
      return Status::Exit(1);
    }
  }

  if (Status s = files::WriteTextFile(kLinkFile, name); !s.ok()) return s;
  std::cout << "✓ Linked current directory to '" << name << "'\n";
  std::cout << "  Run 'tevra deploy' to deploy to this website.\n";
  return Status::OK();
}

Status runUnlink() {
  auto content = files::ReadWholeFile(kLinkFile);
  if (!content.ok()) {
    if (content.status().IsNotFound()) {
      std::cout << "No linked website found in this directory.\n";
      return Status::OK();
    }
    return content.status();
  }
  std::string name(TrimSpace(*content));
  if (unlink(kLinkFile.c_str()) != 0) return ErrnoStatus("remove " + kLinkFile, errno);
  std::cout << "✓ Unlinked from '" << name << "'\n";
  return Status::OK();
}

std::string linkedWebsite() {
  auto content = files::ReadWholeFile(kLinkFile);
  if (!content.ok()) return "";
  return std::string(TrimSpace(*content));
}

}  // namespace tevra::cmd
