// The device pane of the real explorer as its users meet it, code page 932:
// files sent from and fetched into a PC folder whose name the code page
// cannot spell; listings that follow the player after a failed fetch, a
// send into a folder emptied by other means and an F5 the player does not
// answer; and one box for one failed format. Driven from outside through
// the program's own windows and boxes.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PcFiles.h"
#include "RealDovrel.h"

namespace {

using namespace real_dovrel;

using DovrelTransfers = RealDovrelTest;
using DovrelListings = RealDovrelTest;
using DovrelFormat = RealDovrelTest;

// The text of the program's box, or "" without one; its OK pressed.
std::wstring AnswerBox(const Dovrel& app) {
  const HWND box = WaitForBox(L"Ravelin", app.Pid(), 20000);
  if (!box) return L"";
  const std::wstring text = BoxText(box);
  PressButton(box, IDOK);
  WaitFor([&] { return !IsWindow(box); }, 10000);
  return text;
}

TEST_F(DovrelTransfers, APcFolderTheCodePageCannotSpellSendsAndReceives) {
  const std::wstring player = Player(L"dovrel-korean-", "[Player]\r\n");
  CreateDirectoryW((player + L"\\MUSIC").c_str(), nullptr);
  PutFile(player + L"\\MUSIC\\fetched.mp3", std::string(6000, 'f'));
  const std::wstring pc = TempFolder(L"dovrel-korean-pc-") + L"\\";
  const std::wstring korean = pc + L"노래\\";
  CreateDirectoryW(korean.c_str(), nullptr);
  PutFile(korean + L"song2.mp3", std::string(5000, 'n'));
  OpenOnMusicNextStart(pc);
  Dovrel& app = Start();
  HWND mainForm = nullptr;
  std::vector<HWND> lists;
  FindMusicWindows(&mainForm, &lists);
  if (HasFatalFailure()) return;
  // Into the folder from the PC list: its one item selected, then Enter.
  ASSERT_TRUE(WaitFor([&] { return Rows(lists[0]) == 1; }, 10000));
  Click(lists[0], 30, 30);
  ASSERT_TRUE(WaitFor([&] { return SendMessageW(lists[0], LVM_GETSELECTEDCOUNT, 0, 0) == 1; }, 5000));
  PressKey(lists[0], VK_RETURN);
  std::vector<HWND> combos;
  ASSERT_TRUE(WaitFor(
      [&] {
        combos = Children(mainForm, L"ComboBox");
        for (HWND c : combos) {
          const std::wstring shown = ControlText(c);
          if (shown.size() >= 2 && shown.compare(shown.size() - 2, 2, L"노래") == 0) return true;
        }
        return false;
      },
      10000))
      << "the PC list did not open the folder";

  // Its file to the player: under its own name, no box.
  Click(lists[0], 30, 30);
  ASSERT_TRUE(WaitFor([&] { return SendMessageW(lists[0], LVM_GETSELECTEDCOUNT, 0, 0) == 1; }, 5000));
  const std::vector<HWND> buttons = DeviceButtons(mainForm, lists[1]);
  ASSERT_GE(buttons.size(), 2u);
  Click(buttons[0], 5, 5);
  EXPECT_TRUE(WaitForFileBytes(player + L"\\MUSIC\\song2.mp3", std::string(5000, 'n'), 20000));
  EXPECT_TRUE(WaitFor([&] { return Rows(lists[1]) == 2; }, 10000));
  EXPECT_EQ(FindBox(L"Ravelin", app.Pid()), nullptr);

  // The player's other file into the folder.
  Click(lists[1], 30, 30);  // "fetched.mp3", first in the player's order
  ASSERT_TRUE(WaitFor([&] { return SendMessageW(lists[1], LVM_GETSELECTEDCOUNT, 0, 0) == 1; }, 5000));
  Click(buttons[1], 5, 5);
  EXPECT_TRUE(WaitForFileBytes(korean + L"fetched.mp3", std::string(6000, 'f'), 20000));
  EXPECT_TRUE(WaitFor([&] { return FilesIn(korean).size() == 2; }, 10000));
  EXPECT_EQ(FilesIn(korean), (std::vector<std::wstring>{L"fetched.mp3", L"song2.mp3"}));
  EXPECT_EQ(FindBox(L"Ravelin", app.Pid()), nullptr);
  EXPECT_TRUE(app.Close(mainForm));
}

// A fetch killed half-way (the program ended from outside while the file
// moves) leaves no file under the real name, only the temporaries of that
// file, named after it; the next fetch of the file takes them away and
// brings it whole. No other name is left in the user's folder.
TEST_F(DovrelTransfers, AFetchKilledHalfWayLeavesOnlyItsOwnTemporaries) {
  const std::wstring player = Player(L"dovrel-killed-", "[Player]\r\nDelayMs=100\r\n");
  CreateDirectoryW((player + L"\\MUSIC").c_str(), nullptr);
  std::string song(1000000, '\0');
  for (size_t i = 0; i < song.size(); ++i) song[i] = char(i * 7 + i / 251);
  PutFile(player + L"\\MUSIC\\song.mp3", song);
  const std::wstring pc = TempFolder(L"dovrel-killed-pc-") + L"\\";
  PutFile(pc + L"kept.txt", "the user's own");
  OpenOnMusicNextStart(pc);
  auto fetch = [&](HWND* mainForm) {
    std::vector<HWND> lists;
    FindMusicWindows(mainForm, &lists);
    if (::testing::Test::HasFatalFailure()) return;
    Click(lists[1], 30, 30);
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(lists[1], LVM_GETSELECTEDCOUNT, 0, 0) == 1; }, 5000));
    const std::vector<HWND> buttons = DeviceButtons(*mainForm, lists[1]);
    ASSERT_GE(buttons.size(), 2u);
    Click(buttons[1], 5, 5);
  };
  // Some of the file has moved, not all of it: the size of the biggest
  // file in the folder that is not the user's own.
  auto moved = [&] {
    uint64_t most = 0;
    for (const std::wstring& name : FilesIn(pc)) {
      WIN32_FILE_ATTRIBUTE_DATA data{};
      if (name != L"kept.txt" && GetFileAttributesExW((pc + name).c_str(), GetFileExInfoStandard, &data))
        most = std::max<uint64_t>(most, data.nFileSizeLow);
    }
    return most;
  };

  Dovrel& first = Start();
  HWND mainForm = nullptr;
  fetch(&mainForm);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitFor([&] { return moved() >= song.size() / 10; }, 30000)) << "the fetch did not start";
  ASSERT_LT(moved(), song.size());
  ASSERT_TRUE(TerminateProcess(first.Process(), 1));
  ASSERT_TRUE(first.Ended(10000));
  const std::vector<std::wstring> left = FilesIn(pc);
  ASSERT_GE(left.size(), 2u) << "the fetch left nothing";
  for (const std::wstring& name : left) {
    if (name == L"kept.txt") continue;
    const bool itsOwn = name.front() == L'~' && name.find(L"song.mp3") != std::wstring::npos &&
                        name.size() > 4 && name.compare(name.size() - 4, 4, L".tmp") == 0;
    EXPECT_TRUE(itsOwn) << "left under a name of its own: " << std::string(name.begin(), name.end());
  }

  // Fetched again, at full speed.
  ASSERT_TRUE(PutFile(player + L"\\parvex.ini", "[Player]\r\n"));
  Dovrel& second = Start();
  fetch(&mainForm);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitForFileBytes(pc + L"song.mp3", song, 30000));
  EXPECT_TRUE(WaitFor([&] { return FilesIn(pc).size() == 2; }, 10000));
  EXPECT_EQ(FilesIn(pc), (std::vector<std::wstring>{L"kept.txt", L"song.mp3"}));
  EXPECT_EQ(FileBytes(pc + L"kept.txt"), "the user's own");
  EXPECT_EQ(FindBox(L"Ravelin", second.Pid()), nullptr);
  EXPECT_TRUE(second.Close(mainForm));
}

// The player changed by other means while the explorer shows it.
TEST_F(DovrelListings, TheListFollowsThePlayerWhenItsRowsWentStale) {
  const std::wstring player = Player(L"dovrel-stale-", "[Player]\r\n");
  for (const wchar_t* f : {L"\\MUSIC", L"\\DATA"}) CreateDirectoryW((player + f).c_str(), nullptr);
  PutFile(player + L"\\MUSIC\\gone.mp3", std::string(3000, 'g'));
  PutFile(player + L"\\MUSIC\\kept.mp3", std::string(3000, 'k'));
  for (int i = 0; i < 99; ++i) PutFile(player + L"\\DATA\\d" + std::to_wstring(100 + i) + L".txt", "d");
  const std::wstring pc = TempFolder(L"dovrel-stale-pc-") + L"\\";
  PutFile(pc + L"new.txt", std::string(700, 'n'));
  OpenOnMusicNextStart(pc);
  Dovrel& app = Start();
  HWND mainForm = nullptr;
  std::vector<HWND> lists;
  FindMusicWindows(&mainForm, &lists, 2);
  if (HasFatalFailure()) return;
  // Send, fetch, delete, refresh, print, then the six folder buttons.
  const std::vector<HWND> buttons = DeviceButtons(mainForm, lists[1]);
  ASSERT_EQ(buttons.size(), 11u);

  // A file taken off the player: its fetch fails, and its row goes.
  ASSERT_TRUE(DeleteFileW((player + L"\\MUSIC\\gone.mp3").c_str()));
  Click(lists[1], 30, 30);
  ASSERT_TRUE(WaitFor([&] { return SendMessageW(lists[1], LVM_GETSELECTEDCOUNT, 0, 0) == 1; }, 5000));
  Click(buttons[1], 5, 5);
  EXPECT_EQ(AnswerBox(app), L"ﾌｧｲﾙ変換ｴﾗｰ");
  EXPECT_TRUE(WaitFor([&] { return Rows(lists[1]) == 1; }, 10000)) << Rows(lists[1]);
  EXPECT_EQ(FilesIn(pc), std::vector<std::wstring>{L"new.txt"});

  // F5 while the player does not answer a listing: said so, no rows.
  ASSERT_TRUE(PutFile(player + L"\\parvex.ini", "[Player]\r\nFail=refresh\r\n"));
  PressKey(lists[1], VK_F5);
  EXPECT_TRUE(WaitFor([&] { return ChildWithText(mainForm, L"ﾌﾗｯｼｭﾒﾓﾘにｱｸｾｽできません。") != nullptr; }, 10000));
  EXPECT_EQ(Rows(lists[1]), 0);
  EXPECT_EQ(ChildWithText(mainForm, L"DVR動作中"), nullptr);
  // It answers again: the poll lists the folder.
  ASSERT_TRUE(PutFile(player + L"\\parvex.ini", "[Player]\r\n"));
  EXPECT_TRUE(WaitFor([&] { return ChildWithText(mainForm, L"DVR動作中") != nullptr && Rows(lists[1]) == 1; }, 10000));

  // The data folder lists 99 files, its limit; one goes by other means,
  // and a send then finds room.
  Click(buttons[10], 5, 5);
  ASSERT_TRUE(WaitFor([&] { return Rows(lists[1]) == 99; }, 20000));
  ASSERT_TRUE(DeleteFileW((player + L"\\DATA\\d100.txt").c_str()));
  Click(lists[0], 30, 30);
  ASSERT_TRUE(WaitFor([&] { return SendMessageW(lists[0], LVM_GETSELECTEDCOUNT, 0, 0) == 1; }, 5000));
  Click(buttons[0], 5, 5);
  EXPECT_TRUE(WaitForFileBytes(player + L"\\DATA\\new.txt", std::string(700, 'n'), 20000))
      << "refused: " << (FindBox(L"Ravelin", app.Pid()) ? "with a box" : "without a box");
  EXPECT_TRUE(WaitFor([&] { return Rows(lists[1]) == 99; }, 10000));
  EXPECT_EQ(FindBox(L"Ravelin", app.Pid()), nullptr);
  EXPECT_TRUE(app.Close(mainForm));
}

// The transport answers a failed format with failure and with its error
// message: the user is told once.
TEST_F(DovrelFormat, AFailedFormatShowsOneBox) {
  const std::wstring player = Player(L"dovrel-format-fail-", "[Player]\r\n");
  CreateDirectoryW((player + L"\\MUSIC").c_str(), nullptr);
  PutFile(player + L"\\MUSIC\\kept.mp3", std::string(4000, 'k'));
  OpenOnMusicNextStart(L"");
  Dovrel& app = Start();
  HWND mainForm = nullptr;
  std::vector<HWND> lists;
  FindMusicWindows(&mainForm, &lists);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PutFile(player + L"\\parvex.ini", "[Player]\r\nFail=format\r\n"));
  const HWND dialog = OpenFormatDialog(mainForm);
  ASSERT_NE(dialog, nullptr) << "no format dialog";
  HWND start = ChildWithText(dialog, L"開始", kVisibleOnly);
  ASSERT_NE(start, nullptr);
  Click(start, 5, 5);
  HWND question = WaitForBox(L"Ravelin", app.Pid(), 20000);
  ASSERT_NE(question, nullptr);
  ASSERT_TRUE(PressButton(question, IDYES));
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(question); }, 10000));

  EXPECT_EQ(AnswerBox(app), L"Format Error");
  // The dialog is idle again, and nothing more is said.
  EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(start) && ChildWithText(dialog, L"閉じる", kVisibleOnly); }, 10000));
  DWORD_PTR answer = 0;
  EXPECT_TRUE(SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer));
  const HWND second = FindBox(L"Ravelin", app.Pid());
  EXPECT_EQ(second, nullptr) << "a second box";
  if (second) PressButton(second, IDOK);
  EXPECT_EQ(FileBytes(player + L"\\MUSIC\\kept.mp3"), std::string(4000, 'k'));
  ASSERT_TRUE(PutFile(player + L"\\parvex.ini", "[Player]\r\n"));
  Click(ChildWithText(dialog, L"閉じる", kVisibleOnly), 5, 5);
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(dialog); }, 10000));
  EXPECT_TRUE(app.Close(mainForm));
}

}  // namespace
