/*
 * Finds the parent program's name in a snapshot of all processes. The first pass finds this
 * process and reads its parent's id, and the second finds that id's entry and converts its wide
 * name to UTF-8. The snapshot is closed on every path after it was opened.
 */
#ifdef _WIN32

#include <windows.h>
// windows.h first: tlhelp32.h needs its types.
#include <tlhelp32.h>

#include "os/process.h"

namespace tevra::os {
namespace {

// Two calls: the first measures, the second converts into a string of that size.
std::string Utf8(const wchar_t* wide) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  // The count includes the terminating zero, so 1 means an empty name and 0 a failed conversion.
  if (bytes <= 1) return "";
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
  text.pop_back();  // the terminating zero
  return text;
}

}  // namespace

std::string ParentProgramName() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return "";
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  bool found_self = false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    // A process id occurs once in the snapshot, so the first match is this process.
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      found_self = true;
      break;
    }
  }
  std::string name;
  if (found_self) {
    // The loop wrote into entry, so dwSize is set again before restarting from the first process.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
      if (entry.th32ProcessID == parent) {
        // The snapshot's name is the program file's name alone.
        name = Utf8(entry.szExeFile);
        break;
      }
    }
  }
  CloseHandle(snapshot);
  return name;
}

}  // namespace tevra::os

#endif  // _WIN32
