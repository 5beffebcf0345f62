// Drives a running Dovrel's PC list from beside it as a user's mouse and
// keyboard do, and looks at its player panel (big_selection_test.py):
//   selection_probe select <rows> <ms>
//       once the PC list shows <rows> rows: a click on the first row and
//       Shift+End, Home, Down twice, Shift+End and Shift+Home, a click on
//       the sixth row, then the first row and Shift+End again; each must
//       take effect in the list. All along, a thread asks the window to
//       answer every 20 ms, which it must within <ms>. Prints the slowest
//       answer.
//   selection_probe title <text> <seconds>
//       waits for the player's title to show <text>; prints what it shows
//   selection_probe click <caption>
//       clicks the player panel's button of that caption
//   selection_probe close <seconds>
//       WM_CLOSE, then the program has ended
// Exit code 0 on success, 1 when a window is not found, the window did not
// answer in time, a step did not take effect or the title did not show.
#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ExplorerWindows.h"
#include "WindowAnswers.h"
#include "vcl/tests/real_boxes.h"

namespace {

using namespace explorer_windows;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The player's title: the shown child window whose text begins with "[".
std::wstring Title(HWND main) {
  std::wstring title;
  EnumChildWindows(
      main,
      [](HWND w, LPARAM p) -> BOOL {
        const std::wstring text = real_boxes::WindowText(w);
        if (!IsWindowVisible(w) || text.empty() || text[0] != L'[') return TRUE;
        *reinterpret_cast<std::wstring*>(p) = text;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&title));
  return title;
}

// A click of the mouse on row `row` of the list.
void ClickRow(HWND list, int row) {
  SendMessageW(list, LVM_ENSUREVISIBLE, WPARAM(row), FALSE);
  const RECT r = RowRect(list, row);
  HardwareClick(list, r.left + 10, (r.top + r.bottom) / 2);
}

// Keys as the keyboard gives them to the window with the focus: `held`
// down, `key` pressed and let go, `held` let go.
void Keys(WORD held, WORD key) {
  std::vector<INPUT> in;
  auto add = [&in](WORD vk, bool up) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = vk;
    i.ki.wScan = WORD(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    if (vk == VK_END || vk == VK_HOME) i.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    in.push_back(i);
  };
  if (held) add(held, false);
  add(key, false);
  add(key, true);
  if (held) add(held, true);
  SendInput(UINT(in.size()), in.data(), sizeof(INPUT));
}

int Selected(HWND list) { return int(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0)); }
int FirstSelected(HWND list) { return int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring command = argv[1];
  HWND main = WaitForShownMainWindow(30000);
  if (!main) {
    std::printf("no main window\n");
    return 1;
  }
  if (command == L"close") return CloseProgram(main, DWORD(_wtoi(argv[2])) * 1000) ? 0 : 1;
  if (command == L"click") {
    HWND button = real_boxes::ChildWithText(main, argv[2], real_boxes::kVisibleOnly);
    if (!button) {
      std::printf("no button\n");
      return 1;
    }
    real_boxes::Click(button, 3, 3);
    return 0;
  }
  if (command == L"title" && argc > 3) {
    const std::wstring want = argv[2];
    std::wstring title;
    const bool shown = real_boxes::WaitFor([&] { return (title = Title(main)) == want; }, _wtoi(argv[3]) * 1000);
    std::printf("%s\n", Utf8(title).c_str());
    return shown ? 0 : 1;
  }
  if (command != L"select" || argc < 4) return 2;

  const int rows = _wtoi(argv[2]);
  const double limit = _wtof(argv[3]);
  HWND list = nullptr;
  if (!real_boxes::WaitFor(
          [&] { return (list = PcList(main)) && int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) == rows; }, 120000)) {
    std::printf("the PC list does not show %d rows\n", rows);
    return 1;
  }
  SetForegroundWindow(main);
  struct Step {
    const char* what;
    int row;      // clicked first, or -1
    WORD held, key;  // then pressed, or 0
    int first, count;  // the selection it leaves
  };
  // Clicks only on rows that are not selected: a click on a selected row
  // starts renaming it.
  const Step steps[] = {
      {"the first row", 0, 0, 0, 0, 1},
      {"Shift+End", -1, VK_SHIFT, VK_END, 0, rows},
      {"Home", -1, 0, VK_HOME, 0, 1},
      {"Down", -1, 0, VK_DOWN, 1, 1},
      {"Down", -1, 0, VK_DOWN, 2, 1},
      {"Shift+End", -1, VK_SHIFT, VK_END, 2, rows - 2},
      {"Shift+Home", -1, VK_SHIFT, VK_HOME, 0, 3},
      {"the sixth row", 5, 0, 0, 5, 1},
      {"the first row", 0, 0, 0, 0, 1},
      {"Shift+End", -1, VK_SHIFT, VK_END, 0, rows},
  };

  // The status bar's count of the selection, set by the handlers of the
  // key's or the button's release: once it shows, with the selection, they
  // have run.
  const RemoteList remote(list);
  HWND bar = StatusBarOf(main);
  if (!remote.Ready() || !bar) {
    std::printf("no status bar\n");
    return 1;
  }
  bool ok = true;
  WindowAnswers answers(main);
  for (const Step& s : steps) {
    const Clock::time_point start = Clock::now();
    if (s.row >= 0) ClickRow(list, s.row);
    if (s.key) Keys(s.held, s.key);
    const std::wstring counted = std::to_wstring(s.count) + L" 個のオブジェクトを選択";
    int selected = 0, first = 0;
    std::wstring status;
    const bool done = real_boxes::WaitFor(
        [&] {
          selected = Selected(list);
          first = FirstSelected(list);
          if (!remote.StatusText(bar, status)) status = L"(no answer)";
          return selected == s.count && first == s.first && status == counted;
        },
        120000);
    std::printf("%s: %s after %.0f ms\n", s.what, done ? "selected" : "NOT selected", MsSince(start));
    if (!done) {
      std::printf("  %d selected from row %d; status: %s\n", selected, first, Utf8(status).c_str());
      ok = false;
      break;
    }
    // The rest of those handlers is done before the next step.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 120000, &result);
  }
  // A question asked after the last step's handlers has been answered: the
  // one they kept waiting, if any, is counted.
  const int asked = answers.Asked();
  real_boxes::WaitFor([&] { return answers.Asked() >= asked + 2; }, 120000);
  const double longest = answers.LongestMs();
  std::printf("%d questions, the slowest answer %.0f ms\n", answers.Asked(), longest);
  if (longest > limit) ok = false;
  return ok ? 0 : 1;
}
