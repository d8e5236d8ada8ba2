// What a command works with besides its arguments and flags: where answers
// are read from, where output goes, the project folder, the home folder
// that holds the settings and the client that talks to the platform. Execute makes the process's
// own once (ProcessContext) and builds the command table with it, so every run function is handed
// its world; tests build the table, or call a run function, with string streams, pipes and
// temporary folders.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "config/config.h"
#include "http/client.h"

namespace tevra::cmd {

struct Context {
  // Answers to prompts. Read byte by byte (cli::ReadLine), so that nothing
  // past one answer is buffered away from a password read that follows.
  int in;
  // Everything the commands print.
  std::ostream& out;
  // True when `out` is a terminal: deploy then shows its progress line.
  bool out_is_terminal = false;
  // The project folder; "." leaves the names the user sees as they are.
  std::string work_dir = ".";
  // The folder whose .tevra/config holds the settings.
  std::string home_dir = ".";
  // The API token handed in through TEVRA_TOKEN; empty when unset.
  std::string environment_token;
  // The API base URL handed in through TEVRA_API_URL, used by every platform
  // request in place of the settings' api_url; empty when unset.
  std::string environment_api_url;
  // The client every platform request of the command goes through, so that
  // they share one connection.
  http::Client& client;

  // `name` inside the project folder; just `name` when that is ".".
  std::string WorkPath(std::string_view name) const {
    if (work_dir.empty() || work_dir == ".") return std::string(name);
    if (work_dir.back() == '/') return work_dir + std::string(name);
    return work_dir + "/" + std::string(name);
  }
  // The settings file.
  std::string SettingsPath() const { return config::ConfigFilePath(home_dir); }
  // This context with its output sent to `other` instead.
  Context WithOutput(std::ostream& other, bool other_is_terminal) const {
    return Context{.in = in,
                   .out = other,
                   .out_is_terminal = other_is_terminal,
                   .work_dir = work_dir,
                   .home_dir = home_dir,
                   .environment_token = environment_token,
                   .environment_api_url = environment_api_url,
                   .client = client};
  }
};

// The process's context: standard input and output, the working folder,
// config::HomeDir(), the TEVRA_TOKEN and TEVRA_API_URL variables and
// `client`.
Context ProcessContext(http::Client& client);

}  // namespace tevra::cmd
