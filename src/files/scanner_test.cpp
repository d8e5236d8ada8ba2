/*
 * Tests ScanDirectory on real folder trees under a temporary root: which files it picks by name
 * and extension, the byte order of its list, the paths and content types it fills in, and how it
 * treats symlinks, ignore rules, missing roots and unreadable folders. Fixture helpers create
 * files under root_, take permissions away with Lock (restored in TearDown), and reduce a
 * ScanResult to its relative paths. Permission tests scan in a forked child that gives up root,
 * then rebuild its answer from the text it writes to a pipe.
 */
#include "files/scanner.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base/test_support.h"
#include "files/file_io.h"

namespace tevra::files {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A real folder tree made by each test, readable by every user so that a
// scan can also run under an unprivileged user.
class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    // The unprivileged child of ScanAsUnprivilegedUser must be able to enter root_ itself, or
    // every such scan would look like an unreadable root.
    chmod(root_.c_str(), 0755);
  }
  void TearDown() override {
    // Give back any permission a test took away so the tree can be removed.
    for (const std::string& d : locked_) chmod(d.c_str(), 0755);
  }
  void Touch(const std::string& rel) {
    fs::path p = fs::path(root_) / rel;
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before any scan.
    std::ofstream(p) << "x";
  }
  void Mkdir(const std::string& rel) { fs::create_directories(fs::path(root_) / rel); }
  // The path is recorded before chmod so TearDown restores it even if the assertion below ends the
  // test.
  void Lock(const std::string& rel) {
    std::string p = root_ + "/" + rel;
    locked_.push_back(p);
    ASSERT_EQ(chmod(p.c_str(), 0), 0);
  }
  std::vector<std::string> Relative(const ScanResult& r) {
    std::vector<std::string> out;
    for (const FileInfo& f : r.files) out.push_back(f.RelativePath);
    return out;
  }
  // EXPECT rather than ASSERT: a failed status is reported, but the result still comes back for
  // the test's own checks.
  ScanResult Scan(const std::string& dir) {
    ScanResult r;
    Status s = ScanDirectory(dir, &r);
    EXPECT_TRUE(s.ok()) << s.message();
    return r;
  }

  tevra::testing::TempDir dir_;
  const std::string root_ = dir_.path();
  std::vector<std::string> locked_;
};

TEST_F(ScannerTest, EmptyOrUninterestingFolderGivesEmptyList) {
  ScanResult r = Scan(root_);
  EXPECT_THAT(r.files, IsEmpty());
  EXPECT_FALSE(r.incomplete);
  Touch("README.md");
  Touch("notes.txt");
  Touch("Makefile");
  r = Scan(root_);
  EXPECT_THAT(r.files, IsEmpty());
  EXPECT_FALSE(r.incomplete);
}

// A missing root is not an error: Scan expects an ok status, and the result is only flagged
// incomplete.
TEST_F(ScannerTest, MissingRootGivesEmptyIncompleteResult) {
  ScanResult r = Scan(root_ + "/does-not-exist");
  EXPECT_THAT(r.files, IsEmpty());
  EXPECT_TRUE(r.incomplete);
}

// Extensions match in any case (Index.HTML, font.WOFF2). Secret names (.env, .ENV, .tevra,
// .tevra_dev_storage.json) are left out at any depth, as are page., data.json.bak and AGENTS.md,
// while .git and node_modules are still entered.
TEST_F(ScannerTest, SelectsByNameAndExtensionInByteOrder) {
  for (const char* f : {"a.html",
                        "B.html",
                        "Index.HTML",
                        "page.",
                        ".json",
                        ".env",
                        ".ENV",
                        ".tevra",
                        ".tevra_dev_storage.json",
                        "dev_storage.json",
                        ".env.json",
                        "style.CSS",
                        "app.js",
                        "module.mjs",
                        "font.WOFF2",
                        "x.eot",
                        "fav.ico",
                        "logo.svg",
                        "p.png",
                        "j.jpg",
                        "k.jpeg",
                        "g.gif",
                        "f.woff",
                        "t.ttf",
                        "o.htm",
                        "data.json.bak",
                        "AGENTS.md",
                        "css/site.css",
                        "css/.env",
                        ".git/config.json",
                        "node_modules/pkg/index.js",
                        "Zdir/z.js",
                        "a.html.d/inner.html",
                        "sub/.tevra"}) {
    Touch(f);
  }
  ScanResult r = Scan(root_);
  EXPECT_FALSE(r.incomplete);
  // Order is by bytes over the whole relative path. '.' sorts before upper case and upper case
  // before lower case, so .env.json comes first and Zdir/z.js precedes a.html. a.html precedes
  // a.html.d/inner.html as its prefix.
  EXPECT_THAT(
      Relative(r),
      ElementsAre(".env.json", ".git/config.json", ".json", "B.html", "Index.HTML", "Zdir/z.js",
                  "a.html", "a.html.d/inner.html", "app.js", "css/site.css", "dev_storage.json",
                  "f.woff", "fav.ico", "font.WOFF2", "g.gif", "j.jpg", "k.jpeg", "logo.svg",
                  "node_modules/pkg/index.js", "o.htm", "p.png", "style.CSS", "t.ttf", "x.eot"));
  // Types that no system MIME table can change, by the lower-cased extension.
  const std::map<std::string, std::string> want_types = {
      {"Index.HTML", "text/html; charset=utf-8"},
      {"style.CSS", "text/css; charset=utf-8"},
      {"Zdir/z.js", "application/javascript"},
      {"app.js", "application/javascript"},
      {"font.WOFF2", "font/woff2"},
      {"f.woff", "font/woff"},
      {"t.ttf", "font/ttf"},
      {"x.eot", "application/vnd.ms-fontobject"},
      {"fav.ico", "image/x-icon"},
      {"logo.svg", "image/svg+xml"},
  };
  for (const FileInfo& f : r.files) {
    // Each Path must be root_ joined to RelativePath; content types are checked only for the names
    // in the map.
    EXPECT_EQ(f.Path, root_ + "/" + f.RelativePath);
    auto want = want_types.find(f.RelativePath);
    if (want != want_types.end()) {
      EXPECT_EQ(f.ContentType, want->second) << f.RelativePath;
    }
  }
}

TEST_F(ScannerTest, RelativeRootIsMadeAbsoluteAndCleaned) {
  Touch("site/css/site.css");
  std::string cwd = fs::current_path();
  fs::current_path(root_);
  // The root is given relative to the working directory, with a detour through "..". Path must
  // come out absolute, and RelativePath is taken from the cleaned site folder.
  ScanResult r = Scan("./site/../site/");
  fs::current_path(cwd);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].Path, root_ + "/site/css/site.css");
  EXPECT_EQ(r.files[0].RelativePath, "css/site.css");
}

TEST_F(ScannerTest, SymlinksAreJudgedByNameAndNeverFollowed) {
  Touch("real/inside.html");
  Touch("target.txt");
  fs::create_directory_symlink(root_ + "/real", root_ + "/linkdir");
  fs::create_directory_symlink(root_ + "/real", root_ + "/linkdir.js");
  fs::create_symlink(root_ + "/target.txt", root_ + "/link.css");
  fs::create_symlink(root_ + "/nowhere", root_ + "/dangling.png");
  fs::create_symlink(root_ + "/real/inside.html", root_ + "/to-html.txt");
  ScanResult r = Scan(root_);
  EXPECT_FALSE(r.incomplete);
  // Only the link's own name counts: linkdir.js, link.css and dangling.png are listed, linkdir and
  // to-html.txt are not, and nothing under linkdir appears.
  EXPECT_THAT(Relative(r),
              ElementsAre("dangling.png", "link.css", "linkdir.js", "real/inside.html"));
  // files[2] is linkdir.js; its type comes from its name, not from the folder it points to.
  EXPECT_EQ(r.files[2].ContentType, "application/javascript");
}

TEST_F(ScannerTest, LinksLeadingOutsideOrToSecretsAreSetAside) {
  Touch("outside.css");
  Touch("site/.env");
  Touch("site/real/a.css");
  Touch("site/.tevra_dev_storage.json.tmp");
  const std::string site = root_ + "/site";
  fs::create_symlink("../outside.css", site + "/out.css");
  fs::create_symlink(root_ + "/outside.css", site + "/abs.css");
  fs::create_directories(site + "/sub");
  fs::create_symlink("../../outside.css", site + "/sub/up.css");
  fs::create_symlink(".env", site + "/env.json");
  fs::create_symlink(".tevra_dev_storage.json.tmp", site + "/data.json");
  fs::create_symlink("real/a.css", site + "/inside.css");
  fs::create_symlink("inside.css", site + "/chain.css");
  fs::create_symlink("nowhere.css", site + "/dangling.css");
  fs::create_symlink("loop.css", site + "/loop.css");
  fs::create_directory_symlink("site", root_ + "/sitelink");

  // Scanning through the linked root must give the same lists; streaming dir into each assertion
  // tells which root failed.
  for (const std::string& dir : {site, root_ + "/sitelink"}) {
    ScanResult r = Scan(dir);
    // A link to a link, a dangling link and a self-loop all stay among the files.
    EXPECT_THAT(Relative(r),
                ElementsAre("chain.css", "dangling.css", "inside.css", "loop.css", "real/a.css"))
        << dir;
    std::vector<std::string> unsafe;
    for (const UnsafeLink& link : r.unsafe_links) {
      unsafe.push_back(link.RelativePath + ": " + link.reason);
    }
    // Unsafe links are listed by relative path. A link to a secret names its target; one leaving
    // the folder, by a relative or an absolute path, says so.
    EXPECT_THAT(unsafe,
                ElementsAre("abs.css: it links outside the folder",
                            "data.json: it links to .tevra_dev_storage.json.tmp",
                            "env.json: it links to .env", "out.css: it links outside the folder",
                            "sub/up.css: it links outside the folder"))
        << dir;
  }
}

TEST_F(ScannerTest, IgnoreRulesLeaveOutButNeverBringBack) {
  Touch("index.html");
  Touch("drafts/a.html");
  Touch("drafts/b.css");
  Touch(".tevra_dev_storage.json");
  Touch("notes.md");
  // drafts/ leaves out the whole folder. No ! rule brings back a file below it, nor one the
  // scanner never picks (.tevra_dev_storage.json, notes.md).
  IgnoreRules rules =
      IgnoreRules::Parse("drafts/\n!drafts/b.css\n!.tevra_dev_storage.json\n!notes.md\n");
  ScanResult r;
  ASSERT_TRUE(ScanDirectory(root_, &r, &rules).ok());
  EXPECT_THAT(Relative(r), ElementsAre("index.html"));
  EXPECT_FALSE(r.incomplete);
}

// Root ignores permission bits, so the scan runs in a child process that
// has given up root for the unprivileged "nobody" user (65534).
ScanResult ScanAsUnprivilegedUser(const std::string& dir) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // Groups and group id change before setuid, which takes away the right to change them. A child
    // that is not root already scans unprivileged.
    if (geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    }
    ScanResult r;
    ScanDirectory(dir, &r);
    std::string out = r.incomplete ? "incomplete\n" : "complete\n";
    for (const FileInfo& f : r.files) out += f.RelativePath + "\n";
    // The whole answer must go out in one write; a short write exits with status 3, which the
    // parent's status check catches.
    if (write(fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  // Reading before waitpid keeps a child whose answer fills the pipe from blocking forever.
  Result<std::string> read = ReadAll(fds[0], "the child's answer");
  close(fds[0]);
  std::string text = read.ok() ? *read : "";
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  ScanResult r;
  // The answer is a first line, complete or incomplete, then one relative path per line. For
  // "complete\na.html\n", pos is 8, end is 15, and substr(9, 6) gives a.html.
  size_t pos = text.find('\n');
  // No newline means the child wrote nothing usable. The result is then empty and not incomplete,
  // which the callers' incomplete checks reject.
  if (pos == std::string::npos) return r;
  r.incomplete = text.substr(0, pos) == "incomplete";
  while (pos + 1 < text.size()) {
    size_t end = text.find('\n', pos + 1);
    r.files.push_back(FileInfo{"", text.substr(pos + 1, end - pos - 1), ""});
    pos = end;
  }
  return r;
}

TEST_F(ScannerTest, UnreadableFolderIsSkippedAndReported) {
  Touch("a.html");
  Touch("locked/secret.html");
  Touch("z/ok.css");
  Lock("locked");
  // Root would read the mode-0 folder anyway, so this scan runs unprivileged; the folders on both
  // sides of the locked one are still scanned.
  ScanResult r = ScanAsUnprivilegedUser(root_);
  EXPECT_THAT(Relative(r), ElementsAre("a.html", "z/ok.css"));
  EXPECT_TRUE(r.incomplete);

  // An unreadable root gives an empty list, not an error.
  r = ScanAsUnprivilegedUser(root_ + "/locked");
  EXPECT_THAT(r.files, IsEmpty());
  EXPECT_TRUE(r.incomplete);
}

}  // namespace
}  // namespace tevra::files
