/*
 * Table-driven gtest cases pin down the text helpers and the Status codes. Each row pairs an input
 * with its exact expected output, and every loop streams the input on failure so the failing row
 * is visible. The Status cases check that ErrnoStatus picks at most one code per errno and that
 * Wrap passes on only not-found.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include "base/status.h"

namespace tevra {
namespace {

// Covers multi-byte spaces at both ends, a byte-order mark and U+200B that must survive, all-space
// input collapsing to empty, and a 0xFF byte that halts the trailing trim.
TEST(TrimSpace, UnicodeWhiteSpaceButNotByteOrderMark) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  a b \r\n", "a b"},
      {"\t\v\fx\r", "x"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},               // NO-BREAK SPACE, IDEOGRAPHIC SPACE
      {"\xE2\x80\x82x\xC2\x85", "x"},               // EN SPACE, NEXT LINE
      {"\xEF\xBB\xBFKEY=1 ", "\xEF\xBB\xBFKEY=1"},  // the BOM stays
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},           // ZERO WIDTH SPACE is not white space
      {"   ", ""},
      {"a\xff ", "a\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.out) << c.in;
}

// The accented row stays because LowerFirstLetter compares bytes only against 'A'..'Z'.
TEST(LowerFirstLetter, LowersALeadingWordButNotAnAcronym) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Address already in use", "address already in use"},
      {"A non-recoverable error", "a non-recoverable error"},
      {"X", "x"},
      {"EOF", "EOF"},
      {"RPC struct is bad", "RPC struct is bad"},
      {"already lower", "already lower"},
      {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9"},  // only ASCII letters change
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LowerFirstLetter(c.in), c.out) << c.in;
}

// Each row targets one escape rule: terminal sequences, a NUL kept by giving the std::string an
// explicit length of 7, two-byte C1 controls, a lone 0x9B, and invalid or truncated bytes.
// Literals are split after \x9B because the hex escape would otherwise swallow the following
// digits 3 and 1.
TEST(VisibleText, ControlsBecomeEscapesAndOrdinaryTextStays) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"index.html", "index.html"},
      {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 a\\b",
       "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 a\\b"},
      {"\x1B]0;TITLE\x07", "\\x1b]0;TITLE\\x07"},
      {"\x1B[2J", "\\x1b[2J"},
      {"a\rb\nc\td", "a\\rb\\nc\\td"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x01\x1F\x7F", "\\x01\\x1f\\x7f"},
      {"\xC2\x9B"
       "31m \xC2\x80\xC2\x9F",
       "\\u009b31m \\u0080\\u009f"},            // C1: CSI, PAD, APC
      {"\xC2\xA0\xC2\x85", "\xC2\xA0\\u0085"},  // NO-BREAK SPACE stays, NEXT LINE is C1
      {"\x9B"
       "31m",
       "\\x9b31m"},                                    // a lone C1 byte
      {"\xFF\xC3(\xE2\x82", "\\xff\\xc3(\\xe2\\x82"},  // invalid and truncated UTF-8
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleText(c.in), c.out) << c.in;
}

TEST(TrimBlanks, OnlyBlanksAndTabsAtTheEnds) {
  EXPECT_EQ(TrimBlanks(" \t a b \t "), "a b");
  EXPECT_EQ(TrimBlanks("\r\na\n"), "\r\na\n");  // line breaks are no blanks here
  EXPECT_EQ(TrimBlanks(" \t "), "");
  // AllDigits shares this test: it accepts the empty string and rejects a sign or the bytes of a
  // non-ASCII digit.
  EXPECT_TRUE(AllDigits("0123456789"));
  EXPECT_TRUE(AllDigits(""));
  EXPECT_FALSE(AllDigits("12a"));
  EXPECT_FALSE(AllDigits("-1"));
  EXPECT_FALSE(AllDigits("\xd9\xa3"));  // an Arabic-Indic digit is no ASCII digit
}

TEST(Status, ErrnoGivesTheCodeCallersBranchOn) {
  struct Case {
    int err;
    bool not_found, denied, exhausted;
  } cases[] = {
      {ENOENT, true, false, false},  {EACCES, false, true, false}, {EPERM, false, true, false},
      {EMFILE, false, false, true},  {ENFILE, false, false, true}, {ENOTDIR, false, false, false},
      {EISDIR, false, false, false},
  };
  // ENOTDIR and EISDIR reach ErrnoStatus's default branch, so all three flags stay false for them.
  for (const auto& c : cases) {
    Status s = ErrnoStatus("open /x", c.err);
    EXPECT_FALSE(s.ok()) << c.err;
    EXPECT_EQ(s.IsNotFound(), c.not_found) << c.err;
    EXPECT_EQ(s.IsPermissionDenied(), c.denied) << c.err;
    EXPECT_EQ(s.IsResourceExhausted(), c.exhausted) << c.err;
    EXPECT_FALSE(s.IsBusy()) << c.err;
  }
  // The system's capitalised "Permission denied" arrives lowered after the prefix.
  EXPECT_EQ(ErrnoStatus("open /x", EACCES).message(), "open /x: permission denied");
  // Wrapping keeps not-found only; the other codes belong to the cause.
  EXPECT_TRUE(Status::Wrap("p", ErrnoStatus("open /x", ENOENT)).IsNotFound());
  Status wrapped = Status::Wrap("p", ErrnoStatus("open /x", EACCES));
  EXPECT_FALSE(wrapped.IsPermissionDenied());
  // cause() is non-null here because Wrap always stores the cause.
  EXPECT_TRUE(wrapped.cause()->IsPermissionDenied());
}

TEST(Status, WrapKeepsCauseAndPrefixesMessage) {
  Status cause = Status::Error("open /x: permission denied");
  Status s = Status::Wrap("error loading config", cause);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "error loading config: open /x: permission denied");
  // ASSERT ends the test before the dereference below if no cause was stored.
  ASSERT_NE(s.cause(), nullptr);
  EXPECT_EQ(s.cause()->message(), "open /x: permission denied");
  // An exit request is its own kind, separate from the error codes.
  EXPECT_TRUE(Status::Exit(1).is_exit());
  EXPECT_EQ(ErrnoStatus("open /x", ENOENT).message(), "open /x: no such file or directory");
}

}  // namespace
}  // namespace tevra
