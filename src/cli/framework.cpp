// Placeholder parser: finds the subcommand and runs it. To be replaced by the
// full framework (flags, help, suggestions, completion).
#include <ostream>

#include "cli/command.h"

namespace tevra::cli {

bool Invocation::GetBool(const std::string& name) const {
  auto it = values.find(name);
  return it != values.end() && it->second == "true";
}
const std::string& Invocation::GetString(const std::string& name) const {
  static const std::string kEmpty;
  auto it = values.find(name);
  return it == values.end() ? kEmpty : it->second;
}
int64_t Invocation::GetInt(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() ? 0 : std::stoll(it->second);
}
bool Invocation::Changed(const std::string& name) const {
  auto it = changed.find(name);
  return it != changed.end() && it->second;
}

int Run(const Command& root, const std::vector<std::string>& args, std::ostream&,
        std::ostream& err) {
  const Command* cmd = &root;
  Invocation inv;
  size_t i = 0;
  if (!args.empty()) {
    for (const auto& sub : root.subcommands) {
      if (sub.Name() == args[0]) {
        cmd = &sub;
        i = 1;
      }
    }
  }
  for (const auto& f : cmd->flags) inv.values[f.name] = f.default_value;
  inv.args.assign(args.begin() + static_cast<long>(i), args.end());
  Status s = cmd->run(inv);
  if (s.ok()) return 0;
  if (s.is_exit()) return s.exit_code();
  err << "Error: " << s.message() << "\n" << s.message() << "\n";
  return 1;
}

}  // namespace tevra::cli
