// Looks at a program's windows from outside and drives them, through Win32
// in the same wine session, so that a test never depends on which X window
// wine shows them in nor on which window has the keyboard focus:
//
//   window_probe wait PREFIX SECONDS   waits for a visible top-level window
//                                      whose title starts with PREFIX and
//                                      prints its title
//   window_probe caption PREFIX        prints the title now (exit 1: none)
//   window_probe press PREFIX ID       clicks the dialog's button ID
//   window_probe cancel PREFIX         sends the dialog Esc's command
//   window_probe close PREFIX          closes the window as its close box
//                                      does
//   window_probe taskclose TITLE       closes the program as its taskbar
//                                      button's Close does: the system
//                                      command to its application window
//                                      (class TApplication) titled TITLE
//   window_probe file PREFIX CAPTION PATH FILTER SECONDS
//                                      in the common file dialog CAPTION of
//                                      the program whose window PREFIX owns
//                                      it: chooses the FILTERth file type
//                                      (0 keeps it), types PATH as the file
//                                      name and presses the dialog's OK
//   window_probe box PREFIX CAPTION ID SECONDS
//                                      prints the text of the message box
//                                      CAPTION of that program and presses
//                                      its button ID
//   window_probe enabled PREFIX ID     prints 1 when the dialog's control ID
//                                      is enabled, else 0
//   window_probe rect PREFIX           prints the window's place on the
//                                      screen: left top width height
//   window_probe focus PREFIX          prints the id of the control that has
//                                      the keyboard focus in the window's
//                                      thread ("none" when none has it)
//   window_probe key PREFIX VK         presses and releases the virtual key
//                                      VK (decimal) in the window that has
//                                      that focus, as the keyboard does
// Texts are UTF-8 on the command line and in what is printed.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string>

#include "real_boxes.h"

namespace {

using real_boxes::WindowText;

// The common file dialogs' own controls: the file type and the file name
// (a combo box in the Explorer-style dialog, an edit field in the old one).
constexpr int kFileType = 0x470;
constexpr int kFileNameCombo = 0x47c;
constexpr int kFileNameEdit = 0x480;

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, wcslen(prefix), prefix) == 0;
}

HWND Find(const wchar_t* prefix) {
  struct Search {
    const wchar_t* prefix;
    HWND found;
  } s{prefix, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        if (!IsWindowVisible(w) || !StartsWith(WindowText(w), s->prefix)) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND FileNameControl(HWND dialog) {
  HWND name = GetDlgItem(dialog, kFileNameCombo);
  return name ? name : GetDlgItem(dialog, kFileNameEdit);
}

// The visible dialog titled `caption` that a window whose title starts with
// `owner` owns; a file dialog or a message box, as asked.
HWND FindDialog(const wchar_t* owner, const std::wstring& caption, bool fileDialog) {
  struct Search {
    const wchar_t* owner;
    const std::wstring* caption;
    bool fileDialog;
    HWND found;
  } s{owner, &caption, fileDialog, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        wchar_t cls[32];
        if (!IsWindowVisible(w) || !GetClassNameW(w, cls, 32) || wcscmp(cls, L"#32770") != 0) return TRUE;
        if (WindowText(w) != *s->caption || (FileNameControl(w) != nullptr) != s->fileDialog) return TRUE;
        bool owned = false;
        for (HWND o = GetWindow(w, GW_OWNER); o && !owned; o = GetWindow(o, GW_OWNER))
          owned = StartsWith(WindowText(o), s->owner);
        if (!owned) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND WaitDialog(const wchar_t* owner, const std::wstring& caption, bool fileDialog, int seconds) {
  HWND found = nullptr;
  real_boxes::WaitFor([&] { return (found = FindDialog(owner, caption, fileDialog)) != nullptr; }, seconds * 1000);
  return found;
}

void Print(const std::wstring& text) {
  std::string utf8(text.size() * 3 + 1, '\0');
  utf8.resize(size_t(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &utf8[0], int(utf8.size()),
                                         nullptr, nullptr)));
  printf("%s\n", utf8.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: window_probe wait|caption|press|cancel|close|taskclose|file|box|enabled|rect|focus|key PREFIX ...\n");
    return 2;
  }
  const std::wstring command = argv[1];
  const wchar_t* prefix = argv[2];
  if (command == L"wait" && argc == 4) {
    HWND w = nullptr;
    if (!real_boxes::WaitFor([&] { return (w = Find(prefix)) != nullptr; }, _wtoi(argv[3]) * 1000)) return 1;
    Print(WindowText(w));
    return 0;
  }
  if (command == L"taskclose") {
    HWND app = FindWindowW(L"TApplication", prefix);
    if (!app) return 1;
    PostMessageW(app, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
  }
  if (command == L"file" && argc == 7) {
    HWND dialog = WaitDialog(prefix, argv[3], true, _wtoi(argv[6]));
    if (!dialog) return 1;
    if (const int filter = _wtoi(argv[5])) {
      HWND types = GetDlgItem(dialog, kFileType);
      if (!types) return 1;
      // As a choice in the list does it: the selection, then its notices.
      SendMessageW(types, CB_SETCURSEL, WPARAM(filter - 1), 0);
      for (WORD notice : {CBN_SELCHANGE, CBN_SELENDOK})
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kFileType, notice), LPARAM(types));
    }
    SetWindowTextW(FileNameControl(dialog), argv[4]);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(dialog, IDOK)));
    return 0;
  }
  if (command == L"box" && argc == 6) {
    HWND box = WaitDialog(prefix, argv[3], false, _wtoi(argv[5]));
    if (!box) return 1;
    Print(real_boxes::BoxText(box));
    return real_boxes::PressButton(box, _wtoi(argv[4])) ? 0 : 1;
  }
  HWND w = Find(prefix);
  if (!w) return 1;
  if (command == L"caption") {
    Print(WindowText(w));
    return 0;
  }
  if (command == L"press" && argc == 4) {
    HWND button = GetDlgItem(w, _wtoi(argv[3]));
    if (!button) return 1;
    SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    return 0;
  }
  if (command == L"enabled" && argc == 4) {
    HWND control = GetDlgItem(w, _wtoi(argv[3]));
    if (!control) return 1;
    printf("%d\n", IsWindowEnabled(control) ? 1 : 0);
    return 0;
  }
  if (command == L"rect") {
    RECT r;
    if (!GetWindowRect(w, &r)) return 1;
    printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return 0;
  }
  if (command == L"focus" || (command == L"key" && argc == 4)) {
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &thread)) return 1;
    if (command == L"focus") {
      // Dialog templates hold 16-bit ids: a static text's -1 reads -1.
      if (thread.hwndFocus) printf("%d\n", static_cast<short>(GetDlgCtrlID(thread.hwndFocus)));
      else printf("none\n");
      return 0;
    }
    HWND target = thread.hwndFocus ? thread.hwndFocus : w;
    const WPARAM vk = WPARAM(_wtoi(argv[3]));
    const LPARAM down = LPARAM(1 | (MapVirtualKeyW(UINT(vk), MAPVK_VK_TO_VSC) << 16));
    PostMessageW(target, WM_KEYDOWN, vk, down);
    if (const UINT ch = MapVirtualKeyW(UINT(vk), MAPVK_VK_TO_CHAR)) PostMessageW(target, WM_CHAR, ch, down);
    PostMessageW(target, WM_KEYUP, vk, down | LPARAM(0xC0000000u));
    return 0;
  }
  if (command == L"cancel") {
    PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
    return 0;
  }
  if (command == L"close") {
    PostMessageW(w, WM_CLOSE, 0, 0);
    return 0;
  }
  return 2;
}
