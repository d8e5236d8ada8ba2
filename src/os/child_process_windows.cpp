#ifdef _WIN32

#include <windows.h>
// windows.h first: io.h's descriptor calls need its types.
#include <io.h>

#include "os/child_process.h"
#include "os/pipe.h"
#include "os/win32_error.h"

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

}  // namespace

struct ChildProcess::Handle {
  HANDLE process = nullptr;
};

Result<std::unique_ptr<ChildProcess>> ChildProcess::Start(const std::string& program,
                                                          const std::vector<std::string>& args) {
  Result<PipeEnds> out = OpenPipe();
  if (!out.ok()) return out.status();
  // Only this copy of the writing end is inherited.
  HANDLE child_out = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(_get_osfhandle(out->write)),
                       GetCurrentProcess(), &child_out, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    Status error = LastErrorStatus("spawn " + program);
    ClosePipeEnd(out->read);
    ClosePipeEnd(out->write);
    return error;
  }
  ClosePipeEnd(out->write);

  std::wstring line;
  AppendQuoted(&line, Wide(program));
  for (const std::string& arg : args) {
    line += L' ';
    AppendQuoted(&line, Wide(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = child_out;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &startup, &info);
  Status error = started ? Status::OK() : LastErrorStatus("spawn " + program);
  CloseHandle(child_out);
  if (!started) {
    ClosePipeEnd(out->read);
    return error;
  }
  CloseHandle(info.hThread);
  auto handle = std::make_unique<Handle>();
  handle->process = info.hProcess;
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(handle), out->read));
}

void ChildProcess::Stop() {
  if (handle_->process != nullptr) {
    TerminateProcess(handle_->process, 1);
    WaitForSingleObject(handle_->process, INFINITE);
    CloseHandle(handle_->process);
    handle_->process = nullptr;
  }
  ClosePipeEnd(output_);
  output_ = -1;
}

ChildProcess::ChildProcess(std::unique_ptr<Handle> handle, int output)
    : handle_(std::move(handle)), output_(output) {}

ChildProcess::~ChildProcess() { Stop(); }

}  // namespace tevra::os

#endif  // _WIN32
