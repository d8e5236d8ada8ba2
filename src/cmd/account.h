// Who the platform requests of deploy, list and link act for.
#pragma once

#include <optional>
#include <string>

#include "cmd/context.h"
#include "config/config.h"
#include "platform/requests.h"

namespace tevra::cmd {

// The variable that hands the API token to deploy, list and link without a
// settings file, as CI jobs do.
inline constexpr char kTokenVariable[] = "TEVRA_TOKEN";
// The variable that points every command's platform requests at another API
// base URL without a settings file. Like the token, it is never saved.
inline constexpr char kAPIURLVariable[] = "TEVRA_API_URL";

struct Account {
  // The platform as this user: the context's client, the context's
  // environment API URL when non-empty, else the settings' api_url (or the
  // default), and the context's environment token when non-empty,
  // else the file's api_token.
  platform::Api api;
  // The settings file's record: empty when there is no file or it could not
  // be read. Its APIToken is the file's own, never the variable's.
  config::Config settings;
  // False when the settings file exists but could not be read or parsed:
  // saving would then overwrite the user's file.
  bool settings_loaded = false;
};

// The platform that the context's environment API URL names, else the one
// `settings` name, reached through the context's client and acting with
// `token`. `settings` themselves are left as they are, so saving them never
// writes the variable's URL.
platform::Api PlatformApi(const Context& ctx, const config::Config& settings, std::string token);

// Loads the settings and settles the token. Without one, prints "Error: Not
// logged in. Run 'tevra login' first." and returns nullopt. A settings file
// that cannot be read counts as not logged in unless the environment token
// is set.
std::optional<Account> RequireLogin(const Context& ctx);

}  // namespace tevra::cmd
