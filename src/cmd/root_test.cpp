/*
 * Checks ShowDoubleClickNotice with a string stream and a counting callback in place of stderr and
 * the five-second sleep. Only the exact name explorer.exe prints the notice and calls wait once.
 * Every other name prints nothing and never waits, and the notice is already written when wait
 * runs.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cmd/commands.h"

namespace tevra::cmd {
namespace {

TEST(DoubleClickNotice, OnlyTheFileManagerAsParentStopsTheCommand) {
  struct Case {
    const char* parent;
    bool shown;
  };
  const Case cases[] = {
      {"explorer.exe", true},
      // The name must match exactly.
      {"Explorer.exe", false},
      {"EXPLORER.EXE", false},
      {"explorer", false},
      {"explorer.exe.bak", false},
      {"cmd.exe", false},
      {"powershell.exe", false},
      // No parent known, as on every system but Windows.
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parent);
    std::ostringstream err;
    int waits = 0;
    EXPECT_EQ(ShowDoubleClickNotice(c.parent, err, [&] { ++waits; }), c.shown);
    if (c.shown) {
      EXPECT_EQ(
          err.str(),
          "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
      EXPECT_EQ(waits, 1);
    } else {
      EXPECT_EQ(err.str(), "");
      EXPECT_EQ(waits, 0);
    }
  }
}

TEST(DoubleClickNotice, TheNoticeIsWrittenBeforeTheWait) {
  std::ostringstream err;
  std::string seen_while_waiting;
  // The callback copies err at the moment of waiting, so writing the notice after the wait would
  // leave the copy empty.
  ShowDoubleClickNotice("explorer.exe", err, [&] { seen_while_waiting = err.str(); });
  EXPECT_EQ(seen_while_waiting,
            "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
}

}  // namespace
}  // namespace tevra::cmd
