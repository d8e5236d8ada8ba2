// The console on Windows.
#ifdef _WIN32

#include <windows.h>
// windows.h first: the C runtime's descriptor calls need its types.
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include "os/console.h"
#include "os/win32_error.h"

namespace tevra::os {
namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// Typed text converted to UTF-8 and not yet handed out, so that a reader
// that takes one byte at a time gets every byte of a character. One console
// input per process.
struct ConsoleInput {
  std::mutex mu;
  std::string pending;
  wchar_t high_surrogate = 0;  // the first half of a pair whose second is still to come
};

ConsoleInput& TheConsoleInput() {
  static ConsoleInput input;
  return input;
}

// Reads what the console has: one line in line mode, the keys pressed so far
// otherwise. False at the end of input.
Result<bool> FillFromConsole(HANDLE h, ConsoleInput& input) {
  wchar_t wide[256];
  DWORD got = 0;
  size_t start = 0;
  if (input.high_surrogate != 0) {
    wide[0] = input.high_surrogate;
    input.high_surrogate = 0;
    start = 1;
  }
  if (!ReadConsoleW(h, wide + start, static_cast<DWORD>(std::size(wide) - start), &got, nullptr)) {
    return LastErrorStatus("ReadConsoleW");
  }
  if (got == 0) return false;
  size_t count = start + got;
  if (wide[count - 1] >= 0xD800 && wide[count - 1] <= 0xDBFF) {
    input.high_surrogate = wide[--count];
    if (count == 0) return true;
  }
  int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(count), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(count), text.data(), bytes, nullptr,
                      nullptr);
  // Enter arrives as "\r\n" in line mode and as "\r" otherwise; Ctrl+Z
  // ends the input as the end of a file would.
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\x1A') {
      if (input.pending.empty()) return false;
      break;
    }
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      c = '\n';
    }
    input.pending += c;
  }
  return true;
}

// The length of the longest prefix of `text` that ends with a whole UTF-8
// character (or with bytes that start none).
size_t WholeCharacters(const std::string& text) {
  size_t end = text.size();
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    unsigned char c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (length > back) end = text.size() - back;
    break;
  }
  return end;
}

// Text for a console window, written as UTF-16 with WriteConsoleW, a line
// at a time (and at every flush), so that no character is split between two
// writes: the console shows a character split that way as two unknown ones.
class ConsoleOutput : public std::streambuf {
 public:
  explicit ConsoleOutput(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_ += traits_type::to_char_type(c);
    if (c == '\n') Write();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    if (std::memchr(s, '\n', static_cast<size_t>(n)) != nullptr) Write();
    return n;
  }
  int sync() override {
    Write();
    return 0;
  }

 private:
  void Write() {
    size_t whole = WholeCharacters(pending_);
    if (whole == 0) return;
    int units =
        MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(whole), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(whole), wide.data(), units);
    for (size_t done = 0; done < wide.size();) {
      DWORD written = 0;
      if (!WriteConsoleW(console_, wide.data() + done, static_cast<DWORD>(wide.size() - done),
                         &written, nullptr) ||
          written == 0) {
        break;
      }
      done += written;
    }
    pending_.erase(0, whole);
  }

  HANDLE console_;
  std::string pending_;
};

// The console and mode to put back if Ctrl+C ends the process while echo is
// off. Written before the handler is installed.
std::atomic<HANDLE> g_saved_console{INVALID_HANDLE_VALUE};
std::atomic<DWORD> g_saved_mode{0};

BOOL WINAPI RestoreModeOnCtrl(DWORD type) {
  SetConsoleMode(g_saved_console.load(), g_saved_mode.load());
  // Ctrl+C and Ctrl+Break end the process as Windows' own handler does, with
  // STATUS_CONTROL_C_EXIT: a failure. Left to the next handler, Wine's ends
  // it with status 0, as if the command had succeeded.
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) ExitProcess(STATUS_CONTROL_C_EXIT);
  // Closing the console or logging off: the system's handler ends the process.
  return FALSE;
}

}  // namespace

struct EchoOff::Saved {
  HANDLE console;
  DWORD mode;
};

void PrepareStandardStreams() {
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Output to a file or a pipe leaves as the bytes written. Never freed:
  // the streams flush into them as the process ends.
  if (HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE); IsConsole(out)) {
    std::cout.rdbuf(new ConsoleOutput(out));
  }
  if (HANDLE err = GetStdHandle(STD_ERROR_HANDLE); IsConsole(err)) {
    auto* console = new ConsoleOutput(err);
    std::cerr.rdbuf(console);
    std::clog.rdbuf(console);
  }
}

bool IsTerminal(int fd) { return IsConsole(HandleOf(fd)); }

Result<size_t> ReadInput(int fd, void* buf, size_t n) {
  if (n == 0) return size_t{0};
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return WindowsStatus("read", ERROR_INVALID_HANDLE);
  if (IsConsole(h)) {
    ConsoleInput& input = TheConsoleInput();
    std::lock_guard lock(input.mu);
    while (input.pending.empty()) {
      Result<bool> more = FillFromConsole(h, input);
      if (!more.ok()) return more.status();
      if (!*more) return size_t{0};
    }
    size_t take = n < input.pending.size() ? n : input.pending.size();
    std::memcpy(buf, input.pending.data(), take);
    input.pending.erase(0, take);
    return take;
  }
  DWORD want = n > 0x10000000 ? 0x10000000 : static_cast<DWORD>(n);
  DWORD got = 0;
  if (!ReadFile(h, buf, want, &got, nullptr)) {
    DWORD err = GetLastError();
    // The writing end of a pipe was closed: the end of input.
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return size_t{0};
    return WindowsStatus("ReadFile", err);
  }
  return static_cast<size_t>(got);
}

Result<std::unique_ptr<EchoOff>> EchoOff::Begin(int fd) {
  auto saved = std::make_unique<Saved>();
  saved->console = HandleOf(fd);
  if (!GetConsoleMode(saved->console, &saved->mode)) return LastErrorStatus("GetConsoleMode");
  g_saved_console = saved->console;
  g_saved_mode = saved->mode;
  SetConsoleCtrlHandler(RestoreModeOnCtrl, TRUE);
  std::unique_ptr<EchoOff> echo_off(new EchoOff(std::move(saved)));

  // Line input off as well: the reader handles Enter and backspace itself.
  // Ctrl+C stays a signal.
  DWORD mode = echo_off->saved_->mode;
  mode &= ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT);
  mode |= ENABLE_PROCESSED_INPUT;
  if (!SetConsoleMode(echo_off->saved_->console, mode)) return LastErrorStatus("SetConsoleMode");
  return echo_off;
}

EchoOff::EchoOff(std::unique_ptr<Saved> saved) : saved_(std::move(saved)) {}

EchoOff::~EchoOff() {
  SetConsoleMode(saved_->console, saved_->mode);
  SetConsoleCtrlHandler(RestoreModeOnCtrl, FALSE);
}

}  // namespace tevra::os

#endif  // _WIN32
