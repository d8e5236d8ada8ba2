#ifdef _WIN32

#include <winsock2.h>

// winsock2.h first: windows.h would bring in the old winsock.h.
#include <windows.h>

// windows.h first: io.h's descriptor calls need its types.
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "os/child_process.h"
#include "os/pipe.h"
#include "os/win32_error.h"
#include "os/windows_text.h"

namespace tevra::os {
namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return L"";
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// One argument quoted as the C runtime's parser reads it back: backslashes
// are literal except before a quote, where they are doubled.
void AppendQuoted(std::wstring* line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
    *line += arg;
    return;
  }
  *line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line->append(backslashes, L'\\');
    backslashes = 0;
    *line += c;
  }
  line->append(backslashes * 2, L'\\');
  *line += L'"';
}

// Wine's kernel32 alone exports wine_get_unix_file_name: its address tells
// Wine from Windows. Null on Windows.
using UnixFileNameFn = char*(CDECL*)(const wchar_t*);
UnixFileNameFn WineUnixFileName() {
  FARPROC proc = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  // Through void*: the two function types have nothing in common.
  return reinterpret_cast<UnixFileNameFn>(reinterpret_cast<void*>(proc));
}

// A connected pair of blocking loopback TCP sockets. Under Wine a Unix
// program is started with Unix descriptors for the handles it is given, and
// Wine's pipes have none; its sockets are Unix sockets.
struct SocketPair {
  SOCKET ours = INVALID_SOCKET;
  SOCKET theirs = INVALID_SOCKET;
};

Result<SocketPair> OpenSocketPair(const std::string& what) {
  auto fail = [&](SOCKET a, SOCKET b, SOCKET c) {
    Status error = WindowsStatus(what, static_cast<unsigned long>(WSAGetLastError()));
    for (SOCKET s : {a, b, c}) {
      if (s != INVALID_SOCKET) closesocket(s);
    }
    return error;
  };
  // No overlapped flag: the child reads and writes them as plain files.
  SOCKET listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
  if (listener == INVALID_SOCKET) return fail(listener, INVALID_SOCKET, INVALID_SOCKET);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return fail(listener, INVALID_SOCKET, INVALID_SOCKET);
  }
  SocketPair pair;
  pair.ours = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
  if (pair.ours == INVALID_SOCKET ||
      connect(pair.ours, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return fail(listener, pair.ours, INVALID_SOCKET);
  }
  sockaddr_in ours{};
  length = sizeof ours;
  getsockname(pair.ours, reinterpret_cast<sockaddr*>(&ours), &length);
  // Only our own connection is taken, not one another program slipped in.
  for (;;) {
    sockaddr_in peer{};
    length = sizeof peer;
    pair.theirs = accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
    if (pair.theirs == INVALID_SOCKET) return fail(listener, pair.ours, INVALID_SOCKET);
    if (peer.sin_port == ours.sin_port && peer.sin_addr.s_addr == ours.sin_addr.s_addr) break;
    closesocket(pair.theirs);
  }
  closesocket(listener);
  SetHandleInformation(reinterpret_cast<HANDLE>(pair.ours), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(reinterpret_cast<HANDLE>(pair.theirs), HANDLE_FLAG_INHERIT,
                       HANDLE_FLAG_INHERIT);
  return pair;
}

// An inheritable copy of the descriptor `fd`'s handle.
Result<HANDLE> InheritableCopy(int fd, const std::string& what) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                       GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return LastErrorStatus(what);
  }
  return copy;
}

// Starts `program` with `args` on a command line the C runtime reads back as
// they are, its standard input and output `in` and `out`.
bool CreateChild(const std::string& program, const std::vector<std::string>& args, HANDLE in,
                 HANDLE out, PROCESS_INFORMATION* info) {
  std::wstring line;
  AppendQuoted(&line, Wide(program));
  for (const std::string& arg : args) {
    line += L' ';
    AppendQuoted(&line, Wide(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  return CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        info) != 0;
}

}  // namespace

struct ChildProcess::Handle {
  HANDLE process = nullptr;
  int input = -1;                  // the writing end of the child's input pipe
  SOCKET socket = INVALID_SOCKET;  // under Wine: our end; output_ holds a copy
  bool winsock = false;            // WSAStartup to be undone
};

Result<std::unique_ptr<ChildProcess>> ChildProcess::Start(const std::string& program,
                                                          const std::vector<std::string>& args) {
  const std::string what = "spawn " + program;
  auto handle = std::make_unique<Handle>();
  // Handles the child is given; closed here once it has its copies.
  HANDLE child_in = nullptr, child_out = nullptr;
  int output = -1;
  auto close_childs = [&] {
    if (child_in != nullptr && child_in == child_out) {
      closesocket(reinterpret_cast<SOCKET>(child_in));
      return;
    }
    if (child_in != nullptr) CloseHandle(child_in);
    if (child_out != nullptr) CloseHandle(child_out);
  };
  auto undo = [&](Status error) {
    close_childs();
    ClosePipeEnd(handle->input);
    ClosePipeEnd(output);
    if (handle->socket != INVALID_SOCKET) closesocket(handle->socket);
    if (handle->winsock) WSACleanup();
    return error;
  };

  if (WineUnixFileName() != nullptr) {
    WSADATA data;
    if (int err = WSAStartup(MAKEWORD(2, 2), &data); err != 0) {
      return WindowsStatus(what, static_cast<unsigned long>(err));
    }
    handle->winsock = true;
    Result<SocketPair> pair = OpenSocketPair(what);
    if (!pair.ok()) return undo(pair.status());
    handle->socket = pair->ours;
    child_in = child_out = reinterpret_cast<HANDLE>(pair->theirs);
    // The descriptor gets a copy of the handle: a socket closed as a
    // handle (as _close does) stays on Wine's list of open sockets, and
    // WSACleanup closes that handle again, whatever it names by then.
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(pair->ours),
                         GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      return undo(LastErrorStatus(what));
    }
    output = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_RDONLY | _O_BINARY);
    if (output < 0) {
      CloseHandle(copy);
      return undo(ErrnoStatus(what, errno));
    }
  } else {
    Result<PipeEnds> in = OpenPipe();
    if (!in.ok()) return undo(in.status());
    handle->input = in->write;
    Result<HANDLE> in_copy = InheritableCopy(in->read, what);
    ClosePipeEnd(in->read);
    if (!in_copy.ok()) return undo(in_copy.status());
    child_in = *in_copy;
    Result<PipeEnds> out = OpenPipe();
    if (!out.ok()) return undo(out.status());
    output = out->read;
    Result<HANDLE> out_copy = InheritableCopy(out->write, what);
    ClosePipeEnd(out->write);
    if (!out_copy.ok()) return undo(out_copy.status());
    child_out = *out_copy;
  }

  PROCESS_INFORMATION info{};
  if (!CreateChild(program, args, child_in, child_out, &info)) return undo(LastErrorStatus(what));
  close_childs();
  // Wine starts a Unix program with neither a process nor a thread handle.
  if (info.hThread != nullptr) CloseHandle(info.hThread);
  handle->process = info.hProcess;
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(handle), output));
}

void ChildProcess::Stop() {
  ClosePipeEnd(handle_->input);
  handle_->input = -1;
  if (handle_->socket != INVALID_SOCKET && output_ >= 0) {
    // The child's input ends here; its output, once it has ended.
    shutdown(handle_->socket, SD_SEND);
    if (handle_->process == nullptr) {
      char drain[512];
      while (recv(handle_->socket, drain, sizeof drain, 0) > 0) {
      }
    }
  }
  if (handle_->process != nullptr) {
    TerminateProcess(handle_->process, 1);
    WaitForSingleObject(handle_->process, INFINITE);
    CloseHandle(handle_->process);
    handle_->process = nullptr;
  }
  if (handle_->socket != INVALID_SOCKET) {
    closesocket(handle_->socket);
    handle_->socket = INVALID_SOCKET;
  }
  ClosePipeEnd(output_);
  output_ = -1;
  if (handle_->winsock) {
    WSACleanup();
    handle_->winsock = false;
  }
}

ChildProcess::ChildProcess(std::unique_ptr<Handle> handle, int output)
    : handle_(std::move(handle)), output_(output) {}

ChildProcess::~ChildProcess() { Stop(); }

std::string HostPath(const std::string& path) {
  UnixFileNameFn unix_file_name = WineUnixFileName();
  if (unix_file_name == nullptr) return path;
  char* unix_path = unix_file_name(WindowsPath(path).c_str());
  if (unix_path == nullptr) return path;
  std::string result = unix_path;
  HeapFree(GetProcessHeap(), 0, unix_path);
  return result;
}

}  // namespace tevra::os

#endif  // _WIN32
