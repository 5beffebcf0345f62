// Drives a running Dovrel from outside, as a user's mouse would: finds its
// main window, clicks a player button by its caption, answers its box,
// closes the window; and watches it as a user would notice it stop.
//   player_remote wait <seconds>        the main window is shown
//   player_remote click <caption> [n]   n clicks (1) on the panel's button
//   player_remote box <seconds>         prints the text of the box
//                                       captioned "Ravelin" and presses OK
//   player_remote answers <seconds> <ms>
//                                       for that long, asks the window every
//                                       50 ms to answer, which it must
//                                       within <ms>; prints the slowest
//                                       answer
//   player_remote close <seconds>       WM_CLOSE, then the program has ended
// Exit code 0 on success, 1 when the window, the button or the box is not
// found, or the window did not answer in time.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>

#include "ExplorerWindows.h"
#include "vcl/tests/real_boxes.h"

namespace {

// Waits up to `seconds` for the main window; `w` gets it.
bool WaitForMainWindow(int seconds, HWND& w) {
  return (w = explorer_windows::WaitForShownMainWindow(DWORD(seconds) * 1000)) != nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring command = argv[1];
  HWND w = nullptr;
  if (command == L"wait") return WaitForMainWindow(_wtoi(argv[2]), w) ? 0 : 1;
  if (command == L"box") {
    // Any program's: a box may come before the main window shows.
    HWND box = real_boxes::WaitForBox(L"Ravelin", 0, _wtoi(argv[2]) * 1000);
    if (!box) {
      std::printf("no box\n");
      return 1;
    }
    std::printf("%s\n", explorer_windows::Utf8(real_boxes::BoxText(box)).c_str());
    return real_boxes::PressButton(box, IDOK) ? 0 : 1;
  }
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
  if (command == L"answers") {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(_wtoi(argv[2]));
    const UINT limit = UINT(argc > 3 ? _wtoi(argv[3]) : 1000);
    double slowest = 0;
    int asked = 0;
    bool answered = true;
    while (answered && Clock::now() < end) {
      const auto asking = Clock::now();
      DWORD_PTR result = 0;
      answered = SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_NORMAL, limit, &result) != 0;
      slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - asking).count());
      ++asked;
      Sleep(50);
    }
    std::printf("%d questions, the slowest answer %.0f ms%s\n", asked, slowest, answered ? "" : ": no answer");
    return answered ? 0 : 1;
  }
  if (command == L"close") return explorer_windows::CloseProgram(w, DWORD(_wtoi(argv[2])) * 1000) ? 0 : 1;
  return 2;
}
