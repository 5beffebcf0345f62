// The real explorer started from the test's folder and looked at from
// outside: its player folder and settings made beforehand, its child windows
// found by class or by the text they show. Works across processes.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vcl/tests/real_boxes.h"

namespace real_dovrel {

using namespace real_boxes;

// Dovrel started from the test's folder; ended with the test if still running.
struct Dovrel : RealProgram {
  explicit Dovrel(const std::wstring& args) : RealProgram(ExeFolder() + L"Dovrel.exe", args, ExeFolder()) {
    if (!Started()) ADD_FAILURE() << "Dovrel.exe did not start: " << GetLastError();
  }
  // Closes the main window, answering OK to any box of the program's on the way.
  bool Close(HWND mainForm) {
    PostMessageW(mainForm, WM_CLOSE, 0, 0);
    return WaitFor(
        [&] {
          if (HWND box = FindBox(L"Ravelin", Pid())) PressButton(box, IDOK);
          return Ended();
        },
        20000);
  }
};

// A player folder of this test's own, with the player's settings file; the
// programs started next find the player there.
inline std::wstring PlayerFolder(const wchar_t* name, const char* settings) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(dir.c_str(), nullptr);
  HANDLE h = CreateFileW((dir + L"\\parvex.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put = 0;
  WriteFile(h, settings, static_cast<DWORD>(strlen(settings)), &put, nullptr);
  CloseHandle(h);
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_DIR", dir.c_str());
  return dir;
}

inline void RemovePlayerFolder(const std::wstring& dir) {
  DeleteFileW((dir + L"\\parvex.ini").c_str());
  for (const wchar_t* f : {L"A", L"B", L"C", L"D", L"MUSIC", L"DATA"}) RemoveDirectoryW((dir + L"\\" + f).c_str());
  RemoveDirectoryW(dir.c_str());
}

// Settings that open the next start on the player's music folder and on the
// PC folder `pc` (when given).
inline void OpenOnMusicNextStart(const std::wstring& pc) {
  const std::wstring ini = ExeFolder() + L"Dovrel.ini";
  DeleteFileW(ini.c_str());
  WritePrivateProfileStringW(L"Main", L"CardNum", L"4", ini.c_str());
  if (!pc.empty()) WritePrivateProfileStringW(L"Main", L"ShellListView.Path", pc.c_str(), ini.c_str());
}

// The top-level window's visible child windows of one class, top to bottom;
// of the list views, the two file lists (the transfer list draws its own rows
// and is left out).
inline std::vector<HWND> Children(HWND parent, const wchar_t* cls) {
  struct Found {
    const wchar_t* cls;
    std::vector<HWND> windows;
  } found{cls, {}};
  EnumChildWindows(
      parent,
      [](HWND w, LPARAM p) -> BOOL {
        auto* f = reinterpret_cast<Found*>(p);
        wchar_t name[64];
        if (GetClassNameW(w, name, 64) && wcscmp(name, f->cls) == 0 && IsWindowVisible(w) &&
            !(wcscmp(name, L"SysListView32") == 0 && (GetWindowLongW(w, GWL_STYLE) & LVS_OWNERDRAWFIXED)))
          f->windows.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  std::sort(found.windows.begin(), found.windows.end(), [](HWND a, HWND b) {
    RECT ra, rb;
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
  });
  return found.windows;
}

// A visible child window of `parent` showing `text`.
inline HWND VisibleChildWithText(HWND parent, const std::wstring& text) {
  struct Search {
    const std::wstring* text;
    HWND found;
  } search{&text, nullptr};
  EnumChildWindows(
      parent,
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        wchar_t buf[256];
        if (!IsWindowVisible(w) || GetWindowTextW(w, buf, 256) == 0 || *s->text != buf) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace real_dovrel
