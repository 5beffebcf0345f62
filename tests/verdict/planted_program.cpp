// A window program with a planted fault (planted.h), started as the test
// scripts and the tests start the real programs: BRINDLE_PLANTED is
//   (unset)        it says "ended" and ends
//   before-end     it writes through a null pointer first
//   after-end      it says "ended", then writes through a null pointer
//   hangs-at-end   it says "ended", then never ends
//
//   planted_program.exe --start <program> [arguments...]
// starts the program in its place and waits for it to end: the program's
// status is its own, and its faults come after the program ended. So a real
// program's window, closed as a test closes it, can leave a process that
// never ends (hangs-at-end), as a program that hangs on its way out does.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "planted.h"

namespace {

// What follows the first word of a command line and the blanks after it.
wchar_t* SkipWord(wchar_t* p) {
  bool quoted = false;
  for (; *p && (quoted || (*p != L' ' && *p != L'\t')); ++p)
    if (*p == L'"') quoted = !quoted;
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

// What follows "--start" on the command line, as Windows keeps it; nullptr
// when the line does not ask to start a program.
wchar_t* ProgramToStart() {
  wchar_t* rest = SkipWord(GetCommandLineW());  // this program's own name
  if (std::wcsncmp(rest, L"--start ", 8) != 0) return nullptr;
  rest = SkipWord(rest);
  return *rest ? rest : nullptr;
}

// The program started and waited for; its exit status, or 2 when it could
// not be started.
int Start(wchar_t* command) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "planted_program: cannot start %ls (error %lu)\n", command, GetLastError());
    return 2;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD status = 2;
  GetExitCodeProcess(pi.hProcess, &status);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return int(status);
}

}  // namespace

int main() {
  int status = 0;
  if (wchar_t* command = ProgramToStart()) status = Start(command);
  if (planted::Is("before-end")) planted::WriteThroughNull();
  std::printf("ended\n");
  std::fflush(stdout);
  if (planted::Is("after-end")) planted::WriteThroughNull();
  while (planted::Is("hangs-at-end")) Sleep(1000);
  return status;
}
