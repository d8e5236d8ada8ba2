/* A stand-in for the Windows file manager in the double-click test: built
 * as "explorer.exe", it starts the command line it was given (everything
 * after its own name) as its child, with its own standard streams, waits
 * for it and ends with the child's exit status. The child then sees a
 * parent whose program file name is "explorer.exe", as after a double
 * click. */
#include <windows.h>

static const wchar_t* SkipProgramName(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

int main(void) {
  const wchar_t* rest = SkipProgramName(GetCommandLineW());
  size_t len = wcslen(rest);
  wchar_t* command = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, (len + 1) * sizeof(wchar_t));
  if (command == NULL || len == 0) return 2;
  memcpy(command, rest, (len + 1) * sizeof(wchar_t));

  STARTUPINFOW startup;
  PROCESS_INFORMATION child;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  if (!CreateProcessW(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &child)) {
    return 3;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return (int)status;
}
