// The real explorer's windows as a program beside it finds them, without a
// test framework: its shown main window, its PC list and a row's place in a
// list, clicks as the mouse gives them, and texts in UTF-8 for printing.
// Works across processes.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace explorer_windows {

// The shown main window titled Ravelin, or null.
inline HWND ShownMainWindow() {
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

// The PC list: the topmost shown list view that draws its rows as the
// system does (the transfer list draws its own).
inline HWND PcList(HWND main) {
  std::vector<HWND> lists;
  EnumChildWindows(
      main,
      [](HWND w, LPARAM p) -> BOOL {
        wchar_t cls[64];
        if (GetClassNameW(w, cls, 64) && wcscmp(cls, L"SysListView32") == 0 && IsWindowVisible(w) &&
            !(GetWindowLongW(w, GWL_STYLE) & LVS_OWNERDRAWFIXED))
          reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&lists));
  if (lists.empty()) return nullptr;
  return *std::min_element(lists.begin(), lists.end(), [](HWND a, HWND b) {
    RECT ra, rb;
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    return ra.top < rb.top;
  });
}

// The label of a row of a list view of another process, in the list's
// client coordinates: asked through a buffer in that process, where the
// list writes it. Empty when it cannot be asked.
inline RECT RowRect(HWND list, int row) {
  RECT r{};
  DWORD pid = 0;
  GetWindowThreadProcessId(list, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return r;
  void* buffer = VirtualAllocEx(process, nullptr, sizeof r, MEM_COMMIT, PAGE_READWRITE);
  r.left = LVIR_LABEL;
  if (!buffer || !WriteProcessMemory(process, buffer, &r, sizeof r, nullptr) ||
      !SendMessageW(list, LVM_GETITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(buffer)) ||
      !ReadProcessMemory(process, buffer, &r, sizeof r, nullptr))
    r = RECT{};
  if (buffer) VirtualFreeEx(process, buffer, 0, MEM_RELEASE);
  CloseHandle(process);
  return r;
}

// A click as the mouse gives it, at a point of a window's client area: it
// waits in the program's input queue behind what was posted to it, as a
// user's click does.
inline void HardwareClick(HWND w, int x, int y) {
  POINT at{x, y};
  ClientToScreen(w, &at);
  INPUT in[3] = {};
  for (INPUT& i : in) i.type = INPUT_MOUSE;
  in[0].mi.dx = MulDiv(at.x, 65536, GetSystemMetrics(SM_CXSCREEN));
  in[0].mi.dy = MulDiv(at.y, 65536, GetSystemMetrics(SM_CYSCREEN));
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(3, in, sizeof(INPUT));
}

inline std::string Utf8(const std::wstring& text) {
  std::string bytes(text.size() * 3 + 1, '\0');
  bytes.resize(size_t(
      WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &bytes[0], int(bytes.size()), nullptr, nullptr)));
  return bytes;
}

}  // namespace explorer_windows
