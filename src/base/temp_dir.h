// A temporary folder for tests, removed with everything in it when the
// object goes out of scope. Header-only so that every subsystem's tests can
// use it without linking anything more.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace tevra::testing {

class TempDir {
 public:
  TempDir() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
#ifdef _WIN32
    // No mkdtemp: a random name, which create_directory makes only if it
    // is new.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "tevra-test-%08x", static_cast<unsigned>(random()));
      std::filesystem::path dir = base / name;
      if (std::filesystem::create_directory(dir, ec) && !ec) path_ = dir.string();
    }
#else
    std::string pattern = (base / "tevra-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : "";
#endif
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

}  // namespace tevra::testing
