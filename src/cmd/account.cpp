#include "cmd/account.h"

namespace tevra::cmd {

std::optional<Account> RequireLogin(const Context& ctx) {
  Account account;
  Result<config::Config> loaded = config::Load(ctx.SettingsPath());
  account.settings_loaded = loaded.ok();
  if (loaded.ok()) account.settings = std::move(*loaded);
  account.token =
      !ctx.environment_token.empty() ? ctx.environment_token : account.settings.APIToken;
  if (account.token.empty()) {
    ctx.out << "Error: Not logged in. Run 'tevra login' first.\n";
    return std::nullopt;
  }
  return account;
}

}  // namespace tevra::cmd
