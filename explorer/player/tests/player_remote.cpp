// Drives a running Dovrel from outside, as a user's mouse would: finds its
// main window, clicks a player button by its caption, closes the window.
//   player_remote wait <seconds>      the main window is shown
//   player_remote click <caption> [n] n clicks (1) on the panel's button
//   player_remote close <seconds>     WM_CLOSE, then the program has ended
// Exit code 0 on success, 1 when the window or the button is not found.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "vcl/tests/real_boxes.h"

namespace {

HWND MainWindow() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        wchar_t cls[64], text[64];
        if (GetClassNameW(w, cls, 64) && wcscmp(cls, L"TMainForm") == 0 && GetWindowTextW(w, text, 64) &&
            wcscmp(text, L"Ravelin") == 0 && IsWindowVisible(w)) {
          *reinterpret_cast<HWND*>(p) = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Waits up to `seconds` for the main window; `w` gets it.
bool WaitForMainWindow(int seconds, HWND& w) {
  return real_boxes::WaitFor([&] { return (w = MainWindow()) != nullptr; }, seconds * 1000);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring command = argv[1];
  HWND w = nullptr;
  if (command == L"wait") return WaitForMainWindow(_wtoi(argv[2]), w) ? 0 : 1;
  if (!WaitForMainWindow(10, w)) {
    std::printf("no main window\n");
    return 1;
  }
  if (command == L"click") {
    HWND button = real_boxes::ChildWithText(w, argv[2], real_boxes::kVisibleOnly);
    if (!button) {
      std::printf("no button\n");
      return 1;
    }
    for (int n = argc > 3 ? _wtoi(argv[3]) : 1; n > 0; --n) real_boxes::Click(button, 3, 3);
    return 0;
  }
  if (command == L"close") {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    PostMessageW(w, WM_CLOSE, 0, 0);
    const bool ended = process && WaitForSingleObject(process, DWORD(_wtoi(argv[2])) * 1000) == WAIT_OBJECT_0;
    if (process) CloseHandle(process);
    return ended ? 0 : 1;
  }
  return 2;
}
