/*
 * Implements `tevra init`, which writes the starter project files into the working folder. Before
 * writing, it checks every starter name for anything already at that path, files and folders
 * alike. Unless forced, it asks once whether to overwrite them. It then writes the whole set in
 * order, reporting each file, and stops at the first write that fails.
 */
#include "base/text.h"
#include "cli/terminal.h"
#include "cmd/commands.h"
#include "cmd/starter_files.h"
#include "files/file_io.h"
#include "os/file.h"

namespace tevra::cmd {

cli::Command InitCommand(const Context& ctx) {
  cli::Command c;
  c.use = "init";
  c.short_desc = "Initialize a new Tevra website project";
  c.flags = {{"force", 'f', cli::FlagKind::kBool, "false", "Force overwrite existing files"}};
  c.run = [&ctx](const cli::Invocation& inv) { return runInit(ctx, inv.GetBool("force")); };
  return c;
}

Status runInit(const Context& ctx, bool force) {
  std::ostream& out = ctx.out;
  // Anything already there counts, folders included: writing over a folder
  // would fail half-way through the starter set.
  std::vector<std::string_view> existing;
  for (const StarterFile& f : StarterFiles()) {
    if (os::StatPath(ctx.WorkPath(f.name), true, "").ok()) existing.push_back(f.name);
  }

  if (!existing.empty() && !force) {
    out << "Warning: The following files already exist:\n";
    for (std::string_view name : existing) out << "  - " << name << "\n";
    out << "\nOverwrite these files? (y/N): " << std::flush;
    // The answer is lower-cased and trimmed, so " Y " and "YES" confirm. Anything else, an empty
    // line or end of input included, returns OK with nothing written.
    std::string answer(TrimSpace(AsciiLower(cli::ReadLine(ctx.in))));
    if (answer != "y" && answer != "yes") return Status::OK();
  }

  out << "Initializing Tevra project...\n\n";
  for (const StarterFile& f : StarterFiles()) {
    // A failure here leaves the files written before it in place and returns that error, not an
    // exit status.
    if (Status s = files::WriteTextFile(ctx.WorkPath(f.name), f.text); !s.ok()) return s;
    out << "  Created: " << f.name << "\n";
  }
  out << "\n✓ Project initialized successfully!\n\n"
      << "Next steps:\n"
      << "  1. Edit the files to build your website\n"
      << "  2. Run 'tevra deploy' to publish your site\n";
  return Status::OK();
}

}  // namespace tevra::cmd
