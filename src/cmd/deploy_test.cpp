#include "cmd/deploy.h"

#include <gtest/gtest.h>

namespace tevra::cmd {
namespace {

TEST(SlugifyTest, LowerCasesAndCollapsesRunsOfOtherCharacters) {
  struct Case {
    const char* name;
    const char* slug;
  } cases[] = {
      {"  My Cool Site! ", "my-cool-site"},
      {"a__b--c", "a__b--c"},
      {"Café Été", "caf-t"},
      {"***", ""},
      {"", ""},
      {"ÉCOLE", "cole"},
      {"Blog 2024", "blog-2024"},
      {"--x--", "x"},
      {"a - b", "a---b"},             // a hyphen is kept, each blank becomes one
      {"\u212A", "k"},                // KELVIN SIGN lower-cases to a plain k
      {"\u0130STANBUL", "istanbul"},  // dotted capital I lower-cases to a plain i
      {"\u00A0site\u3000", "site"},   // Unicode blanks are trimmed
      {"a\xff\xfe"
       "b",
       "a-b"},  // bytes that are no UTF-8 form one run
      {"日本 site", "site"},
  };
  for (const auto& c : cases) EXPECT_EQ(slugify(c.name), c.slug) << c.name;
}

}  // namespace
}  // namespace tevra::cmd
