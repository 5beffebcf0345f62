// Looks at a running Dovrel's PC list from beside it, while a file in its
// folder keeps being written (pc_watch_test.py) or the folder is deleted,
// made again and renamed (pc_follow_test.py):
//   pc_watch_probe watch <name> <seconds> <ms>
//       for that long, every 50 ms, asks the window to answer (which it must
//       within <ms>) and reads the size the PC list shows for the file
//       <name>; prints the slowest answer and how many sizes it saw
//   pc_watch_probe size <name> <text> <ms>
//       waits up to <ms> for the PC list to show <text> as the size of the
//       file <name>; prints what it shows
//   pc_watch_probe names <ms> [<name>...]
//       waits up to <ms> for the PC list to show just these names, in this
//       order (none: an empty list); prints the names it shows and the
//       status bar's first panel
//   pc_watch_probe close <seconds>
//       WM_CLOSE, then the program has ended
// Exit code 0 on success, 1 when the window or the file is not found, the
// window did not answer in time or the size did not show.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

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

// The PC list: the topmost shown list view that draws its rows as the
// system does (the transfer list draws its own).
HWND PcList(HWND main) {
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

std::string Utf8(const std::wstring& text) {
  std::string bytes(text.size() * 3 + 1, '\0');
  bytes.resize(size_t(
      WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &bytes[0], int(bytes.size()), nullptr, nullptr)));
  return bytes;
}

// The texts of another process's list view, read through a buffer in that
// process, each asked with a time-out: a window that does not answer gives
// no text.
class RemoteList {
 public:
  RemoteList(HWND list, UINT timeoutMs) : list_(list), timeoutMs_(timeoutMs) {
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
  bool Ready() const { return buffer_ != nullptr; }

  // The names the list shows, for a message.
  std::wstring Names() {
    std::vector<std::wstring> all;
    if (!AllNames(all, 8)) return L"(no answer)";
    std::wstring names;
    for (size_t i = 0; i < all.size(); ++i) names += (i ? L", " : L"") + all[i];
    return names;
  }
  // The names of the first `most` rows; false when the window did not answer.
  bool AllNames(std::vector<std::wstring>& names, int most) {
    names.clear();
    DWORD_PTR rows = 0;
    if (!Ask(LVM_GETITEMCOUNT, 0, 0, rows)) return false;
    for (int row = 0; row < int(rows) && row < most; ++row) {
      std::wstring text;
      if (!Text(row, 0, text)) return false;
      names.push_back(text);
    }
    return true;
  }
  // The text of a status bar's first panel.
  bool StatusText(HWND bar, std::wstring& text) {
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutW(bar, SB_GETTEXTLENGTHW, 0, 0, SMTO_NORMAL, timeoutMs_, &n)) return false;
    n = std::min<DWORD_PTR>(LOWORD(n), kChars - 1);
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(bar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(buffer_), SMTO_NORMAL, timeoutMs_, &ignored))
      return false;
    text.assign(size_t(n), L'\0');
    return n == 0 || ReadProcessMemory(process_, buffer_, &text[0], text.size() * sizeof(wchar_t), nullptr);
  }
  // The size column of the row named `name`; false when the window did not
  // answer or the row is not there.
  bool SizeOf(const std::wstring& name, std::wstring& size) {
    DWORD_PTR rows = 0;
    if (!Ask(LVM_GETITEMCOUNT, 0, 0, rows)) return false;
    for (int row = 0; row < int(rows); ++row) {
      std::wstring text;
      if (!Text(row, 0, text)) return false;
      if (text == name) return Text(row, 1, size);
    }
    return false;
  }

 private:
  static constexpr int kChars = 512;
  bool Ask(UINT msg, WPARAM wp, LPARAM lp, DWORD_PTR& result) {
    return SendMessageTimeoutW(list_, msg, wp, lp, SMTO_NORMAL, timeoutMs_, &result) != 0;
  }
  bool Text(int row, int column, std::wstring& text) {
    LVITEMW item{};
    item.iSubItem = column;
    item.cchTextMax = kChars;
    item.pszText = reinterpret_cast<LPWSTR>(buffer_ + sizeof(LVITEMW));
    if (!WriteProcessMemory(process_, buffer_, &item, sizeof item, nullptr)) return false;
    DWORD_PTR n = 0;
    if (!Ask(LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(buffer_), n)) return false;
    text.assign(size_t(std::min<DWORD_PTR>(n, kChars)), L'\0');
    return n == 0 || ReadProcessMemory(process_, item.pszText, &text[0], text.size() * sizeof(wchar_t), nullptr);
  }

  HWND list_;
  UINT timeoutMs_;
  HANDLE process_ = nullptr;
  char* buffer_ = nullptr;
};

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring command = argv[1];
  HWND main = nullptr;
  for (const Clock::time_point start = Clock::now(); !(main = MainWindow()) && MsSince(start) < 10000;) Sleep(50);
  if (!main) {
    std::printf("no main window\n");
    return 1;
  }
  if (command == L"close") {
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    PostMessageW(main, WM_CLOSE, 0, 0);
    const bool ended = process && WaitForSingleObject(process, DWORD(_wtoi(argv[2])) * 1000) == WAIT_OBJECT_0;
    if (process) CloseHandle(process);
    return ended ? 0 : 1;
  }
  HWND list = PcList(main);
  if (command == L"names" && list) {
    RemoteList rows(list, 5000);
    if (!rows.Ready()) return 1;
    const std::vector<std::wstring> want(argv + 3, argv + argc);
    const double limit = _wtof(argv[2]);
    const Clock::time_point start = Clock::now();
    std::vector<std::wstring> shown;
    bool found = false;
    while (!(found = rows.AllNames(shown, 1000) && shown == want) && MsSince(start) < limit) Sleep(20);
    std::wstring names;
    for (size_t i = 0; i < shown.size(); ++i) names += (i ? L", " : L"") + shown[i];
    std::wstring status;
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
    if (!bar || !rows.StatusText(bar, status)) status = L"(no status bar)";
    std::printf("[%s] after %.0f ms; status: %s\n", Utf8(names).c_str(), MsSince(start), Utf8(status).c_str());
    return found ? 0 : 1;
  }
  if (!list || argc < 5) {
    std::printf("no PC list\n");
    return 1;
  }
  const std::wstring name = argv[2];
  const UINT limit = UINT(_wtoi(argv[4]));
  RemoteList rows(list, limit);
  if (!rows.Ready()) return 1;

  if (command == L"watch") {
    const Clock::time_point start = Clock::now();
    const double seconds = _wtof(argv[3]);
    double slowest = 0;
    int asked = 0;
    bool answered = true;
    std::set<std::wstring> sizes;
    while (answered && MsSince(start) < seconds * 1000) {
      const Clock::time_point asking = Clock::now();
      DWORD_PTR result = 0;
      answered = SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, limit, &result) != 0;
      slowest = std::max(slowest, MsSince(asking));
      ++asked;
      std::wstring size;
      if (answered && rows.SizeOf(name, size)) sizes.insert(size);
      Sleep(50);
    }
    std::printf("%d questions, the slowest answer %.0f ms%s; %d sizes shown\n", asked, slowest,
                answered ? "" : ": no answer", int(sizes.size()));
    return answered ? 0 : 1;
  }
  if (command == L"size") {
    const std::wstring want = argv[3];
    const Clock::time_point start = Clock::now();
    std::wstring size;
    bool found = false;
    while (!(found = rows.SizeOf(name, size) && size == want) && MsSince(start) < limit) Sleep(20);
    std::printf("%s after %.0f ms\n", Utf8(size).c_str(), MsSince(start));
    if (!found) std::printf("the list shows: %s\n", Utf8(rows.Names()).c_str());
    return found ? 0 : 1;
  }
  return 2;
}
