#include <unistd.h>

#include <cerrno>

#include "base/text.h"
#include "cli/terminal.h"
#include "cmd/account.h"
#include "cmd/commands.h"
#include "files/file_io.h"
#include "files/project_files.h"

namespace tevra::cmd {
namespace {

// The link file in the project folder; its whole content is the website name.
std::string LinkFile(const Context& ctx) { return ctx.WorkPath(files::kLinkFileName); }

}  // namespace

cli::Command LinkCommand(const Context& ctx) {
  cli::Command c;
  c.use = "link [WEBSITE_NAME]";
  c.short_desc = "Link current directory to a website for tevra deploys";
  c.max_args = 1;
  c.run = [&ctx](const cli::Invocation& inv) {
    return runLink(ctx, inv.args.empty() ? std::string() : inv.args[0]);
  };
  return c;
}

cli::Command UnlinkCommand(const Context& ctx) {
  cli::Command c;
  c.use = "unlink";
  c.short_desc = "Remove the website link from the current directory";
  c.run = [&ctx](const cli::Invocation&) { return runUnlink(ctx); };
  return c;
}

Status runLink(const Context& ctx, const std::string& name_arg) {
  // Linking needs no platform call, but only a logged-in user can deploy to
  // the linked name later, so a token is asked for as deploy asks for it.
  if (!RequireLogin(ctx)) return Status::Exit(1);

  std::string name = name_arg;
  if (name.empty()) {
    ctx.out << "Website name to link: " << std::flush;
    name = std::string(TrimSpace(cli::ReadLine(ctx.in)));
    if (name.empty()) {
      ctx.out << "Error: Website name cannot be empty\n";
      return Status::Exit(1);
    }
  }

  if (Status s = files::WriteTextFile(LinkFile(ctx), name); !s.ok()) return s;
  ctx.out << "✓ Linked current directory to '" << name << "'\n";
  ctx.out << "  Run 'tevra deploy' to deploy to this website.\n";
  return Status::OK();
}

Status runUnlink(const Context& ctx) {
  const std::string link_file = LinkFile(ctx);
  auto content = files::ReadWholeFile(link_file);
  if (!content.ok()) {
    if (content.status().IsNotFound()) {
      ctx.out << "No linked website found in this directory.\n";
      return Status::OK();
    }
    return content.status();
  }
  std::string name(TrimSpace(*content));
  if (unlink(link_file.c_str()) != 0) return ErrnoStatus("remove " + link_file, errno);
  ctx.out << "✓ Unlinked from '" << VisibleText(name) << "'\n";
  return Status::OK();
}

std::string linkedWebsite(const Context& ctx) {
  auto content = files::ReadWholeFile(LinkFile(ctx));
  if (!content.ok()) return "";
  return std::string(TrimSpace(*content));
}

}  // namespace tevra::cmd
