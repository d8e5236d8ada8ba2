// Times ScanDirectory on a folder and reports how much memory its result
// takes. Built by CMake (target bench_scan) and run by bench/cases/scan.
//
//   scan_bench DIR [RUNS]
//
// Prints one line: "files=<n> median_ms=<ms> bytes_per_file=<b>", where the
// memory figure is the growth of the process's peak resident set during the
// first scan, divided by the number of files returned.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "files/scanner.h"

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [RUNS]\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;

  // The MIME table is built on first use; keep that out of the figures.
  tevra::files::ContentTypeForPath("x.html");

  long rss_before = StatusKB("VmRSS");
  std::vector<double> ms;
  size_t files = 0;
  double bytes_per_file = 0;
  for (int i = 0; i < runs; ++i) {
    tevra::files::ScanResult result;
    auto start = std::chrono::steady_clock::now();
    tevra::Status s = tevra::files::ScanDirectory(dir, &result);
    auto end = std::chrono::steady_clock::now();
    if (!s.ok()) {
      std::fprintf(stderr, "scan failed: %s\n", s.message().c_str());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    if (i == 0) {
      files = result.files.size();
      long peak = StatusKB("VmHWM");
      if (files > 0) bytes_per_file = static_cast<double>(peak - rss_before) * 1024.0 / files;
    }
  }
  std::sort(ms.begin(), ms.end());
  std::printf("files=%zu median_ms=%.1f bytes_per_file=%.0f\n", files, ms[ms.size() / 2],
              bytes_per_file);
  return 0;
}
