// A test program with a planted fault (planted.h): BRINDLE_PLANTED is
//   (unset)        every test passes
//   fails          a test fails
//   in-test        a test writes through a null pointer, before the summary
//   after-summary  the summary says every test passed, then the program
//                  writes through a null pointer on its way out
//   exit, _exit    a test ends the process with exit(0) or _exit(0), before
//                  the summary
//   exits-early    (Windows) a test ends the process with ExitProcess(0)
//   hangs          a test never ends
//   program-crash  (Windows) a test starts a window program that crashes,
//                  and passes
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "planted.h"

namespace {

TEST(Planted, First) { EXPECT_EQ(2, 1 + 1); }

TEST(Planted, Fault) {
  if (planted::Is("fails")) ADD_FAILURE() << "the planted failure";
  if (planted::Is("in-test")) planted::WriteThroughNull();
  if (planted::Is("after-summary")) planted::WriteThroughNullAtExit();
  if (planted::Is("exit")) std::exit(0);
  if (planted::Is("_exit")) _exit(0);
#ifdef _WIN32
  if (planted::Is("exits-early")) ExitProcess(0);
#endif
  while (planted::Is("hangs")) std::this_thread::sleep_for(std::chrono::seconds(1));
}

#ifdef _WIN32
// As a test starts a real program: the window program beside this one,
// asked to crash, with no handles of ours. It ends at once (the prefix shows
// no crash dialog, which would keep it until someone clicks), and this test
// passes: the crash must fail the run all the same.
TEST(Planted, ProgramStarted) {
  if (!planted::Is("program-crash")) return;
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_TRUE(length > 0 && length < MAX_PATH);
  std::wstring folder(self, length);
  folder.erase(folder.find_last_of(L"\\/") + 1);
  std::wstring command = L"\"" + folder + L"planted_program.exe\"";
  ASSERT_TRUE(SetEnvironmentVariableW(L"BRINDLE_PLANTED", L"before-end"));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  const DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(WAIT_OBJECT_0, waited) << "the crashed program still runs after a minute (a crash dialog?)";
}
#endif

TEST(Planted, Last) { EXPECT_EQ(4, 2 * 2); }

}  // namespace
