#include "files/file_io.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>

#include "base/test_support.h"
#include "os/names.h"

namespace tevra::files {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

#ifndef _WIN32
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}
#endif

std::string Content(const std::string& path) {
  auto r = ReadWholeFile(path);
  return r.ok() ? *r : "<" + r.status().message() + ">";
}

TEST(FileIoTest, ReadWholeFileTellsMissingFromOtherFailures) {
  TempDir dir;
  dir.Write("a.txt", std::string("x\0y", 3));
  EXPECT_EQ(Content(dir.Join("a.txt")), std::string("x\0y", 3));

  auto missing = ReadWholeFile(dir.Join("nope"));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.status().IsNotFound());
  EXPECT_EQ(missing.status().message(),
            "open " + os::ShownPath(dir.Join("nope")) + ": no such file or directory");

  auto folder = ReadWholeFile(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_FALSE(folder.status().IsNotFound());
  EXPECT_EQ(folder.status().message(), "read " + os::ShownPath(dir.path()) + ": is a directory");
}

TEST(FileIoTest, ReadWholeFileFollowsALink) {
  TEVRA_SKIP_WITHOUT_SYMLINKS();
  TempDir dir;
  dir.Write("a.txt", "x");
  fs::create_symlink("a.txt", dir.Join("link"));
  EXPECT_EQ(Content(dir.Join("link")), "x");
}

// Sizes around the read steps: empty, small, a whole 1 MiB read, one past
// it, and several reads.
TEST(FileIoTest, AppendFileAddsEachFileWholeWithoutMovingAReservedString) {
  TempDir dir;
  std::string expected = "head";
  std::vector<std::string> paths;
  size_t sizes[] = {0, 1, 8192, size_t{1} << 20, (size_t{1} << 20) + 1, 3 * 1000 * 1000 + 7};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    std::string content(sizes[i], '\0');
    for (size_t j = 0; j < content.size(); ++j) content[j] = static_cast<char>('a' + (i + j) % 26);
    paths.push_back(dir.Join("f" + std::to_string(i)));
    dir.Write("f" + std::to_string(i), content);
    expected += content;
  }

  std::string reserved = "head";
  reserved.reserve(expected.size());  // exactly: the last read finds no room left
  const char* storage = reserved.data();
  std::string grown = "head";
  for (const auto& path : paths) {
    ASSERT_TRUE(AppendFile(path, &reserved).ok());
    ASSERT_TRUE(AppendFile(path, &grown).ok());
  }
  EXPECT_EQ(reserved, expected);
  EXPECT_EQ(grown, expected);
  EXPECT_EQ(reserved.data(), storage) << "the reserved string was reallocated";

  fs::create_directory(dir.Join("folder"));
  std::string out = "kept";
  Status s = AppendFile(dir.Join("folder"), &out);
  EXPECT_EQ(s.message(), "read " + os::ShownPath(dir.Join("folder")) + ": is a directory");
  s = AppendFile(dir.Join("missing"), &out);
  EXPECT_TRUE(s.IsNotFound());
  EXPECT_EQ(s.message(),
            "open " + os::ShownPath(dir.Join("missing")) + ": no such file or directory");
  EXPECT_EQ(out, "kept");
}

TEST(FileIoTest, WrappedNotFoundStaysNotFound) {
  TempDir dir;
  Status s = Status::Wrap("error loading", ReadWholeFile(dir.Join("x")).status());
  EXPECT_TRUE(s.IsNotFound());
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(Status::Wrap("w", Status::Error("e")).IsNotFound());
}

#ifndef _WIN32
TEST(FileIoTest, WriteTextFileTruncatesAndKeepsMode) {
  TempDir dir;
  std::string path = dir.Join("t");
  ASSERT_TRUE(WriteTextFile(path, "long content").ok());
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(WriteTextFile(path, "short").ok());
  EXPECT_EQ(Content(path), "short");
  EXPECT_EQ(ModeOf(path), 0640u);
  Status s = WriteTextFile(dir.path(), "x");
  EXPECT_EQ(s.message(), "open " + os::ShownPath(dir.path()) + ": is a directory");
}

TEST(FileIoTest, ReplaceFileModesAndLinks) {
  TempDir dir;
  std::string path = dir.Join("f");

  // New file: the requested mode, whatever the umask.
  ASSERT_TRUE(ReplaceFile(path, "one").ok());
  EXPECT_EQ(Content(path), "one");
  EXPECT_EQ(ModeOf(path), 0600u);

  // Existing regular file keeps its mode unless told otherwise.
  chmod(path.c_str(), 0644);
  ASSERT_TRUE(ReplaceFile(path, "two").ok());
  EXPECT_EQ(ModeOf(path), 0644u);
  ASSERT_TRUE(ReplaceFile(path, "three", {.new_file_mode = 0600, .keep_mode = false}).ok());
  EXPECT_EQ(ModeOf(path), 0600u);

  // A link is kept and its target replaced ...
  dir.Write("target", "old");
  chmod(dir.Join("target").c_str(), 0640);
  fs::create_symlink("target", dir.Join("link"));
  ASSERT_TRUE(ReplaceFile(dir.Join("link"), "new").ok());
  EXPECT_TRUE(fs::is_symlink(dir.Join("link")));
  EXPECT_EQ(Content(dir.Join("target")), "new");
  EXPECT_EQ(ModeOf(dir.Join("target")), 0640u);

  // ... or, when links are not followed, replaced itself by a private file,
  // leaving the target alone.
  ASSERT_TRUE(ReplaceFile(dir.Join("link"), "own", {.follow_link = false}).ok());
  EXPECT_FALSE(fs::is_symlink(dir.Join("link")));
  EXPECT_EQ(ModeOf(dir.Join("link")), 0600u);
  EXPECT_EQ(Content(dir.Join("target")), "new");

  // A folder is refused and nothing is left behind.
  fs::create_directory(dir.Join("d"));
  EXPECT_EQ(ReplaceFile(dir.Join("d"), "x").message(),
            "open " + os::ShownPath(dir.Join("d")) + ": is a directory");
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 4);  // f, target, link, d
}

// Runs `replace` as an unprivileged user (root ignores permission bits)
// and returns its error message, "" on success.
std::string UnprivilegedReplace(const std::string& path, const ReplaceOptions& options) {
  auto run = [&] { return ReplaceFile(path, "new", options).message(); };
  if (geteuid() != 0) return run();
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "<pipe>";
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    int rc = setgid(65534) == 0 && setuid(65534) == 0 ? 0 : 1;
    std::string message = rc == 0 ? run() : "<setuid>";
    (void)!write(pipe_fds[1], message.data(), message.size());
    _exit(rc);
  }
  close(pipe_fds[1]);
  std::string message;
  char buf[256];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) message.append(buf, n);
  close(pipe_fds[0]);
  waitpid(pid, nullptr, 0);
  return message;
}

TEST(FileIoTest, ReplaceFileRequireWriteAccessJudgesOnlyARegularFile) {
  TempDir dir;
  chmod(dir.path().c_str(), 0777);
  dir.Write("ro", "old");
  chmod(dir.Join("ro").c_str(), 0444);
  fs::create_symlink("ro", dir.Join("link"));
  ReplaceOptions checked{.follow_link = false, .require_write_access = true};

  // A read-only file is refused and left as it was ...
  EXPECT_EQ(UnprivilegedReplace(dir.Join("ro"), checked),
            "open " + os::ShownPath(dir.Join("ro")) + ": permission denied");
  EXPECT_EQ(Content(dir.Join("ro")), "old");
  // ... and replaced when the check is not asked for.
  ReplaceOptions unchecked{.follow_link = false};
  EXPECT_EQ(UnprivilegedReplace(dir.Join("ro"), unchecked), "");
  EXPECT_EQ(Content(dir.Join("ro")), "new");

  // A link to a read-only file is not judged by its target: the link itself
  // is replaced.
  chmod(dir.Join("ro").c_str(), 0444);
  EXPECT_EQ(UnprivilegedReplace(dir.Join("link"), checked), "");
  EXPECT_FALSE(fs::is_symlink(dir.Join("link")));
  EXPECT_EQ(Content(dir.Join("link")), "new");
}

#else
// Windows files have access lists, not mode bits, and no other user to run as.
TEST(FileIoTest, WriteTextFileTruncatesAndKeepsMode) { GTEST_SKIP() << "POSIX file modes"; }
TEST(FileIoTest, ReplaceFileModesAndLinks) { GTEST_SKIP() << "POSIX file modes"; }
TEST(FileIoTest, ReplaceFileRequireWriteAccessJudgesOnlyARegularFile) {
  GTEST_SKIP() << "POSIX file modes and setuid";
}
#endif

TEST(FileIoTest, ReplaceFileFailureLeavesOldFile) {
  TempDir dir;
  std::string sub = dir.Join("ro");
  fs::create_directory(sub);
  std::string path = sub + "/f";
  ASSERT_TRUE(ReplaceFile(path, "kept").ok());
  // A folder that cannot take the temporary file: the old content stays.
  // (Root ignores permission bits, so the folder is made to vanish instead.)
  fs::rename(sub, dir.Join("moved"));
  Status s = ReplaceFile(path, "lost");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(Content(dir.Join("moved/f")), "kept");
}

#ifndef _WIN32
TEST(FileIoTest, FileDescriptorClosesOnce) {
  TempDir dir;
  dir.Write("x", "1");
  int raw = open(dir.Join("x").c_str(), O_RDONLY);
  {
    FileDescriptor fd(raw);
    FileDescriptor moved = std::move(fd);
    EXPECT_FALSE(fd.valid());
    EXPECT_EQ(moved.get(), raw);
  }
  EXPECT_EQ(fcntl(raw, F_GETFD), -1);
}
#else
TEST(FileIoTest, FileDescriptorClosesOnce) { GTEST_SKIP() << "checks a POSIX descriptor"; }
#endif

}  // namespace
}  // namespace tevra::files
