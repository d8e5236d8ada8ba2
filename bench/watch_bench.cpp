// Measures the live-reload watchers on a folder: the CPU that polling takes
// while nothing changes, and the time from a write to the burst's message
// with polling and with the system's notifications. Built by CMake (target
// bench_watch) and run by bench/cases/watch.
//
//   watch_bench DIR [SECONDS] [WRITES]
//
// Prints one line of key=value pairs: files, folders, interval_ms, polls,
// cpu_ms_per_poll, cpu_ms_per_1000_files, core_percent, and for each watcher
// (poll_, notify_) latency_median_ms and latency_max_ms over WRITES writes.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "web/file_watcher.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

constexpr milliseconds kInterval(500);
constexpr milliseconds kSettle(100);  // what serve uses

double CpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Latencies {
  double median = 0;
  double max = 0;
};

// Writes `writes` stylesheets one at a time and times each until the
// watcher's message; the pauses between writes vary so that writes land at
// every point of a poll interval.
Latencies TimeWrites(const std::string& dir, const std::vector<std::string>& targets,
                     milliseconds poll, int writes) {
  std::mutex mu;
  std::condition_variable cv;
  int messages = 0;
  Clock::time_point heard;
  auto watcher = tevra::web::FileWatcher::Start({.root = dir, .settle = kSettle, .poll = poll},
                                                [&](std::string_view) {
                                                  std::lock_guard lock(mu);
                                                  ++messages;
                                                  heard = Clock::now();
                                                  cv.notify_all();
                                                });
  if (!watcher.ok()) {
    std::fprintf(stderr, "watcher: %s\n", watcher.status().message().c_str());
    std::exit(1);
  }
  std::vector<double> ms;
  for (int i = 0; i < writes; ++i) {
    std::this_thread::sleep_for(milliseconds(200 + (i * 97) % 500));
    std::unique_lock lock(mu);
    int before = messages;
    lock.unlock();
    Clock::time_point wrote = Clock::now();
    std::ofstream(targets[i % targets.size()], std::ios::binary) << "a{width:" << i << "px}\n";
    lock.lock();
    if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return messages > before; })) {
      std::fprintf(stderr, "no message for write %d\n", i);
      std::exit(1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(heard - wrote).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [SECONDS] [WRITES]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
  const int writes = argc > 3 ? std::atoi(argv[3]) : 20;

  size_t files = 0, folders = 0;
  std::vector<std::string> targets;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_directory()) {
      ++folders;
    } else if (entry.is_regular_file()) {
      ++files;
      if (entry.path().extension() == ".css" && targets.size() < 50) {
        targets.push_back(entry.path().string());
      }
    }
  }
  if (targets.empty()) {
    std::fprintf(stderr, "no .css file in %s\n", dir.c_str());
    return 1;
  }

  // Idle cost of polling: the whole process's CPU time while only the
  // watcher's thread works, after the first walk.
  double core_percent = 0, per_poll = 0;
  long polls = 0;
  {
    auto watcher = tevra::web::FileWatcher::Start(
        {.root = dir, .settle = kSettle, .poll = kInterval}, [](std::string_view) {});
    if (!watcher.ok()) return 1;
    std::this_thread::sleep_for(milliseconds(250));
    double cpu_start = CpuMs();
    Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double cpu = CpuMs() - cpu_start;
    double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    polls = static_cast<long>(wall / kInterval.count());
    per_poll = cpu / static_cast<double>(polls);
    core_percent = 100.0 * cpu / wall;
  }

  Latencies poll = TimeWrites(dir, targets, kInterval, writes);
  Latencies notify = TimeWrites(dir, targets, milliseconds(0), writes);

  std::printf(
      "files=%zu folders=%zu interval_ms=%lld polls=%ld cpu_ms_per_poll=%.2f "
      "cpu_ms_per_1000_files=%.3f core_percent=%.2f poll_latency_median_ms=%.0f "
      "poll_latency_max_ms=%.0f notify_latency_median_ms=%.0f notify_latency_max_ms=%.0f\n",
      files, folders, static_cast<long long>(kInterval.count()), polls, per_poll,
      per_poll * 1000.0 / static_cast<double>(files), core_percent, poll.median, poll.max,
      notify.median, notify.max);
  return 0;
}
