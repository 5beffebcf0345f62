// Printing the player's file list as its users do it: the real explorer
// opened on a music folder of 100 files (Japanese names among them), its
// print button clicked, and the real print dialog answered from outside
// with its OK button. The printer is the system's default one, the tests'
// PDF printer when it runs (scripts/pdf-printer); the lines each page must
// show follow from the list and the date, written beside this program for
// the host, which reads the pages back from the PDF (print_pdf_check.py).
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <winspool.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "RealDovrel.h"
#include "Screenshot.h"

namespace {

using namespace real_dovrel;

// 100 names: a multiple of 50, so exactly two full pages, and numbered
// with three digits. Plain, full-width and half-width Japanese names, all
// of them names of the Japanese ANSI code page.
std::vector<std::wstring> PlayerNames() {
  const wchar_t* stems[] = {L"曲", L"春の歌", L"ｶﾗｵｹ", L"Track ", L"ラジオ講座・第", L"【ライブ】東京ドーム"};
  std::vector<std::wstring> names;
  for (int i = 1; i <= 100; ++i) {
    wchar_t number[8];
    swprintf(number, 8, L"%03d", i);
    names.push_back(stems[i % 6] + std::wstring(number) + L".mp3");
  }
  // The player lists a folder in name order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// For the host's check: today's date in the user's short format, then the
// names in list order.
std::string ListForTheCheck(const std::vector<std::wstring>& names) {
  wchar_t today[64] = {};
  GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, today, 64);
  std::wstring text = std::wstring(today) + L"\n";
  for (const std::wstring& name : names) text += name + L"\n";
  return Utf8(text);
}

using DovrelPrint = RealDovrelTest;

TEST_F(DovrelPrint, TheListIsPrintedThroughTheRealPrintDialog) {
  wchar_t printer[256];
  DWORD size = 256;
  if (!GetDefaultPrinterW(printer, &size)) GTEST_SKIP() << "no printer";

  const std::wstring player = Player(L"dovrel-print-", "[Player]\r\n");
  CreateDirectoryW((player + L"\\MUSIC").c_str(), nullptr);
  const std::vector<std::wstring> names = PlayerNames();
  for (const std::wstring& name : names) PutFile(player + L"\\MUSIC\\" + name, std::string(1000, 'm'));
  const std::wstring listFile = ExeFolder() + L"print-by-hand-list.txt";
  DeleteFileW(listFile.c_str());
  OpenOnMusicNextStart(L"");
  Dovrel& app = Start();
  HWND mainForm = nullptr;
  std::vector<HWND> lists;
  FindMusicWindows(&mainForm, &lists, int(names.size()));
  if (HasFatalFailure()) return;
  // The print button: the fifth of the tool buttons above the device list.
  const std::vector<HWND> buttons = DeviceButtons(mainForm, lists[1]);
  ASSERT_GE(buttons.size(), 5u);
  Click(buttons[4], 5, 5);

  // The system's print dialog, on the default printer.
  HWND dialog = WaitForBox(L"", app.Pid(), 20000);
  ASSERT_NE(dialog, nullptr) << "no print dialog";
  const int printerList = 0x473;  // the dialog's printer name box
  ASSERT_NE(GetDlgItem(dialog, printerList), nullptr) << "not the print dialog: " << Utf8(WindowText(dialog));
  wchar_t chosen[256] = {};
  DWORD_PTR length = 0;
  SendMessageTimeoutW(GetDlgItem(dialog, printerList), WM_GETTEXT, 256, reinterpret_cast<LPARAM>(chosen),
                      SMTO_NORMAL, 10000, &length);
  EXPECT_EQ(std::wstring(chosen, length), printer);
  // A picture of it once it has drawn itself, for a look.
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(GetDlgItem(dialog, IDOK)); }, 10000));
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  screenshot::SaveWindow(dialog, ExeFolder() + L"print-dialog.bmp");
  PutFile(listFile, ListForTheCheck(names));
  ASSERT_TRUE(PressButton(dialog, IDOK));

  // The dialog goes, the program prints and then answers again, with no
  // box of its own.
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 20000));
  DWORD_PTR answer = 0;
  EXPECT_TRUE(SendMessageTimeoutW(mainForm, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &answer)) << "still printing";
  const HWND box = FindBox(L"", app.Pid());
  EXPECT_EQ(box, nullptr) << Utf8(BoxText(box));
  EXPECT_TRUE(app.Close(mainForm));
}

}  // namespace
