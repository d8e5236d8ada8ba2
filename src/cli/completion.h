// Shell completion: the scripts `completion <shell>` prints, and the answers
// the tool gives them through its hidden request command.
//
// A script calls `<program> __complete <words...> <word being completed>`
// (or `__completeNoDesc` for no descriptions). The answer is one candidate
// per line, "<candidate>\t<description>" or just the candidate, and a last
// line ":<directive>", the directive being a sum of the kCompletion* bits.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace tevra::cli {

inline constexpr char kCompleteRequest[] = "__complete";
inline constexpr char kCompleteRequestNoDesc[] = "__completeNoDesc";

inline constexpr int kCompletionError = 1;        // offer nothing
inline constexpr int kCompletionNoSpace = 2;      // no blank after the candidate
inline constexpr int kCompletionNoFiles = 4;      // no file names when nothing else fits
inline constexpr int kCompletionFilterDirs = 16;  // complete folder names only

// The answer for the words typed after the program name; words.back() is the
// word being completed ("" at a blank).
std::string CompletionAnswer(const Command& root, const std::vector<std::string>& words,
                             bool descriptions);

// The completion script of `shell` ("bash", "zsh", "fish", "powershell") for
// the program `program`; descriptions are asked for unless `descriptions` is
// false. Empty for an unknown shell.
std::string CompletionScript(const std::string& shell, const std::string& program,
                             bool descriptions);

}  // namespace tevra::cli
