#include "base/text.h"
#include "cli/terminal.h"
#include "cmd/account.h"
#include "cmd/commands.h"
#include "files/guarded_file.h"
#include "files/project_files.h"
#include "os/file.h"
#include "os/names.h"

namespace tevra::cmd {
namespace {

// The link file in the project folder; its whole content is the website
// name. One that breaks the project-file rule counts as missing, and a
// warning line says why.
files::GuardedRead ReadLinkFile(const Context& ctx) {
  files::GuardedRead read =
      files::ReadProjectFile(ctx.work_dir, files::kLinkFileName, files::kMaxLinkFileSize);
  if (read.refused()) {
    ctx.out << files::NotReadingWarning(files::kLinkFileName, read.Reason()) << "\n";
  }
  return read;
}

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

  if (Status s = files::WriteProjectFile(ctx.work_dir, files::kLinkFileName, name); !s.ok()) {
    return s;
  }
  ctx.out << "✓ Linked current directory to '" << name << "'\n";
  ctx.out << "  Run 'tevra deploy' to deploy to this website.\n";
  return Status::OK();
}

Status runUnlink(const Context& ctx) {
  files::GuardedRead read = ReadLinkFile(ctx);
  if (!read.ok()) {
    if (read.absent() || read.refused()) {
      ctx.out << "No linked website found in this directory.\n";
      return Status::OK();
    }
    return read.error;
  }
  std::string name(TrimSpace(read.content));
  const std::string link_file = ctx.WorkPath(files::kLinkFileName);
  if (Status s = os::RemoveFile(link_file, "remove " + os::ShownPath(link_file)); !s.ok()) return s;
  ctx.out << "✓ Unlinked from '" << VisibleText(name) << "'\n";
  return Status::OK();
}

Result<std::string> linkedWebsite(const Context& ctx) {
  files::GuardedRead read = ReadLinkFile(ctx);
  if (read.absent() || read.refused()) return std::string();
  if (!read.ok()) return read.error;
  return std::string(TrimSpace(read.content));
}

}  // namespace tevra::cmd
