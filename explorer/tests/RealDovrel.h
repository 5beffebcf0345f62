// The real explorer started from the test's folder and looked at from
// outside: its player folder and settings made beforehand, its child windows
// found by class or by the text they show. Works across processes.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ExplorerWindows.h"
#include "vcl/tests/real_boxes.h"

namespace real_dovrel {

using namespace real_boxes;

// Dovrel started from the test's folder; ended with the test if still running.
struct Dovrel : RealProgram {
  explicit Dovrel(const std::wstring& args) : RealProgram(ExeFolder() + L"Dovrel.exe", args, ExeFolder()) {
    if (!Started()) ADD_FAILURE() << "Dovrel.exe did not start: " << GetLastError();
  }
  // Closes the main window, answering OK to any box of the program's on the way.
  bool Close(HWND mainForm) {
    PostMessageW(mainForm, WM_CLOSE, 0, 0);
    return WaitFor(
        [&] {
          if (HWND box = FindBox(L"Ravelin", Pid())) PressButton(box, IDOK);
          return Ended();
        },
        20000);
  }
};

// The rows of another process's list view (ExplorerWindows.h), asked
// without a time-out.
using explorer_windows::RemoteList;

// A player folder of this test's own, with the player's settings file; the
// programs started next find the player there.
inline std::wstring PlayerFolder(const wchar_t* name, const char* settings) {
  const std::wstring dir = NewTempFolder(name);
  PutFile(dir + L"\\parvex.ini", settings);
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_DIR", dir.c_str());
  return dir;
}

// Settings that open the next start on the player's music folder and on the
// PC folder `pc` (when given).
inline void OpenOnMusicNextStart(const std::wstring& pc) {
  const std::wstring ini = ExeFolder() + L"Dovrel.ini";
  DeleteFileW(ini.c_str());
  WritePrivateProfileStringW(L"Main", L"CardNum", L"4", ini.c_str());
  if (!pc.empty()) WritePrivateProfileStringW(L"Main", L"ShellListView.Path", pc.c_str(), ini.c_str());
}

// The child windows of one class, shown or not, with these style bits.
inline std::vector<HWND> AllChildren(HWND parent, const wchar_t* cls, DWORD styleBits = 0) {
  struct Search {
    const wchar_t* cls;
    DWORD bits;
    std::vector<HWND> found;
  } search{cls, styleBits, {}};
  EnumChildWindows(
      parent,
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        wchar_t name[64];
        if (GetClassNameW(w, name, 64) && wcscmp(name, s->cls) == 0 &&
            (DWORD(GetWindowLongW(w, GWL_STYLE)) & s->bits) == s->bits)
          s->found.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The top-level window's visible child windows of one class, top to bottom;
// of the list views, the two file lists (the transfer list draws its own rows
// and is left out).
inline std::vector<HWND> Children(HWND parent, const wchar_t* cls) {
  const bool lists = wcscmp(cls, L"SysListView32") == 0;
  std::vector<HWND> windows;
  for (HWND w : AllChildren(parent, cls))
    if (IsWindowVisible(w) && !(lists && (GetWindowLongW(w, GWL_STYLE) & LVS_OWNERDRAWFIXED))) windows.push_back(w);
  std::sort(windows.begin(), windows.end(), [](HWND a, HWND b) {
    RECT ra, rb;
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
  });
  return windows;
}

// The window of the program's thread that has the keyboard focus.
inline HWND FocusOf(HWND anyWindow) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(anyWindow, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

// The text a control of the program shows, asked of the control itself:
// GetWindowText does not ask the controls of another program.
inline std::wstring ControlText(HWND control) {
  wchar_t text[512] = {};
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 10000, &length))
    return L"";
  return std::wstring(text, std::min<size_t>(length, 511));
}

// The rows a list view of the program shows.
inline int Rows(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

// A key pressed and let go in a window of the program, as the keyboard
// posts it.
inline void PressKey(HWND window, WORD key) {
  PostMessageW(window, WM_KEYDOWN, key, 1);
  PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

// A key pressed and released, as the keyboard gives it to the window `to`,
// with its scan code.
inline void Key(HWND to, UINT vk) {
  const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  PostMessageW(to, WM_KEYDOWN, vk, 1 | (scan << 16));
  PostMessageW(to, WM_KEYUP, vk, 1 | (scan << 16) | 0xC0000000u);
}

// The format dialog, opened from the frame's menu bar by the keyboard: Alt+F
// opens the file menu and M chooses the format item. Null when it did not
// open.
inline HWND OpenFormatDialog(HWND mainForm) {
  PostMessageW(mainForm, WM_SYSCOMMAND, SC_KEYMENU, 'f');
  if (!WaitFor([] { return VisibleWindows(L"#32768") == 1; }, 10000)) return nullptr;  // the file menu
  PostMessageW(mainForm, WM_CHAR, 'm', 0);
  HWND dialog = nullptr;
  WaitFor(
      [&] {
        dialog = FindWindowW(L"TFormatDlg", L"初期化 - ﾌﾗｯｼｭﾒﾓﾘ");
        return dialog && IsWindowVisible(dialog);
      },
      20000);
  return dialog && IsWindowVisible(dialog) ? dialog : nullptr;
}

// The tool buttons just above the device list, left to right.
inline std::vector<HWND> DeviceButtons(HWND mainForm, HWND deviceList) {
  RECT list;
  GetWindowRect(deviceList, &list);
  std::vector<HWND> buttons;
  for (HWND b : Children(mainForm, L"TSpeedButton")) {
    RECT r;
    GetWindowRect(b, &r);
    if (r.top < list.top && r.top > list.top - 60) buttons.push_back(b);
  }
  std::sort(buttons.begin(), buttons.end(), [](HWND a, HWND b) {
    RECT ra, rb;
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    return ra.left < rb.left;
  });
  return buttons;
}

// The transfer list (the one list view that draws its own rows), or null.
inline HWND TransferListOf(HWND mainForm) {
  const std::vector<HWND> drawn = AllChildren(mainForm, L"SysListView32", LVS_OWNERDRAWFIXED);
  return drawn.size() == 1 ? drawn[0] : nullptr;
}

// The transfer list's "+" just above it (the player's volume has one too),
// or null.
inline HWND TransferAddButton(HWND mainForm, HWND transferList) {
  RECT under;
  GetWindowRect(transferList, &under);
  for (HWND b : Children(mainForm, L"TSpeedButton")) {
    RECT r;
    GetWindowRect(b, &r);
    if (WindowText(b) == L"+" && r.bottom <= under.top && r.bottom > under.top - 40) return b;
  }
  return nullptr;
}

// The frame of the program `pid` started, once it shows; null when it does
// not within `timeoutMs`.
inline HWND MainFormOf(DWORD pid, int timeoutMs) {
  HWND mainForm = nullptr;
  return WaitFor([&] { return VisibleWindows(L"TMainForm", &mainForm, pid) == 1; }, timeoutMs) ? mainForm : nullptr;
}

// The frame of the program `pid` started and its PC list, once the list
// shows `rows` files.
inline void FindPcWindows(DWORD pid, HWND* mainForm, HWND* pcList, int rows) {
  ASSERT_NE(*mainForm = MainFormOf(pid, 30000), nullptr) << "no main window";
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::vector<HWND> lists = Children(*mainForm, L"SysListView32");
        *pcList = lists.empty() ? nullptr : lists[0];
        return *pcList && SendMessageW(*pcList, LVM_GETITEMCOUNT, 0, 0) == rows;
      },
      30000))
      << "the PC list does not show the folder";
}

// The started program's windows once the music folder's `rows` files show:
// the frame, the PC list and the device list.
inline void FindMusicWindows(HWND* mainForm, std::vector<HWND>* lists, int rows = 1) {
  ASSERT_TRUE(WaitFor([&] { return VisibleWindows(L"TMainForm", mainForm) == 1; }, 20000));
  ASSERT_TRUE(WaitFor(
      [&] {
        *lists = Children(*mainForm, L"SysListView32");
        return lists->size() == 2 && SendMessageW((*lists)[1], LVM_GETITEMCOUNT, 0, 0) == rows;
      },
      30000))
      << "the music folder's " << rows << " files are not listed";
}

// A test of the real program. It starts with no copy running, and whatever
// its outcome, the copy it started is ended, the settings file deleted (or
// the folder a test made in its place removed) and the folders it made
// removed.
class RealDovrelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FindWindowW(L"TApplication", L"Ravelin"), nullptr) << "a copy is already running";
    mine_ = true;
  }
  void TearDown() override {
    app_.reset();
    if (!mine_) return;  // the settings file is that of the copy found running
    const std::wstring ini = ExeFolder() + L"Dovrel.ini";
    DeleteFileW(ini.c_str());
    RemoveDirectoryW(ini.c_str());
    for (const std::wstring& dir : folders_) RemoveTree(dir);
  }

  // Dovrel started with `args`; ended after the test if still running.
  Dovrel& Start(const std::wstring& args = L"") {
    app_ = std::make_unique<Dovrel>(args);
    return *app_;
  }
  // A player folder, as PlayerFolder makes it, removed after the test.
  std::wstring Player(const wchar_t* name, const char* settings) { return Made(PlayerFolder(name, settings)); }
  // A folder of the test's own, as NewTempFolder makes it, removed after
  // the test.
  std::wstring TempFolder(const wchar_t* prefix) { return Made(NewTempFolder(prefix)); }

 private:
  std::wstring Made(const std::wstring& dir) {
    folders_.push_back(dir);
    return dir;
  }

  bool mine_ = false;
  std::unique_ptr<Dovrel> app_;
  std::vector<std::wstring> folders_;
};

}  // namespace real_dovrel
