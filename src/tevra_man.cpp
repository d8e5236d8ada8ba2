// Writes tevra's manual page (roff) on standard output. The build runs it, so
// the page always lists the commands and flags of the binary beside it; what
// the command table cannot know (environment, files, exit statuses) is here.
//
// Usage: tevra_man DATE
#include <iostream>

#include "cli/manpage.h"
#include "cmd/commands.h"

namespace {

// Only the version comes from compiled code; every other text is fixed here. The date is the one
// given on the command line, so nothing in the page depends on the clock.
tevra::cli::ManPageInfo Info(const std::string& date) {
  tevra::cli::ManPageInfo info;
  // The version constant is compiled into the same binary whose command table the page lists, so
  // the two cannot disagree.
  info.version = tevra::cmd::kVersion;
  info.date = date;
  info.description = {
      "Run in a project folder, tevra publishes the folder's web files (HTML, CSS, "
      "JavaScript, JSON, images, fonts) as a website on the platform, and previews the folder "
      "locally with a mock of the platform's data API before that.",
      "Without a command, tevra deploys the current folder as tevra deploy does; words after "
      "-- are taken as the website name.",
  };
  // Each section gives a heading, an empty string, term-and-text pairs and a flag that is set only
  // for FILES. These texts describe how other code behaves and change only when edited here.
  info.sections = {
      {"ENVIRONMENT",
       "",
       {{"TEVRA_TOKEN",
         "An API token for the platform. When set and not empty, deploy, list and link use it in "
         "place of the token in the settings file. It is never written to the settings file."},
        {"TEVRA_API_URL",
         "The platform's API base URL. When set and not empty, every command that talks to the "
         "platform (deploy, list, login) uses it in place of api_url from the settings file, "
         "so a CI job needs no settings file. It is never written to the settings file: login "
         "keeps the file's own api_url."},
        {"HTTPS_PROXY, HTTP_PROXY, NO_PROXY",
         "The proxy for requests to the platform, and the hosts reached without one (the lower "
         "case names are read as well). The local machine is never reached through a proxy."},
        {"HOME", "The home folder, which holds the settings folder."}},
       false},
      {"FILES",
       "",
       {{"~/.tevra/config",
         "Settings in YAML: api_token, username, api_url (another platform instance's API base "
         "URL) and default_website_name. Written by login and by the first deploy of a new "
         "website; created with mode 0600 in a folder of mode 0700."},
        {".tevra",
         "In the project folder: the name of the website the folder is linked to. Written by "
         "link, removed by unlink, read by deploy."},
        {".env",
         "In the project folder, or the folder serve previews: variables such as TMDB_URL, "
         "TMDB_TOKEN and TMDB_AUTH_TYPE that define external services. Only read: deploy copies "
         "the definitions into the website's tables, serve's mock API forwards calls to them."},
        {".tevraignore",
         "In the project folder: patterns, one per line, of files and folders that deploy does "
         "not upload."},
        {"404.html",
         "In the folder serve previews: when present, the page (with the injected script) that "
         "answers paths that are not found, with status 404."},
        {".tevra_dev_storage.json",
         "In the folder serve runs in: the mock API's tables, saved after each change and read "
         "at start."},
        {"index.html, main.css, application.js, AGENTS.md",
         "The starter project that init writes into the current folder; files already there "
         "are replaced only after a yes or with --force."}},
       true},
      {"EXIT STATUS",
       "",
       {{"0", "Success, and after help was printed."}, {"1", "Any failure."}},
       false},
  };
  return info;
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the date, is taken. Any other count prints the usage and returns 2,
  // distinct from the 1 returned when the page could not be written.
  if (argc != 2) {
    std::cerr << "usage: tevra_man DATE\n";
    return 2;
  }
  // The page documents the table; no command runs, so the process's context
  // only has to exist.
  tevra::http::Client client;
  // The client is declared before ctx and root, so it is destroyed after them.
  const tevra::cmd::Context ctx = tevra::cmd::ProcessContext(client);
  tevra::cli::Command root = tevra::cmd::RootCommand(ctx);
  // Commands from the cli layer join the same root before rendering, so the page covers them as
  // well as tevra's own. The two streams are passed, but no command runs here to write to them.
  tevra::cli::AddFrameworkCommands(&root, std::cout, std::cerr);
  // The flush comes before the stream is tested below, so a write that fails while emptying the
  // buffer shows in the exit status.
  std::cout << tevra::cli::ManPage(root, Info(argv[1])) << std::flush;
  return std::cout ? 0 : 1;  // a page cut short must fail the build
}
