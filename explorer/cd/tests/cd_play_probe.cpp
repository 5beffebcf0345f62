// Drives the real explorer from outside, as a user at the keyboard would:
// "play" waits for its window and its PC list showing the CD drive's three
// tracks, moves down to Track02.cda and presses Enter; "close" closes the
// window. Prints what it did; exit code 0 when it could.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "ExplorerWindows.h"

using explorer_windows::FindList;

namespace {

HWND MainWindow() {
  HWND w = FindWindowW(L"TMainForm", nullptr);
  return w && IsWindowVisible(w) ? w : nullptr;
}

// The list's selected row, or -1 (also when the list does not answer).
LRESULT SelectedRow(HWND list) {
  DWORD_PTR row = DWORD_PTR(-1);
  if (!SendMessageTimeoutW(list, 0x100C /* LVM_GETNEXTITEM */, WPARAM(-1), 0x0002 /* LVNI_SELECTED */,
                           SMTO_ABORTIFHUNG, 2000, &row))
    return -1;
  return LRESULT(row);
}

// A key pressed and released on the list; true once the key has moved the
// selection to `row` (the release, posted behind the press, is handled next).
bool Key(HWND list, UINT vk, LRESULT row) {
  PostMessageW(list, WM_KEYDOWN, vk, 1);
  PostMessageW(list, WM_KEYUP, vk, 0xC0000001);
  LRESULT selected = -1;
  for (int i = 0; i < 1200; ++i) {  // a minute, for a loaded machine
    selected = SelectedRow(list);
    if (selected == row) return true;
    Sleep(50);
  }
  std::printf("the selection is on row %d, not on row %d\n", int(selected), int(row));
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool close = argc > 1 && wcscmp(argv[1], L"close") == 0;
  HWND list = nullptr, main = nullptr;
  for (int i = 0; i < 3600; ++i) {  // 3 minutes, for a loaded machine
    main = MainWindow();
    if (main && close) break;
    // The PC list shows the drive's root once it has read it.
    list = main ? FindList(main, 3) : nullptr;
    if (list) break;
    Sleep(50);
  }
  if (!main) {
    std::printf("no explorer window\n");
    std::fflush(stdout);
    return 1;
  }
  if (close) {
    PostMessageW(main, WM_CLOSE, 0, 0);
    std::printf("closed\n");
    return 0;
  }
  if (!list) {
    std::printf("no PC list with the CD's tracks\n");
    return 1;
  }
  if (!Key(list, VK_DOWN, 0)) return 1;  // Track01.cda
  if (!Key(list, VK_DOWN, 1)) return 1;  // Track02.cda: the key's release makes it the play list
  PostMessageW(list, WM_CHAR, 13, 1);    // Enter plays the list
  std::printf("played\n");
  return 0;
}
