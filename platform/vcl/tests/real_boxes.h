// Real message boxes seen from outside, as a user or another program sees
// them: found by class and caption among the top-level windows, read, and
// answered by pressing one of their buttons. Works across processes.
#pragma once

#include <windows.h>

#include <chrono>
#include <cwchar>
#include <string>
#include <thread>

namespace real_boxes {

// The visible dialog-class window captioned `caption` (of process `pid` when
// not 0); nullptr when there is none.
inline HWND FindBox(const std::wstring& caption, DWORD pid = 0) {
  struct Search {
    const std::wstring* caption;
    DWORD pid;
    HWND found;
  } search{&caption, pid, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        wchar_t cls[32], text[256];
        if (!IsWindowVisible(w) || !GetClassNameW(w, cls, 32) || wcscmp(cls, L"#32770") != 0) return TRUE;
        GetWindowTextW(w, text, 256);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (*s->caption != text || (s->pid && owner != s->pid)) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Waits up to `timeoutMs` for the box to appear.
inline HWND WaitForBox(const std::wstring& caption, DWORD pid, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (HWND box = FindBox(caption, pid)) return box;
    if (std::chrono::steady_clock::now() >= end) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The box's message: the longest text of its static controls (the icon is
// a static control too, without text).
inline std::wstring BoxText(HWND box) {
  std::wstring best;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t cls[32];
    if (!GetClassNameW(c, cls, 32) || _wcsicmp(cls, L"Static") != 0) continue;
    const int n = GetWindowTextLengthW(c);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(c, &text[0], n + 1)));
    if (text.size() > best.size()) best = text;
  }
  return best;
}

// Presses the button with this command id (IDOK, IDYES, ...), as a click
// would; false when the box has no such button.
inline bool PressButton(HWND box, int id) {
  HWND button = GetDlgItem(box, id);
  if (!button) return false;
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  return true;
}

}  // namespace real_boxes
