/*
 * Settles who platform requests act for. The API token and base URL come from the context's
 * environment values when set, else from the settings file. A missing token ends the command with
 * a message.
 */
#include "cmd/account.h"

namespace tevra::cmd {

platform::Api PlatformApi(const Context& ctx, const config::Config& settings, std::string token) {
  std::string base =
      !ctx.environment_api_url.empty() ? ctx.environment_api_url : config::GetAPIURL(settings);
  return platform::Api{ctx.client, std::move(base), std::move(token)};
}

std::optional<Account> RequireLogin(const Context& ctx) {
  Result<config::Config> loaded = config::Load(ctx.SettingsPath());
  // A file that cannot be read or parsed leaves an empty record, so in that case only the
  // environment token can log in.
  config::Config settings = loaded.ok() ? std::move(*loaded) : config::Config{};
  std::string token = !ctx.environment_token.empty() ? ctx.environment_token : settings.APIToken;
  if (token.empty()) {
    ctx.out << "Error: Not logged in. Run 'tevra login' first.\n";
    return std::nullopt;
  }
  platform::Api api = PlatformApi(ctx, settings, std::move(token));
  return Account{
      .api = std::move(api), .settings = std::move(settings), .settings_loaded = loaded.ok()};
}

}  // namespace tevra::cmd
