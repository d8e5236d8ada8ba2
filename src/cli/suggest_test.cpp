/*
 * Tests the edit distance on small pairs, and the suggestions against a root holding each kind of
 * subcommand the filter treats differently: hidden, the help command, one that runs and holds
 * nothing, and a group that runs nothing but holds a runnable child.
 */
#include "cli/suggest.h"
#include "cli/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tevra::cli {
namespace {

using test::Cmd;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(EditDistanceTest, CountsSingleByteEditsIgnoringCase) {
  EXPECT_EQ(EditDistance("deploy", "deploy"), 0);
  EXPECT_EQ(EditDistance("deplo", "deploy"), 1);
  EXPECT_EQ(EditDistance("dpeloy", "deploy"), 2);  // a swap is two edits
  EXPECT_EQ(EditDistance("DEPLOY", "deploy"), 0);
  // From an empty string, every byte of the other string is an insertion.
  EXPECT_EQ(EditDistance("", "init"), 4);
  EXPECT_EQ(EditDistance("serv", "serve"), 1);
  EXPECT_EQ(EditDistance("abc", "xyz"), 3);
}

Command Root() {
  auto run = [](const Invocation&) { return Status::OK(); };
  Command secret = Cmd("secret", run);
  secret.hidden = true;
  // completion has no run of its own but does have a visible child, so it is still proposed.
  Command completion = Cmd("completion");
  completion.subcommands = {Cmd("bash", run)};
  Command root = Cmd("app");
  root.subcommands = {
      Cmd("deploy", run), Cmd("list", run), Cmd("init", run),
      Cmd("link", run),   Cmd("help", run), secret,
      Cmd("topic"),  // runs nothing and holds nothing: not proposed
      completion,
  };
  return root;
}

TEST(SuggestionsForTest, ByDistanceOrPrefixInRegistrationOrder) {
  Command root = Root();
  EXPECT_THAT(SuggestionsFor(root, "deplo"), ElementsAre("deploy"));
  EXPECT_THAT(SuggestionsFor(root, "DEPLOY"), ElementsAre("deploy"));
  // li is a prefix of both names; list and link come back in the order they were registered, not
  // ranked by distance.
  EXPECT_THAT(SuggestionsFor(root, "li"), ElementsAre("list", "link"));
  // lnk is one insertion from link but three edits from list, past the limit of two.
  EXPECT_THAT(SuggestionsFor(root, "lnk"), ElementsAre("link"));
  EXPECT_THAT(SuggestionsFor(root, "comp"), ElementsAre("completion"));  // prefix only
  EXPECT_THAT(SuggestionsFor(root, "Compl"), ElementsAre("completion"));
  EXPECT_THAT(SuggestionsFor(root, "hel"), IsEmpty());    // help is never proposed
  EXPECT_THAT(SuggestionsFor(root, "secre"), IsEmpty());  // nor hidden commands
  EXPECT_THAT(SuggestionsFor(root, "topi"), IsEmpty());
  EXPECT_THAT(SuggestionsFor(root, "mysite"), IsEmpty());
}

TEST(SuggestionTextTest, FormatsTheBlock) {
  Command root = Root();
  EXPECT_EQ(SuggestionText(root, "li"), "\n\nDid you mean this?\n\tlist\n\tlink\n");
  EXPECT_EQ(SuggestionText(root, "zzzzzz"), "");
}

}  // namespace
}  // namespace tevra::cli
