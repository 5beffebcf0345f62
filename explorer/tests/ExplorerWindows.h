// The real explorer's windows as a program beside it finds them, without a
// test framework: its shown main window (waited for, and closed), its PC
// list, the rows of a list and a row's place in it, its status bar, clicks
// as the mouse gives them, texts in UTF-8 for printing, and children found
// by what they are. Works across processes.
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

// The shown main window once it shows, waited for up to `timeoutMs`; null
// when it does not.
inline HWND WaitForShownMainWindow(DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  HWND main = nullptr;
  while (!(main = ShownMainWindow()) && GetTickCount() - start < timeoutMs) Sleep(50);
  return main;
}

// Closes the main window as its close box does and waits up to `timeoutMs`
// for its program to end: true once it has.
inline bool CloseProgram(HWND main, DWORD timeoutMs) {
  DWORD pid = 0;
  GetWindowThreadProcessId(main, &pid);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  PostMessageW(main, WM_CLOSE, 0, 0);
  const bool ended = process && WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0;
  if (process) CloseHandle(process);
  return ended;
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

// The rows of another process's list view: their texts are read through a
// buffer in that process, where the list writes them. Each question waits at
// most `timeoutMs` for the list to answer (INFINITE: as long as it takes); a
// list that does not answer in time gives no text.
class RemoteList {
 public:
  explicit RemoteList(HWND list, UINT timeoutMs = INFINITE) : list_(list), timeoutMs_(timeoutMs) {
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process_)
      buffer_ = static_cast<char*>(
          VirtualAllocEx(process_, nullptr, sizeof(LVITEMW) + kChars * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
  }
  ~RemoteList() {
    if (buffer_) VirtualFreeEx(process_, buffer_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  RemoteList(const RemoteList&) = delete;
  RemoteList& operator=(const RemoteList&) = delete;

  bool Ready() const { return buffer_ != nullptr; }
  // The rows; -1 when the list did not answer.
  int Count() const {
    DWORD_PTR rows = 0;
    return Ask(list_, LVM_GETITEMCOUNT, 0, 0, rows) ? int(rows) : -1;
  }
  // The text of a row's column; false when the list did not answer or the
  // text could not be read.
  bool Text(int row, int column, std::wstring& text) const {
    LVITEMW item{};
    item.iSubItem = column;
    item.cchTextMax = kChars;
    item.pszText = reinterpret_cast<LPWSTR>(buffer_ + sizeof(LVITEMW));
    if (!WriteProcessMemory(process_, buffer_, &item, sizeof item, nullptr)) return false;
    DWORD_PTR n = 0;
    if (!Ask(list_, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(buffer_), n)) return false;
    text.assign(size_t(std::min<DWORD_PTR>(n, kChars)), L'\0');
    return n == 0 || ReadProcessMemory(process_, item.pszText, &text[0], text.size() * sizeof(wchar_t), nullptr);
  }
  // A row's name, or "<unreadable>".
  std::wstring Text(int row) const {
    std::wstring text;
    return Text(row, 0, text) ? text : L"<unreadable>";
  }
  std::vector<std::wstring> Texts() const {
    std::vector<std::wstring> texts;
    for (int i = 0, n = Count(); i < n; ++i) texts.push_back(Text(i));
    return texts;
  }
  // A part of a row's rectangle (LVIR_BOUNDS, LVIR_LABEL...) in the list's
  // client coordinates; empty when it cannot be asked.
  RECT ItemRect(int row, int part = LVIR_BOUNDS) const {
    RECT r{};
    r.left = part;
    DWORD_PTR done = 0;
    if (!WriteProcessMemory(process_, buffer_, &r, sizeof r, nullptr) ||
        !Ask(list_, LVM_GETITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(buffer_), done) || !done ||
        !ReadProcessMemory(process_, buffer_, &r, sizeof r, nullptr))
      r = RECT{};
    return r;
  }
  // The text of a status bar's first panel, read through the same buffer
  // (the bar must belong to the list's process); false when it did not
  // answer.
  bool StatusText(HWND bar, std::wstring& text) const {
    DWORD_PTR n = 0;
    if (!Ask(bar, SB_GETTEXTLENGTHW, 0, 0, n)) return false;
    n = std::min<DWORD_PTR>(LOWORD(n), kChars - 1);
    DWORD_PTR ignored = 0;
    if (!Ask(bar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(buffer_), ignored)) return false;
    text.assign(size_t(n), L'\0');
    return n == 0 || ReadProcessMemory(process_, buffer_, &text[0], text.size() * sizeof(wchar_t), nullptr);
  }

 private:
  static constexpr int kChars = 1024;
  bool Ask(HWND w, UINT msg, WPARAM wp, LPARAM lp, DWORD_PTR& result) const {
    if (timeoutMs_ == INFINITE) {
      result = DWORD_PTR(SendMessageW(w, msg, wp, lp));
      return true;
    }
    return SendMessageTimeoutW(w, msg, wp, lp, SMTO_NORMAL, timeoutMs_, &result) != 0;
  }

  HWND list_;
  UINT timeoutMs_;
  HANDLE process_ = nullptr;
  char* buffer_ = nullptr;
};

// The label of a row of a list view of another process, in the list's
// client coordinates; empty when it cannot be asked.
inline RECT RowRect(HWND list, int row) { return RemoteList(list).ItemRect(row, LVIR_LABEL); }

// The main window's status bar, or null.
inline HWND StatusBarOf(HWND main) {
  HWND bar = nullptr;
  EnumChildWindows(
      main,
      [](HWND w, LPARAM p) -> BOOL {
        wchar_t cls[64];
        if (!GetClassNameW(w, cls, 64) || wcscmp(cls, STATUSCLASSNAMEW) != 0) return TRUE;
        *reinterpret_cast<HWND*>(p) = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&bar));
  return bar;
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

// The first child (at any depth) for which `match` holds, shown or not.
template <class Match>
HWND FindChild(HWND parent, Match match) {
  struct Search {
    Match* match;
    HWND found;
  } s{&match, nullptr};
  EnumChildWindows(
      parent,
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        if (!(*s->match)(w)) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// The first child of window class `cls` (in any case).
inline HWND ChildOfClass(HWND parent, const wchar_t* cls) {
  return FindChild(parent, [cls](HWND w) {
    wchar_t name[64];
    return GetClassNameW(w, name, 64) && _wcsicmp(name, cls) == 0;
  });
}

// The list view child that shows at least `items` items: the PC list once
// it has read a CD drive's tracks (the player's list beside it is empty).
inline HWND FindList(HWND parent, LRESULT items) {
  return FindChild(parent, [items](HWND w) {
    wchar_t name[64];
    DWORD_PTR count = 0;
    return GetClassNameW(w, name, 64) && wcscmp(name, L"SysListView32") == 0 &&
           SendMessageTimeoutW(w, 0x1004 /* LVM_GETITEMCOUNT */, 0, 0, SMTO_ABORTIFHUNG, 2000, &count) &&
           LRESULT(count) >= items;
  });
}

}  // namespace explorer_windows
