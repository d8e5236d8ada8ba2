// The signed-in user that `tevra serve` pretends to have: the preview page's
// injected script (window.TEVRA_USER), the serve banner and the mock data
// API's GET /api/v1/users/me all describe it.
#pragma once

#include <string_view>

namespace tevra {

struct MockUser {
  int id;
  std::string_view email;  // a placeholder address on the local host
  // Two user names on purpose: the page's script and the banner say
  // page_username, while the data API answers with api_username. They are
  // meant to differ; everything else is one record.
  std::string_view page_username;
  std::string_view api_username;
  bool is_public;
  bool is_admin;  // the record's extra.isAdmin
};

inline constexpr MockUser kMockUser{
    .id = 123,
    .email = "developer@localhost",
    .page_username = "developer",
    .api_username = "orlo73",
    .is_public = true,
    .is_admin = true,
};

}  // namespace tevra
