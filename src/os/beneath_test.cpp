/*
 * Checks Folder against a fixture in which a file lies just outside the folder under test. Each
 * table row makes its own links, opens a fresh Folder, and requires Open and Probe to give the
 * same errno. On success it checks the content read, or that the folder itself was opened.
 * Separate tests cover creating files, a folder reached through a link, and a folder that cannot
 * be opened.
 */
#include "os/beneath.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "base/test_support.h"
#include "os/names.h"

namespace tevra::os {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Names starting with "." are never reached through a link.
bool RefuseDotNames(std::string_view below) { return below.rfind("/.") != std::string_view::npos; }

// Reads until Read fails or returns 0 and returns what it has so far, so a read error shows up as
// short content in the comparison.
std::string ReadOpened(const File& file) {
  std::string out;
  char buf[256];
  for (;;) {
    Result<size_t> n = Read(file.get(), buf, sizeof buf, "read");
    if (!n.ok() || *n == 0) return out;
    out.append(buf, *n);
  }
}

// <parent>/secret.txt beside the folder <parent>/root, which holds a.txt,
// sub/b.txt and sub/.hidden. Links are made per case. The answers are the
// same whichever way the system opens beneath a folder (openat2, the
// portable walk), which is what this table pins down.
class BeneathTest : public ::testing::Test {
 public:
  // A throwaway link is made first, and the test is skipped when the system or its rights allow no
  // links. The link is removed so that it cannot affect any case.
  void SetUp() override {
    parent_.Write("secret.txt", "outside");
    parent_.Write("root/a.txt", "A");
    parent_.Write("root/sub/b.txt", "B");
    parent_.Write("root/sub/.hidden", "H");
    root_ = parent_.Join("root");
    std::error_code ec;
    fs::create_symlink("a.txt", root_ + "/probe-link", ec);
    if (ec) GTEST_SKIP() << "links cannot be made here (" << ec.message() << ")";
    fs::remove(root_ + "/probe-link");
  }

  // The target is stored as written, so a relative target resolves from the root folder where the
  // link sits.
  void Link(const std::string& target, const std::string& name) const {
    fs::create_symlink(target, root_ + "/" + name);
  }

  TempDir parent_;
  std::string root_;
};

TEST_F(BeneathTest, OpensWhatLiesInsideAndRefusesWhatLeadsOut) {
  // Rows with no make step use only the fixture files. For error rows the content field is
  // ignored. The two refused-name rows give ENOENT because RefuseDotNames is consulted only after
  // a link was followed.
  struct Case {
    const char* label;
    std::function<void(const BeneathTest&)> make;
    const char* rel;
    const char* content;  // when opened; nullptr for the folder itself
    int error;            // when not
  } cases[] = {
      {"plain name", nullptr, "a.txt", "A", 0},
      {"in a subfolder", nullptr, "sub/b.txt", "B", 0},
      {"dot steps that stay inside", nullptr, "sub/../sub/./b.txt", "B", 0},
      {"the folder itself", nullptr, ".", nullptr, 0},
      {"missing", nullptr, "none.txt", "", ENOENT},
      // Windows reports a missing path there.
      {"a file used as a folder", nullptr, "a.txt/x", "", kWindowsNames ? ENOENT : ENOTDIR},
      {"climbing out by name", nullptr, "../secret.txt", "", EXDEV},
      {"relative link inside", [](const BeneathTest& t) { t.Link("sub/b.txt", "l"); }, "l", "B", 0},
      {"absolute link inside", [](const BeneathTest& t) { t.Link(t.root_ + "/sub/b.txt", "l"); },
       "l", "B", 0},
      {"link to a link inside",
       [](const BeneathTest& t) {
         t.Link("a.txt", "mid");
         t.Link("mid", "l");
       },
       "l", "A", 0},
      {"folder link inside", [](const BeneathTest& t) { t.Link("sub", "d"); }, "d/b.txt", "B", 0},
      {"link out and back in", [](const BeneathTest& t) { t.Link("../root/a.txt", "l"); }, "l", "A",
       0},
      {"link to the folder itself", [](const BeneathTest& t) { t.Link(".", "l"); }, "l", nullptr,
       0},
      {"relative link outside", [](const BeneathTest& t) { t.Link("../secret.txt", "l"); }, "l", "",
       EXDEV},
      {"absolute link outside",
       [](const BeneathTest& t) { t.Link(t.parent_.Join("secret.txt"), "l"); }, "l", "", EXDEV},
      {"folder link outside", [](const BeneathTest& t) { t.Link("..", "d"); }, "d/secret.txt", "",
       EXDEV},
      {"link to the parent folder", [](const BeneathTest& t) { t.Link("..", "d"); }, "d", "",
       EXDEV},
      {"link inside a subfolder climbing out",
       [](const BeneathTest& t) { fs::create_symlink("../../secret.txt", t.root_ + "/sub/l"); },
       "sub/l", "", EXDEV},
      {"dangling link", [](const BeneathTest& t) { t.Link("gone", "l"); }, "l", "", ENOENT},
      {"dangling link outside", [](const BeneathTest& t) { t.Link("../gone", "l"); }, "l", "",
       ENOENT},
      {"link loop",
       [](const BeneathTest& t) {
         t.Link("l2", "l1");
         t.Link("l1", "l2");
       },
       "l1", "", ELOOP},
      {"link to a refused name", [](const BeneathTest& t) { t.Link("sub/.hidden", "l"); }, "l", "",
       ENOENT},
      {"folder link to a refused name", [](const BeneathTest& t) { t.Link("sub", "d"); },
       "d/.hidden", "", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::error_code ec;
    // This list covers every link name any row creates, so no row sees links left by the one
    // before; the error_code form ignores names that are absent.
    for (const char* name : {"l", "l1", "l2", "mid", "d", "sub/l"})
      fs::remove(root_ + "/" + name, ec);
    if (c.make) c.make(*this);
    Folder folder(root_);
    ASSERT_TRUE(folder.ok()) << std::strerror(folder.error());
    Opened opened = folder.Open(c.rel, kOpenRead | kOpenNonBlocking, RefuseDotNames);
    EXPECT_EQ(opened.error, c.error) << std::strerror(opened.error);
    // Probe must give the same answer as Open for every row, refusals included.
    EXPECT_EQ(folder.Probe(c.rel, RefuseDotNames), c.error);
    if (c.error != 0) {
      EXPECT_FALSE(opened.file.valid());
      continue;
    }
    ASSERT_TRUE(opened.file.valid());
    if (c.content == nullptr) {
      Result<FileStatus> st = Stat(opened.file.get(), "stat");
      ASSERT_TRUE(st.ok());
      EXPECT_EQ(st->kind, FileKind::kDirectory);
    } else {
      EXPECT_EQ(ReadOpened(opened.file), c.content);
    }
  }
}

// Creating by a plain name works. The two links that follow target missing files, one inside and
// one outside; both must give ENOENT and leave no file at either target.
TEST_F(BeneathTest, CreatesOnlyByItsOwnName) {
  Folder folder(root_);
  ASSERT_TRUE(folder.ok());
  Opened made = folder.Open("new.txt", kOpenWrite | kOpenCreate, nullptr, 0644);
  ASSERT_TRUE(made.file.valid()) << std::strerror(made.error);
  EXPECT_TRUE(fs::exists(root_ + "/new.txt"));

  // A link whose target is missing is not a way to create a file, inside
  // or out.
  Link("made-by-link.txt", "l");
  Link("../made-outside.txt", "out");
  EXPECT_EQ(folder.Open("l", kOpenWrite | kOpenCreate).error, ENOENT);
  EXPECT_EQ(folder.Open("out", kOpenWrite | kOpenCreate).error, ENOENT);
  EXPECT_FALSE(fs::exists(root_ + "/made-by-link.txt"));
  EXPECT_FALSE(fs::exists(parent_.Join("made-outside.txt")));
}

// The Folder is opened through an alias, and real_path must be the canonical path. The absolute
// link is written with root_ rather than the real path, and it still opens because it is judged by
// where it finally lands.
TEST_F(BeneathTest, FolderReachedThroughALink) {
  fs::create_symlink(root_, parent_.Join("alias"));
  Folder folder(parent_.Join("alias"));
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(folder.real_path(), fs::canonical(root_).string());
  Link(root_ + "/a.txt", "l");
  Opened opened = folder.Open("l", kOpenRead);
  ASSERT_TRUE(opened.file.valid()) << std::strerror(opened.error);
  EXPECT_EQ(ReadOpened(opened.file), "A");

  // A Folder that failed to open reports its constructor's errno from Open too.
  Folder missing(parent_.Join("nothing-here"));
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), ENOENT);
  EXPECT_EQ(missing.Open("a.txt", kOpenRead).error, ENOENT);
}

}  // namespace
}  // namespace tevra::os
