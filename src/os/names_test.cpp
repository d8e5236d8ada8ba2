/*
 * Case tables for the Windows name rules, run in every build because the functions are pure. Each
 * table pairs an input with its expected answer and reports the quoted input on failure. The last
 * test checks WindowsPathForm in every build and ShownPath against kWindowsNames.
 */
#include "os/names.h"

#include <gtest/gtest.h>

namespace tevra::os {
namespace {

TEST(WindowsNames, AcceptsOnlyNamesThatOpenTheFileTheySpell) {
  // Each row is a name and whether Windows opens it as the file it spells.
  struct Case {
    std::string_view name;
    bool acceptable;
  } cases[] = {
      {"index.html", true},
      {"Café.html", true},
      {".env", true},  // a secret, but a plain name: the secret rule decides
      {"a b.txt", true},
      {"console.html", true},
      {"com10", true},
      {"lpt.txt", true},
      {"nul-not.txt", true},
      {"ENV~1", true},  // a short name is a plain name; opening it is judged by its long name
      {".", true},
      {"..", true},
      {"", false},
      {".env.", false},
      {".env ", false},
      {".env. .", false},
      {"index.html.", false},
      {".env::$DATA", false},
      {"index.html:secret", false},
      {"C:", false},
      {"a\\b", false},
      {"..\\..\\secret", false},
      {"what?.html", false},
      {"star*.css", false},
      {"pipe|.js", false},
      {"quote\".js", false},
      {"<tag>", false},
      {std::string_view("nul\0.html", 9), false},
      {"tab\t.html", false},
      {"CON", false},
      {"con", false},
      {"Nul", false},
      {"aux.html", false},
      {"AUX.tar.gz", false},
      {"nul .txt", false},
      {"PRN", false},
      {"COM1", false},
      {"com9.log", false},
      {"LPT0", false},
      {"COM\u00B9", false},
      {"lpt\u00B3.txt", false},
      {"lpt3.html", false},
      {"CONIN$", false},
      {"conout$.txt", false},
  };
  // Quoting the name in the message makes trailing blanks and dots visible. The embedded-NUL case
  // is built with an explicit length of 9, so the zero is part of the name.
  for (const Case& c : cases) {
    EXPECT_EQ(IsAcceptableWindowsName(c.name), c.acceptable) << "\"" << c.name << "\"";
  }
}

// Streams are cut before trailing dots and blanks, so both orders end in the same name.
TEST(WindowsNames, FileNameDropsStreamsAndTrailingDotsAndBlanks) {
  struct Case {
    std::string_view name;
    std::string_view opened;
  } cases[] = {
      {".env", ".env"},
      {".env.", ".env"},
      {".env ", ".env"},
      {".env. . ", ".env"},
      {".env::$DATA", ".env"},
      {".env.:stream", ".env"},
      {"index.html:secret", "index.html"},
      {"a.b.html", "a.b.html"},
      {"...", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowsFileName(c.name), c.opened) << "\"" << c.name << "\"";
  }
}

TEST(WindowsNames, ShortNameShapes) {
  // "~1" counts, since a '~' followed by digits up to the end is enough.
  for (std::string_view name : {"ENV~1", "env~12", "PROGRA~2.TXT", "a~1.b~x", "~1"}) {
    EXPECT_TRUE(LooksLikeShortName(name)) << name;
  }
  // Each fails a different part: no digits ("backup~", "~"), a letter instead ("a~b"), or a letter
  // after the digits ("x~1y").
  for (std::string_view name : {"env", "backup~", "a~b", "~", "x~1y", "notes~.txt"}) {
    EXPECT_FALSE(LooksLikeShortName(name)) << name;
  }
}

// A share root is the whole "//server/share", 14 characters, while a drive root is only its
// two-character "X:".
TEST(WindowsNames, RootOfAPath) {
  struct Case {
    std::string_view path;
    size_t root;
  } cases[] = {
      {"C:/Users/ann/site", 2},
      {"c:\\site", 2},
      {"Z:/", 2},
      {"//server/share/site", 14},
      {"\\\\server\\share", 14},
      {"//server/share", 14},
      {"/home/ann/site", 0},
      {"site", 0},
      {"C:site", 0},
      {"C:", 0},
      {"//server", 0},
      {"//server/", 0},
      {"///x/y", 0},
      {"1:/x", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowsRootLength(c.path), c.root) << c.path;
}

TEST(WindowsNames, PathsShownInWindowsFormHaveBackslashes) {
  // These expect WindowsPathForm to turn every '/' into '\' in any build. Mixed separators end up
  // all as backslashes.
  EXPECT_EQ(WindowsPathForm("C:/Users/ann/.tevra/config"), "C:\\Users\\ann\\.tevra\\config");
  EXPECT_EQ(WindowsPathForm("//server/share/x"), "\\\\server\\share\\x");
  EXPECT_EQ(WindowsPathForm("index.html"), "index.html");
  EXPECT_EQ(WindowsPathForm("C:\\mixed/form"), "C:\\mixed\\form");
  // ShownPath follows the build: backslashes only when kWindowsNames is true.
  EXPECT_EQ(ShownPath("/home/ann/.tevra/config"),
            kWindowsNames ? "\\home\\ann\\.tevra\\config" : "/home/ann/.tevra/config");
}

}  // namespace
}  // namespace tevra::os
