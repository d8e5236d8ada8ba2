// The starter project that `tevra init` writes: a page, a style sheet, a
// script and a guide for people and coding assistants.
#pragma once

#include <string_view>
#include <vector>

namespace tevra::cmd {

struct StarterFile {
  std::string_view name;  // file name in the project folder
  std::string_view text;  // the whole content
};

// The starter files in the order they are written: index.html, main.css,
// application.js, AGENTS.md.
const std::vector<StarterFile>& StarterFiles();

}  // namespace tevra::cmd
