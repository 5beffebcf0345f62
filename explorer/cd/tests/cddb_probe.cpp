// Drives the disc-database lookup of the real explorer from outside, one
// step a run, as another program on the desktop would; prints what it saw
// in UTF-8 and exits 0 when the step could be done.
//   ready                    the main window, its PC list showing the CD's tracks
//   lookup [bmp]             BM_CLICK to the hidden lookup button; with a
//                            picture: the progress dialog shown, the main
//                            window disabled
//   chooser <bmp> <row|cancel>  the match chooser: a row pressed, or cancelled
//   idle                     no dialog left, the main window enabled again
//   title <text>             the player's title reads <text>
//   box <text>               a message box "Ravelin" says <text>; OK pressed
//   next                     a click on the next-track button
//   settle <ms>              the window keeps answering for that long
//   close                    WM_CLOSE to the main window
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "ExplorerWindows.h"
#include "Screenshot.h"
#include "vcl/tests/real_boxes.h"

using namespace real_boxes;

namespace {

constexpr int kWaitMs = 120000;  // for a loaded machine
constexpr int kListItemHeight = 14;

using explorer_windows::Utf8;

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

int Fail(const std::string& why) {
  Say(why);
  return 1;
}

HWND MainWindow() {
  HWND w = nullptr;
  return VisibleWindows(L"TMainForm", &w) ? w : nullptr;
}

// The player's title: the child whose text starts "[n-m] ".
std::wstring PlayerTitle(HWND main) {
  HWND label = explorer_windows::FindChild(main, [](HWND w) {
    const std::wstring text = WindowText(w);
    return text.size() > 4 && text[0] == L'[' && text.find(L"] ") != std::wstring::npos;
  });
  return label ? WindowText(label) : std::wstring();
}

// The picture of a dialog once it has painted itself: asked to paint, its
// thread does so before it answers the next sent message.
void Photograph(HWND dlg, const wchar_t* path) {
  RedrawWindow(dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(dlg, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &answer);
  screenshot::SaveScreenOf(dlg, path);
}

HWND WaitForWindow(const wchar_t* cls) {
  HWND w = nullptr;
  WaitFor([&] { return VisibleWindows(cls, &w) > 0; }, kWaitMs);
  return w;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring step = argv[1];
  HWND main = nullptr;
  if (!WaitFor([&] { return (main = MainWindow()) != nullptr; }, step == L"ready" ? kWaitMs : 10000))
    return Fail("no explorer window");

  if (step == L"ready") {
    const bool shown = WaitFor([&] { return explorer_windows::FindList(main, 3) != nullptr; }, kWaitMs);
    return shown ? 0 : Fail("no PC list with the CD's tracks");
  }
  if (step == L"lookup") {
    HWND button = ChildWithText(main, L"CDDB");
    if (!button) return Fail("no lookup button");
    Say(IsWindowVisible(button) ? "the lookup button is shown" : "the lookup button is hidden");
    PostMessageW(button, BM_CLICK, 0, 0);
    if (argc < 3) return 0;
    // The progress dialog, looked for at once: it shows only until the
    // server's answer brings the chooser.
    HWND dlg = WaitForWindow(L"TCDDBProgress");
    if (!dlg) return Fail("no progress dialog");
    Say("caption: " + Utf8(WindowText(dlg)));
    Say(IsWindowEnabled(main) ? "main window enabled" : "main window disabled");
    Photograph(dlg, argv[2]);
    return 0;
  }
  if (step == L"chooser" && argc > 3) {
    HWND dlg = WaitForWindow(L"TCDDBSelectDlg");
    if (!dlg) return Fail("no chooser");
    HWND list = explorer_windows::ChildOfClass(dlg, L"ListBox");
    if (!list) return Fail("no list in the chooser");
    Say("caption: " + Utf8(WindowText(dlg)));
    Say("rows: " + std::to_string(SendMessageW(list, LB_GETCOUNT, 0, 0)));
    HWND progress = nullptr;
    Say(VisibleWindows(L"TCDDBProgress", &progress) ? "progress shown" : "progress hidden");
    Photograph(dlg, argv[2]);
    if (wcscmp(argv[3], L"cancel") == 0) {
      HWND cancel = ChildWithText(dlg, L"ｷｬﾝｾﾙ");
      if (!cancel) return Fail("no cancel button");
      PostMessageW(cancel, BM_CLICK, 0, 0);
    } else {
      const int row = _wtoi(argv[3]);
      Click(list, 20, row * kListItemHeight + kListItemHeight / 2);
    }
    return 0;
  }
  if (step == L"idle") {
    const bool idle = WaitFor(
        [&] {
          return !VisibleWindows(L"TCDDBProgress") && !VisibleWindows(L"TCDDBSelectDlg") && IsWindowEnabled(main);
        },
        kWaitMs);
    return idle ? 0 : Fail("the lookup did not end");
  }
  if (step == L"title" && argc > 2) {
    const std::wstring expected = argv[2];
    std::wstring seen;
    const bool shown = WaitFor([&] { return (seen = PlayerTitle(main)) == expected; }, 20000);
    Say("title: " + Utf8(seen));
    return shown ? 0 : 1;
  }
  if (step == L"box" && argc > 2) {
    HWND box = WaitForBox(L"Ravelin", 0, kWaitMs);
    if (!box) return Fail("no message box");
    const std::wstring text = BoxText(box);
    Say("box: " + Utf8(text));
    PressButton(box, IDOK);
    return text == argv[2] ? 0 : 1;
  }
  if (step == L"next") {
    HWND button = ChildWithText(main, L">|");
    if (!button) return Fail("no next button");
    Click(button, 3, 3);
    return 0;
  }
  if (step == L"settle" && argc > 2) {
    // Answering a message at the start and at the end: the window's thread
    // ran its timers in between.
    const DWORD ms = DWORD(_wtoi(argv[2]));
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &r)) return Fail("not answering");
    Sleep(ms);
    if (!SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &r)) return Fail("not answering");
    return 0;
  }
  if (step == L"close") {
    PostMessageW(main, WM_CLOSE, 0, 0);
    return 0;
  }
  return 2;
}
