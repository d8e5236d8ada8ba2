/*
 * Tests the guarded reads and writes of project files: ReadProjectFile, ReadRegularFile,
 * WriteProjectFile, the Reason text of a refusal and NotReadingWarning. Each test builds a small
 * tree with links, FIFOs, sockets or folders under a temporary parent that holds a secret .env one
 * level above the project. It then checks four things: whether a read or write is refused, which
 * refusal it is, whether the path counts as absent, and the exact error message. A refusal
 * (kLinksOutside, kNotRegular, kTooLarge) differs from a plain error such as a folder, which fails
 * without counting as refused.
 */
#include "files/guarded_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/test_support.h"
#include "os/names.h"

namespace tevra::files {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// A project folder inside a parent that holds a secret the project must not
// reach: <parent>/.env and <parent>/project/.
class GuardedFileTest : public ::testing::Test {
 protected:
  // The parent's .env is the target that outside links aim at, and project/config/dev.env is the
  // target that inside links aim at.
  void SetUp() override {
    parent_.Write(".env", "OUTER_TOKEN=secret\n");
    parent_.Write("project/config/dev.env", "INNER=1\n");
    dir_ = parent_.Join("project");
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  TempDir parent_;
  std::string dir_;
};

TEST_F(GuardedFileTest, ReadProjectFileTable) {
  TEVRA_SKIP_WITHOUT_SYMLINKS();
  constexpr size_t kCap = 16;
  struct Case {
    const char* label;
    // Builds the entry "f" in the project folder; the parent is passed for cases that need an
    // absolute path outside.
    void (*make)(const std::string& dir, const std::string& parent);
    const char* content;  // when read
    Refusal refusal;
    const char* error;  // the error's message after "<path>"; "" when read
  } cases[] = {
      {"regular file",
       [](const std::string& dir, const std::string&) { std::ofstream(dir + "/f") << "A=1"; },
       "A=1", Refusal::kNone, ""},
      {"exactly the cap",
       [](const std::string& dir, const std::string&) {
         // Exactly kCap bytes is still read, so the cap is inclusive.
         std::ofstream(dir + "/f") << std::string(16, 'x');
       },
       "xxxxxxxxxxxxxxxx", Refusal::kNone, ""},
      {"relative link inside",
       [](const std::string& dir, const std::string&) {
         fs::create_symlink("config/dev.env", dir + "/f");
       },
       "INNER=1\n", Refusal::kNone, ""},
      {"absolute link inside",
       [](const std::string& dir, const std::string&) {
         fs::create_symlink(dir + "/config/dev.env", dir + "/f");
       },
       "INNER=1\n", Refusal::kNone, ""},
      {"link to a link inside",
       [](const std::string& dir, const std::string&) {
         fs::create_symlink("config/dev.env", dir + "/mid");
         fs::create_symlink("mid", dir + "/f");
       },
       "INNER=1\n", Refusal::kNone, ""},
      {"relative link outside",
       [](const std::string& dir, const std::string&) {
         fs::create_symlink("../.env", dir + "/f");
       },
       "", Refusal::kLinksOutside, ": it links outside the folder"},
      {"absolute link outside",
       [](const std::string& dir, const std::string& parent) {
         fs::create_symlink(parent + "/.env", dir + "/f");
       },
       "", Refusal::kLinksOutside, ": it links outside the folder"},
      {"link inside that goes on outside",
       [](const std::string& dir, const std::string&) {
         // The first hop stays inside the project, but the link it reaches climbs two levels to
         // the parent's .env, so the whole chain must be followed before judging.
         fs::create_symlink("../../.env", dir + "/config/out");
         fs::create_symlink("config/out", dir + "/f");
       },
       "", Refusal::kLinksOutside, ": it links outside the folder"},
      {"link to /dev/zero",
       [](const std::string& dir, const std::string&) {
         // A device outside the folder is refused for where it points, before its file type is
         // considered.
         fs::create_symlink("/dev/zero", dir + "/f");
       },
       "", Refusal::kLinksOutside, ": it links outside the folder"},
#ifndef _WIN32
      {"FIFO",
       [](const std::string& dir, const std::string&) { mkfifo((dir + "/f").c_str(), 0644); }, "",
       Refusal::kNotRegular, ": not a regular file"},
      {"socket",
       [](const std::string& dir, const std::string&) {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::string path = dir + "/f";
         // The address was zeroed, so copying at most sun_path minus one byte leaves a terminating
         // NUL.
         path.copy(addr.sun_path, sizeof addr.sun_path - 1);
         bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
         close(fd);
       },
       "", Refusal::kNotRegular, ": not a regular file"},
#endif
      {"one byte over the cap",
       [](const std::string& dir, const std::string&) {
         // One byte over the cap gives kTooLarge, and the message names the cap: 17 bytes against
         // 16.
         std::ofstream(dir + "/f") << std::string(17, 'x');
       },
       "", Refusal::kTooLarge, ": larger than 16 bytes"},
      {"folder",
       [](const std::string& dir, const std::string&) { fs::create_directory(dir + "/f"); }, "",
       Refusal::kNone, ": is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears what earlier cases left behind. remove_all deletes the links themselves, not their
    // targets, so config/dev.env survives every case.
    fs::remove_all(Path("f"));
    fs::remove_all(Path("mid"));
    fs::remove_all(Path("config/out"));
    c.make(dir_, parent_.path());
    GuardedRead read = ReadProjectFile(dir_, "f", kCap);
    EXPECT_EQ(read.refusal, c.refusal);
    // refused() is true exactly when refusal is not kNone.
    EXPECT_EQ(read.refused(), c.refusal != Refusal::kNone);
    // No case here counts as absent, not even the folder, which is an error but not a refusal.
    EXPECT_FALSE(read.absent());
    // An empty expected error marks a case that must read successfully.
    if (*c.error == '\0') {
      ASSERT_TRUE(read.ok()) << read.error.message();
      EXPECT_EQ(read.content, c.content);
      EXPECT_EQ(read.Reason(), "");
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.content, "");
      EXPECT_EQ(read.error.message(), "read " + os::ShownPath(Path("f")) + c.error);
      if (read.refused()) {
        // Reason() carries the refusal text without the ": " that the full message puts before it.
        EXPECT_EQ(": " + read.Reason(), c.error);
      }
    }
  }
}

TEST_F(GuardedFileTest, MissingFilesAndFoldersAreAbsent) {
  // A missing file fails at open, is absent, and is not a refusal.
  GuardedRead missing = ReadProjectFile(dir_, ".env", 100);
  EXPECT_TRUE(missing.absent());
  EXPECT_FALSE(missing.refused());
  EXPECT_EQ(missing.error.message(),
            "open " + os::ShownPath(dir_ + "/.env") + ": no such file or directory");

  // A missing project folder also counts as absent, not as an error.
  EXPECT_TRUE(ReadProjectFile(dir_ + "/no-such-folder", ".env", 100).absent());
}

TEST_F(GuardedFileTest, DanglingLinkIsAbsent) {
  TEVRA_SKIP_WITHOUT_SYMLINKS();
  // A link to nothing counts as a missing file, not as a link outside.
  fs::create_symlink("nowhere", Path(".env"));
  EXPECT_TRUE(ReadProjectFile(dir_, ".env", 100).absent());
}

TEST_F(GuardedFileTest, FolderReachedThroughALinkAndTheWorkingFolder) {
  TEVRA_SKIP_WITHOUT_SYMLINKS();
  parent_.Write("project/.env", "A=1\n");
  // The project folder is reached through a link, and its own file still counts as inside.
  fs::create_directory_symlink(dir_, parent_.Join("alias"));
  GuardedRead read = ReadProjectFile(parent_.Join("alias"), ".env", 100);
  ASSERT_TRUE(read.ok()) << read.error.message();
  EXPECT_EQ(read.content, "A=1\n");

  // "." is the working folder and keeps the bare name in messages.
  fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  // The 2-byte cap is below the 4 bytes of "A=1\n", which forces a refusal whose message shows the
  // path.
  GuardedRead here = ReadProjectFile(".", ".env", 2);
  // Restores the working folder before checking, so that a failed expectation cannot leave the
  // process inside dir_.
  fs::current_path(cwd);
  EXPECT_EQ(here.error.message(), "read .env: larger than 2 bytes");
}

TEST_F(GuardedFileTest, ReasonsNameTheCapInTheLargestWholeUnit) {
  GuardedRead read;
  read.refusal = Refusal::kTooLarge;
  // 1536 bytes is one and a half KiB, not a whole number of KiB, so it stays in bytes.
  for (auto [cap, text] : {std::pair<size_t, const char*>{kMaxLinkFileSize, "larger than 4 KiB"},
                           {kMaxEnvFileSize, "larger than 1 MiB"},
                           {size_t{1536}, "larger than 1536 bytes"}}) {
    read.max_size = cap;
    EXPECT_EQ(read.Reason(), text);
  }
  // The warning is indented two spaces and puts the name and the reason after "Not reading".
  EXPECT_EQ(NotReadingWarning(".env", "not a regular file"),
            "  Warning: Not reading .env: not a regular file");
}

TEST_F(GuardedFileTest, ReadRegularFileFollowsLinksButReadsOnlyRegularFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "links, FIFOs and /dev/zero are POSIX things";
#else
  // A link anywhere is fine: the settings file may be kept elsewhere.
  fs::create_symlink(parent_.Join(".env"), Path("settings"));
  GuardedRead linked = ReadRegularFile(Path("settings"), 100);
  ASSERT_TRUE(linked.ok());
  EXPECT_EQ(linked.content, "OUTER_TOKEN=secret\n");
  // With no_follow, the same link is not read.
  EXPECT_FALSE(ReadRegularFile(Path("settings"), 100, {.no_follow = true}).ok());

  GuardedRead zero = ReadRegularFile("/dev/zero", 100);
  EXPECT_EQ(zero.refusal, Refusal::kNotRegular);
  EXPECT_EQ(zero.error.message(), "read /dev/zero: not a regular file");

  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  EXPECT_EQ(ReadRegularFile(Path("fifo"), 100).refusal, Refusal::kNotRegular);

  // The 19-byte secret file against a 4-byte cap gives kTooLarge.
  GuardedRead big = ReadRegularFile(parent_.Join(".env"), 4);
  EXPECT_EQ(big.refusal, Refusal::kTooLarge);
  EXPECT_EQ(big.error.message(),
            "read " + os::ShownPath(parent_.Join(".env")) + ": larger than 4 bytes");

  GuardedRead folder = ReadRegularFile(dir_, 100);
  // A folder is an error but not a refusal.
  EXPECT_FALSE(folder.refused());
  EXPECT_EQ(folder.error.message(), "read " + os::ShownPath(dir_) + ": is a directory");
  EXPECT_TRUE(ReadRegularFile(Path("missing"), 100).absent());
#endif
}

// Reads every byte of a file in binary; only the POSIX branches below use it.
[[maybe_unused]] std::string BytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(GuardedFileTest, WriteProjectFileWritesOnlyRegularFilesInside) {
#ifdef _WIN32
  GTEST_SKIP() << "file modes, links and FIFOs are POSIX things";
#else
  // New file: 0644 less the umask; an existing one is cut and keeps its mode.
  mode_t old_mask = umask(022);
  // With umask 022, the default 0644 stays 0644, which makes the mode checked below predictable.
  ASSERT_TRUE(WriteProjectFile(dir_, ".tevra", "a long name").ok());
  umask(old_mask);
  struct stat st {};
  stat(Path(".tevra").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // Sets a mode different from the default, then rewrites "a long name" (11 bytes) as "blog". This
  // shows that the old file is truncated and keeps 0600.
  chmod(Path(".tevra").c_str(), 0600);
  ASSERT_TRUE(WriteProjectFile(dir_, ".tevra", "blog").ok());
  EXPECT_EQ(BytesOf(Path(".tevra")), "blog");
  stat(Path(".tevra").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A link inside is written through.
  fs::remove(Path(".tevra"));
  fs::create_symlink("config/dev.env", Path(".tevra"));
  ASSERT_TRUE(WriteProjectFile(dir_, ".tevra", "inner").ok());
  EXPECT_EQ(BytesOf(Path("config/dev.env")), "inner");

  // A link outside is not, nor a FIFO (which would otherwise wait for a
  // reader), nor a folder.
  fs::remove(Path(".tevra"));
  fs::create_symlink("../.env", Path(".tevra"));
  EXPECT_EQ(WriteProjectFile(dir_, ".tevra", "x").message(),
            "open " + os::ShownPath(Path(".tevra")) + ": it links outside the folder");
  // The refused write left the outside secret untouched.
  EXPECT_EQ(BytesOf(parent_.Join(".env")), "OUTER_TOKEN=secret\n");

  fs::remove(Path(".tevra"));
  ASSERT_EQ(mkfifo(Path(".tevra").c_str(), 0644), 0);
  EXPECT_EQ(WriteProjectFile(dir_, ".tevra", "x").message(),
            "open " + os::ShownPath(Path(".tevra")) + ": not a regular file");
  // With a reader present the FIFO opens, and is still refused.
  int reader = open(Path(".tevra").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(WriteProjectFile(dir_, ".tevra", "x").message(),
            "open " + os::ShownPath(Path(".tevra")) + ": not a regular file");
  char byte;
  // Nothing was written into the FIFO, so the read gets end of file or an error, never a byte.
  EXPECT_LE(read(reader, &byte, 1), 0);
  close(reader);

  fs::remove(Path(".tevra"));
  fs::create_directory(Path(".tevra"));
  EXPECT_EQ(WriteProjectFile(dir_, ".tevra", "x").message(),
            "open " + os::ShownPath(Path(".tevra")) + ": is a directory");
#endif
}

}  // namespace
}  // namespace tevra::files
