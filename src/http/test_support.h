// Test helper: runs tests/standin_testlib.py as a child process on an
// ephemeral port of 127.0.0.1 and reads back the requests it recorded.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/json_codec.h"
#include "base/test_support.h"
#include "os/child_process.h"
#include "os/console.h"

namespace tevra::http::testing {

inline std::string DecodeBase64(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  int bits = 0, acc = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) continue;
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

class StandIn {
 public:
  explicit StandIn(const json& routes) {
    routes_path_ = dir_.path() + "/routes.json";
    log_path_ = dir_.path() + "/requests.jsonl";
    std::ofstream(routes_path_) << routes.dump();
    // The source folder is the build machine's path already; the files made
    // here are named as the interpreter (under Wine a Linux program) reads them.
    std::string script = std::string(TEVRA_SOURCE_DIR) + "/tests/standin_testlib.py";
    // The system interpreter first: version-manager shims cost seconds.
    for (const char* python : {"/usr/bin/python3", "python3"}) {
      // It ends with its input, which Stop ends: a Unix program under Wine
      // can be told nothing else.
      auto child =
          os::ChildProcess::Start(python, {script, "--routes", os::HostPath(routes_path_), "--log",
                                           os::HostPath(log_path_), "--until-stdin-ends"});
      if (child.ok()) {
        child_ = std::move(*child);
        break;
      }
    }
    if (!child_) return;
    // The first line it prints is the port it listens on.
    std::string line;
    char c;
    for (Result<size_t> n = 0;
         (n = os::ReadInput(child_->output(), &c, 1)).ok() && *n == 1 && c != '\n';) {
      line += c;
    }
    port_ = std::atoi(line.c_str());
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string base() const { return origin() + "/api/v1"; }

  // Every request so far, oldest first: method, path, headers ([[name,
  // value], ...]), body (decoded), chunked.
  std::vector<json> Requests() const {
    std::vector<json> requests;
    std::ifstream log(log_path_);
    std::string line;
    while (std::getline(log, line)) {
      json r = json::parse(line);
      r["body"] = DecodeBase64(r["body"].get<std::string>());
      requests.push_back(std::move(r));
    }
    return requests;
  }

 private:
  tevra::testing::TempDir dir_;
  std::string routes_path_, log_path_;
  std::unique_ptr<os::ChildProcess> child_;
  int port_ = 0;
};

// The value of header `name` in a recorded request, "" when absent.
inline std::string HeaderOf(const json& request, const std::string& name) {
  for (const auto& h : request["headers"]) {
    std::string key = h[0].get<std::string>();
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      return h[1].get<std::string>();
    }
  }
  return "";
}

inline std::vector<std::string> HeaderNames(const json& request) {
  std::vector<std::string> names;
  for (const auto& h : request["headers"]) names.push_back(h[0].get<std::string>());
  return names;
}

}  // namespace tevra::http::testing
