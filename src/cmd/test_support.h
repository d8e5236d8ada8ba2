// Test helper: a command context with its own home and project folders,
// output into a string, input from a pipe and a client of its own.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/test_support.h"
#include "cmd/context.h"
#include "config/config.h"
#include "os/console.h"
#include "os/pipe.h"

namespace tevra::cmd::testing {

class ContextTest : public ::testing::Test {
 protected:
  ContextTest() { SetInput(""); }
  ~ContextTest() override { os::ClosePipeEnd(in_); }

  // What the command reads: `text`, then the end of input.
  void SetInput(const std::string& text) {
    os::ClosePipeEnd(in_);
    in_ = -1;
    Result<os::PipeEnds> pipe = os::OpenPipe();
    ASSERT_TRUE(pipe.ok()) << pipe.status().message();
    Status written = os::WriteToPipe(pipe->write, text);
    os::ClosePipeEnd(pipe->write);
    in_ = pipe->read;
    ASSERT_TRUE(written.ok()) << written.message();
  }
  // What is left unread of the input.
  std::string UnreadInput() {
    std::string rest;
    char buf[256];
    for (Result<size_t> n = 0; (n = os::ReadInput(in_, buf, sizeof buf)).ok() && *n > 0;) {
      rest.append(buf, *n);
    }
    return rest;
  }

  Context Ctx() {
    return Context{.in = in_,
                   .out = out_,
                   .out_is_terminal = false,
                   .work_dir = work_.path(),
                   .home_dir = home_.path(),
                   .environment_token = environment_token_,
                   .environment_api_url = "",
                   .client = client_};
  }

  std::string SettingsPath() const { return config::ConfigFilePath(home_.path()); }
  void WriteSettings(const std::string& text) { home_.Write(".tevra/config", text); }
  config::Config Settings() const {
    Result<config::Config> cfg = config::Load(SettingsPath());
    EXPECT_TRUE(cfg.ok()) << cfg.status().message();
    return cfg.ok() ? *cfg : config::Config{};
  }
  std::string Output() const { return out_.str(); }
  // A run that should succeed (exit_code 0) or end at once with exit_code.
  static void ExpectEndsWith(const Status& s, int exit_code) {
    if (exit_code == 0) {
      EXPECT_TRUE(s.ok()) << s.message();
    } else {
      EXPECT_TRUE(s.is_exit()) << s.message();
      EXPECT_EQ(s.exit_code(), exit_code);
    }
  }

  tevra::testing::TempDir home_, work_;
  std::ostringstream out_;
  std::string environment_token_;
  http::Client client_;
  int in_ = -1;
};

}  // namespace tevra::cmd::testing
