// Two copies of the real program: the second finds the first by its
// application window, brings it forward (restoring it when minimized) and
// ends without a window of its own; its command-line file is not passed on.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

namespace {

std::wstring ExeFolder() {
  wchar_t buf[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring path(buf, n);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

PROCESS_INFORMATION Start(const std::wstring& args) {
  std::wstring command = L"\"" + ExeFolder() + L"Dovrel.exe\" " + args;
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, ExeFolder().c_str(), &si, &pi))
    ADD_FAILURE() << "Dovrel.exe did not start: " << GetLastError();
  return pi;
}

struct Count {
  const wchar_t* cls;
  int visible = 0;
  HWND last = nullptr;
};

int VisibleWindows(const wchar_t* cls, HWND* found = nullptr) {
  Count c{cls};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* c = reinterpret_cast<Count*>(p);
        wchar_t name[64];
        if (GetClassNameW(w, name, 64) && wcscmp(name, c->cls) == 0 && IsWindowVisible(w)) {
          ++c->visible;
          c->last = w;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&c));
  if (found) *found = c.last;
  return c.visible;
}

TEST(DovrelInstance, SecondStartBringsTheFirstForwardAndEnds) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring playerDir = std::wstring(temp) + L"dovrel-instance-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(playerDir.c_str(), nullptr);
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_DIR", playerDir.c_str());
  ASSERT_EQ(FindWindowW(L"TApplication", L"Ravelin"), nullptr) << "a copy is already running";

  PROCESS_INFORMATION first = Start(L"");
  HWND mainForm = nullptr;
  ASSERT_TRUE(WaitFor([&] { return VisibleWindows(L"TMainForm", &mainForm) == 1; }, 20000));
  HWND app = FindWindowW(L"TApplication", L"Ravelin");
  ASSERT_NE(app, nullptr);

  // A second start, with a file: it ends, and still one explorer window.
  PROCESS_INFORMATION second = Start(L"C:\\music\\song.mp3");
  ASSERT_EQ(WaitForSingleObject(second.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(second.hProcess, &code);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(VisibleWindows(L"TMainForm"), 1);
  EXPECT_EQ(FindWindowW(L"TApplication", L"Ravelin"), app);
  EXPECT_EQ(WaitForSingleObject(first.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // Minimized, the running copy is shown again by the next start.
  PostMessageW(mainForm, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(WaitFor([&] { return IsIconic(app) && !IsWindowVisible(mainForm); }, 10000));
  PROCESS_INFORMATION third = Start(L"");
  ASSERT_EQ(WaitForSingleObject(third.hProcess, 20000), WAIT_OBJECT_0);
  EXPECT_TRUE(WaitFor([&] { return !IsIconic(app) && IsWindowVisible(mainForm); }, 10000));

  // Closing the window ends the first copy.
  PostMessageW(mainForm, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(first.hProcess, 20000), WAIT_OBJECT_0);
  DeleteFileW((ExeFolder() + L"Dovrel.ini").c_str());
  for (const wchar_t* f : {L"A", L"B", L"C", L"D", L"MUSIC", L"DATA"})
    RemoveDirectoryW((playerDir + L"\\" + f).c_str());
  RemoveDirectoryW(playerDir.c_str());
  for (auto* pi : {&first, &second, &third}) {
    CloseHandle(pi->hProcess);
    CloseHandle(pi->hThread);
  }
}

}  // namespace
