// Test helpers every subsystem's tests share. Header-only so that they can
// use them without linking anything more.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace tevra::testing {

// A temporary folder, removed with everything in it when the object goes
// out of scope.
class TempDir {
 public:
  TempDir() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    // A fresh name: create_directory fails on one that exists.
    std::random_device seed;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::string name = "tevra-test-" + std::to_string(seed()) + std::to_string(seed());
      std::filesystem::path dir = base / name;
      if (std::filesystem::create_directory(dir, ec) && !ec) path_ = dir.generic_string();
    }
  }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's absolute path; empty when it could not be made.
  const std::string& path() const { return path_; }
  // path() + "/" + rel.
  std::string Join(const std::string& rel) const { return path_ + "/" + rel; }
  // Writes `content` to `rel`, making the folders on the way.
  void Write(const std::string& rel, const std::string& content) const {
    std::filesystem::path file = Join(rel);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream(file, std::ios::binary) << content;
  }

 private:
  std::string path_;
};

// Sets the environment variable `name` to `value`. Windows keeps no empty
// variable: there "" removes it.
inline void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}
// Removes the environment variable `name`.
inline void UnsetEnvironment(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

// True where the tests can make symbolic links with std::filesystem. The
// Windows build cannot (its C++ library has no symbolic links, and Wine makes
// none), so a test built on links skips there with TEVRA_SKIP_WITHOUT_SYMLINKS.
inline bool CanMakeSymlinks() {
  static const bool can = [] {
    TempDir dir;
    std::error_code ec;
    std::filesystem::create_symlink("target", dir.Join("link"), ec);
    return !ec && std::filesystem::is_symlink(dir.Join("link"), ec);
  }();
  return can;
}

}  // namespace tevra::testing

#define TEVRA_SKIP_WITHOUT_SYMLINKS()                                                \
  do {                                                                               \
    if (!::tevra::testing::CanMakeSymlinks())                                        \
      GTEST_SKIP() << "this build cannot make symbolic links (Windows, under Wine)"; \
  } while (0)
