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

#include "ExplorerWindows.h"

namespace {

using namespace explorer_windows;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The names of the list's first `most` rows; false when the list did not
// answer.
bool Names(const RemoteList& rows, std::vector<std::wstring>& names, int most) {
  names.clear();
  const int count = rows.Count();
  if (count < 0) return false;
  for (int row = 0; row < count && row < most; ++row) {
    std::wstring text;
    if (!rows.Text(row, 0, text)) return false;
    names.push_back(text);
  }
  return true;
}

// Names for a message.
std::wstring Listed(const std::vector<std::wstring>& names) {
  std::wstring listed;
  for (size_t i = 0; i < names.size(); ++i) listed += (i ? L", " : L"") + names[i];
  return listed;
}

// The size column of the row named `name`; false when the list did not
// answer or the row is not there.
bool SizeOf(const RemoteList& rows, const std::wstring& name, std::wstring& size) {
  const int count = rows.Count();
  for (int row = 0; row < count; ++row) {
    std::wstring text;
    if (!rows.Text(row, 0, text)) return false;
    if (text == name) return rows.Text(row, 1, size);
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring command = argv[1];
  HWND main = WaitForShownMainWindow(10000);
  if (!main) {
    std::printf("no main window\n");
    return 1;
  }
  if (command == L"close") return CloseProgram(main, DWORD(_wtoi(argv[2])) * 1000) ? 0 : 1;
  HWND list = PcList(main);
  if (command == L"names" && list) {
    RemoteList rows(list, 5000);
    if (!rows.Ready()) return 1;
    const std::vector<std::wstring> want(argv + 3, argv + argc);
    const double limit = _wtof(argv[2]);
    const Clock::time_point start = Clock::now();
    std::vector<std::wstring> shown;
    bool found = false;
    while (!(found = Names(rows, shown, 1000) && shown == want) && MsSince(start) < limit) Sleep(20);
    std::wstring status;
    HWND bar = StatusBarOf(main);
    if (!bar || !rows.StatusText(bar, status)) status = L"(no status bar)";
    std::printf("[%s] after %.0f ms; status: %s\n", Utf8(Listed(shown)).c_str(), MsSince(start), Utf8(status).c_str());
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
      if (answered && SizeOf(rows, name, size)) sizes.insert(size);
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
    while (!(found = SizeOf(rows, name, size) && size == want) && MsSince(start) < limit) Sleep(20);
    std::printf("%s after %.0f ms\n", Utf8(size).c_str(), MsSince(start));
    if (!found) {
      std::vector<std::wstring> shown;
      std::printf("the list shows: %s\n", Names(rows, shown, 8) ? Utf8(Listed(shown)).c_str() : "(no answer)");
    }
    return found ? 0 : 1;
  }
  return 2;
}
