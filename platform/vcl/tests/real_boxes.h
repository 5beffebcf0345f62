// The real programs seen from outside, as a user or another program sees
// them: started from the test's folder and always ended with the test, their
// windows and message boxes found by class and caption among the top-level
// windows, read, and answered by pressing one of their buttons. Works across
// processes.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <string>
#include <thread>

namespace real_boxes {

// The folder of the running test program (and of the programs it starts),
// with its trailing backslash.
inline std::wstring ExeFolder() {
  wchar_t buf[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring path(buf, n);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

// Polls `done` every 50 ms for up to `timeoutMs`; its last answer.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// A program (`exe`, its full path) started with `args`, working in `folder`. Whatever way the test ends, the program does
// not outlive it: the destructor ends a copy that still runs, so that a failed
// test never leaves a window behind for the tests after it.
class RealProgram {
 public:
  RealProgram(const std::wstring& exe, const std::wstring& args, const std::wstring& folder) {
    std::wstring command = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi_))
      pi_ = PROCESS_INFORMATION{};
  }
  ~RealProgram() {
    if (!pi_.hProcess) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(pi_.hProcess, 1);
      WaitForSingleObject(pi_.hProcess, 10000);
    }
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
  }
  RealProgram(const RealProgram&) = delete;
  RealProgram& operator=(const RealProgram&) = delete;

  bool Started() const { return pi_.hProcess != nullptr; }
  DWORD Pid() const { return pi_.dwProcessId; }
  HANDLE Process() const { return pi_.hProcess; }
  // True once the program has ended, within `timeoutMs`.
  bool Ended(DWORD timeoutMs = 0) const {
    return pi_.hProcess && WaitForSingleObject(pi_.hProcess, timeoutMs) == WAIT_OBJECT_0;
  }
  // The exit code, STILL_ACTIVE while it runs.
  DWORD ExitCode() const {
    DWORD code = STILL_ACTIVE;
    if (pi_.hProcess) GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION pi_{};
};

// The number of visible top-level windows of class `cls` (of process `pid`
// when not 0); `found` gets the last one seen.
inline int VisibleWindows(const wchar_t* cls, HWND* found = nullptr, DWORD pid = 0) {
  struct Count {
    const wchar_t* cls;
    DWORD pid;
    int visible;
    HWND last;
  } c{cls, pid, 0, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* c = reinterpret_cast<Count*>(p);
        wchar_t name[64];
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (GetClassNameW(w, name, 64) && wcscmp(name, c->cls) == 0 && IsWindowVisible(w) &&
            (!c->pid || owner == c->pid)) {
          ++c->visible;
          c->last = w;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&c));
  if (found) *found = c.last;
  return c.visible;
}

// A window's text.
inline std::wstring WindowText(HWND w) {
  const int n = GetWindowTextLengthW(w);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(w, &text[0], n + 1)));
  return text;
}

// The first child window (at any depth) whose text is `text`; with
// `visibleOnly` (kVisibleOnly), the first one on show: a dialog may hold
// texts that it shows only later.
constexpr bool kVisibleOnly = true;
inline HWND ChildWithText(HWND parent, const std::wstring& text, bool visibleOnly = false) {
  struct Search {
    const std::wstring* text;
    bool visibleOnly;
    HWND found;
  } s{&text, visibleOnly, nullptr};
  EnumChildWindows(
      parent,
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        if ((s->visibleOnly && !IsWindowVisible(w)) || WindowText(w) != *s->text) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// A click as the mouse gives it, at a point of a window's client area.
inline void Click(HWND w, int x, int y) {
  PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  PostMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// The visible dialog-class window captioned `caption` (any caption when it
// is empty) of process `pid` (any process when 0); nullptr when there is none.
inline HWND FindBox(const std::wstring& caption, DWORD pid = 0) {
  struct Search {
    const std::wstring* caption;
    DWORD pid;
    HWND found;
  } search{&caption, pid, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        wchar_t cls[32];
        if (!IsWindowVisible(w) || !GetClassNameW(w, cls, 32) || wcscmp(cls, L"#32770") != 0) return TRUE;
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if ((!s->caption->empty() && *s->caption != WindowText(w)) || (s->pid && owner != s->pid)) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Waits up to `timeoutMs` for the box to appear.
inline HWND WaitForBox(const std::wstring& caption, DWORD pid, int timeoutMs) {
  HWND box = nullptr;
  WaitFor([&] { return (box = FindBox(caption, pid)) != nullptr; }, timeoutMs);
  return box;
}

// The box's message: the longest text of its static controls (the icon is
// a static control too, without text).
inline std::wstring BoxText(HWND box) {
  std::wstring best;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t cls[32];
    if (!GetClassNameW(c, cls, 32) || _wcsicmp(cls, L"Static") != 0) continue;
    const std::wstring text = WindowText(c);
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

// A whole file's bytes; "<missing>" when it cannot be read.
inline std::string FileBytes(const std::wstring& path) {
  std::string bytes;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) bytes.append(buf, got);
  CloseHandle(h);
  return bytes;
}

// Waits until a file holds `expected`. A program under test puts a new file
// in an old one's place by renaming, which fails while anything holds the
// old file open (under wine, whatever the sharing): the file is looked at
// by its size, which opens nothing, and read only once the size is right.
inline bool WaitForFileBytes(const std::wstring& path, const std::string& expected, int timeoutMs) {
  return WaitFor(
      [&] {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
        const uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        return size == expected.size() && FileBytes(path) == expected;
      },
      timeoutMs);
}

// Writes a whole file anew; false when it could not. A program under test
// may be reading the file at that moment (the simulated player reads its
// settings file at every step of a transfer): the file is opened sharing
// with such readers, and a reader that shares nothing is waited out.
inline bool PutFile(const std::wstring& path, const std::string& bytes) {
  const DWORD end = GetTickCount() + 10000;
  HANDLE h;
  while ((h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, CREATE_ALWAYS, 0, nullptr)) == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_SHARING_VIOLATION || int32_t(GetTickCount() - end) > 0) return false;
    Sleep(5);
  }
  DWORD put = 0;
  const bool written = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
                       put == bytes.size();
  return CloseHandle(h) && written;
}

inline bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A folder of this test process's own in the temporary folder, made: the
// temporary folder, `prefix` and the process's id (no trailing backslash),
// so that test programs that run side by side never share one.
inline std::wstring NewTempFolder(const std::wstring& prefix) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + prefix + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

// Removes a folder (a trailing backslash or not) with everything in it.
inline void RemoveTree(std::wstring dir) {
  if (!dir.empty() && dir.back() == L'\\') dir.pop_back();
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = dir + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(h, &found));
    FindClose(h);
  }
  RemoveDirectoryW(dir.c_str());
}

}  // namespace real_boxes
