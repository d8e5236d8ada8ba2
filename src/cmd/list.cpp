/*
 * Implements `tevra list`, which asks the platform for the user's websites and prints them as a
 * table or as indented JSON. A missing login exits 1. A request that cannot be made returns its
 * error. Any answer other than 200 prints an error line and exits 1. A body that is not a JSON
 * array is treated as an empty list.
 */
#include <cstdio>

#include "base/text.h"
#include "cmd/account.h"
#include "cmd/commands.h"
#include "config/config.h"
#include "platform/requests.h"

namespace tevra::cmd {
namespace {

void PrintTable(std::ostream& out, const json& websites) {
  // Anything but a non-empty array, including an object or null, gets this line instead of a
  // table.
  if (!websites.is_array() || websites.empty()) {
    out << "No websites found.\n";
    return;
  }
  out << "Your websites:\n" << std::string(60, '=') << "\n";
  for (const auto& site : websites) {
    double count = 0;
    // A missing, non-object or non-numeric file_count shows as 0.
    if (site.is_object() && site.contains("file_count") && site["file_count"].is_number()) {
      count = site["file_count"].get<double>();
    }
    // %.0f rounds an exact half to the even neighbour: 2.5 -> 2, 3.5 -> 4.
    char count_text[400];  // room for every double's digits
    std::snprintf(count_text, sizeof count_text, "%.0f", count);
    // The name and path are shown through VisibleText; a record without a name prints " - /path"
    // with nothing before it.
    out << "  " << VisibleText(StringMember(site, "name")) << " - /"
        << VisibleText(StringMember(site, "path")) << " (" << count_text << " files)\n";
  }
}

}  // namespace

cli::Command ListCommand(const Context& ctx) {
  cli::Command c;
  c.use = "list";
  c.short_desc = "List your deployed websites";
  c.flags = {{"json", 0, cli::FlagKind::kBool, "false", "Print the websites as JSON"}};
  c.run = [&ctx](const cli::Invocation& inv) {
    return runList(ctx, ListOptions{.json = inv.GetBool("json")});
  };
  return c;
}

Status runList(const Context& ctx, const ListOptions& options) {
  std::ostream& out = ctx.out;
  std::optional<Account> account = RequireLogin(ctx);
  if (!account) return Status::Exit(1);

  Result<platform::Response> response = platform::ListWebsites(account->api);
  if (!response.ok()) return response.status();
  // Any status other than 200, including other 2xx codes, counts as a failure.
  if (response->status != 200) {
    out << "Error: Failed to list websites\n";
    return Status::Exit(1);
  }
  std::optional<json> websites = DecodeFirstJSON(response->body);
  // Undecodable text and non-array JSON both become an empty array, which prints "No websites
  // found." or "[]".
  if (!websites || !websites->is_array()) websites = json::array();
  if (options.json) {
    NormalizeNumbers(*websites);
    out << EncodeJSONIndented(*websites) << "\n";
  } else {
    PrintTable(out, *websites);
  }
  return Status::OK();
}

}  // namespace tevra::cmd
