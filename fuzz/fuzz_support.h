// What the fuzz targets share: a property check that stops the run, a way to
// cut one input into several parts, and a scratch folder for targets that
// go through files.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Stops the run when a property of the code under test does not hold;
// libFuzzer then keeps the input that broke it.
#define FUZZ_CHECK(cond)                                                                \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

namespace tevra::fuzz {

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The parts of a multi-part input. Parts are separated by a line holding
// only "%%", so that the seed files stay readable.
inline std::vector<std::string_view> SplitParts(std::string_view input) {
  static constexpr std::string_view kSeparator = "\n%%\n";
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = input.find(kSeparator);
    parts.push_back(input.substr(0, at));
    if (at == std::string_view::npos) return parts;
    input.remove_prefix(at + kSeparator.size());
  }
}

// A folder for the whole run, in memory when /dev/shm exists so that file
// round trips stay fast; removed with its content when the run ends.
inline const std::string& ScratchDir() {
  struct Dir {
    std::string path;
    Dir() {
      for (const char* base : {"/dev/shm", "/tmp"}) {
        path = std::string(base) + "/tevra-fuzz-XXXXXX";
        if (mkdtemp(path.data())) return;
      }
      std::fprintf(stderr, "cannot create a scratch folder\n");
      std::abort();
    }
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Dir dir;
  return dir.path;
}

}  // namespace tevra::fuzz
