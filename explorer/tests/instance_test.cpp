// The real program as its users meet it. Two copies: the second finds the
// first by its application window, brings it forward (restoring it when
// minimized) and ends without a window of its own; its command-line file is
// not passed on. Its real message boxes, seen and closed from this process.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include "PcFiles.h"
#include "Screenshot.h"
#include "RealDovrel.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace real_dovrel;

using DovrelInstance = RealDovrelTest;
using DovrelSend = RealDovrelTest;
using DovrelReceive = RealDovrelTest;
using DovrelFormat = RealDovrelTest;
using DovrelSettings = RealDovrelTest;

TEST_F(DovrelInstance, SecondStartBringsTheFirstForwardAndEnds) {
  const std::wstring playerDir = TempFolder(L"dovrel-instance-");
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_DIR", playerDir.c_str());

  Dovrel& first = Start();
  HWND mainForm = nullptr;
  ASSERT_TRUE(WaitFor([&] { return VisibleWindows(L"TMainForm", &mainForm) == 1; }, 20000));
  HWND app = FindWindowW(L"TApplication", L"Ravelin");
  ASSERT_NE(app, nullptr);

  // A second start, with a file: it ends, and still one explorer window.
  {
    Dovrel second(L"C:\\music\\song.mp3");
    ASSERT_TRUE(second.Ended(20000));
    EXPECT_EQ(second.ExitCode(), 0u);
  }
  EXPECT_EQ(VisibleWindows(L"TMainForm"), 1);
  EXPECT_EQ(FindWindowW(L"TApplication", L"Ravelin"), app);
  EXPECT_FALSE(first.Ended());

  // Minimized, the running copy is shown again by the next start.
  PostMessageW(mainForm, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(WaitFor([&] { return IsIconic(app) && !IsWindowVisible(mainForm); }, 10000));
  {
    Dovrel third(L"");
    ASSERT_TRUE(third.Ended(20000));
  }
  EXPECT_TRUE(WaitFor([&] { return !IsIconic(app) && IsWindowVisible(mainForm); }, 10000));

  // Closing the window ends the first copy.
  PostMessageW(mainForm, WM_CLOSE, 0, 0);
  EXPECT_TRUE(first.Ended(20000));
}

class DovrelBoxes : public RealDovrelTest {
 protected:
  void NoPlayerIsToldOnceAndTheProgramRunsOn(const char* playerSettings);
};

// Started with no player that answers: the start timer says so in a box of
// its own, the program runs on and the poll retries without boxes.
void DovrelBoxes::NoPlayerIsToldOnceAndTheProgramRunsOn(const char* playerSettings) {
  Player(L"dovrel-noplayer-", playerSettings);
  Dovrel& program = Start();

  HWND box = WaitForBox(L"Ravelin", program.Pid(), 20000);
  ASSERT_NE(box, nullptr) << "no box";
  EXPECT_EQ(BoxText(box),
            L"DVRが見つかりません。\r(USBｹｰﾌﾞﾙが正確に接続されているか\r電源がONになっているか確認してください。)");
  ASSERT_TRUE(PressButton(box, IDOK));
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }, 10000));

  // The poll goes on retrying without boxes, and the program still answers.
  // No box is the thing looked for, so this is a watch, not a wait: two
  // ticks of the one-second poll, with room for the first to come late.
  Sleep(2500);
  EXPECT_FALSE(program.Ended()) << "Dovrel ended";
  EXPECT_EQ(FindBox(L"Ravelin", program.Pid()), nullptr);
  HWND mainForm = nullptr;
  ASSERT_EQ(VisibleWindows(L"TMainForm", &mainForm), 1);
  EXPECT_NE(ChildWithText(mainForm, L"DVRが見つかりません。", true), nullptr) << "the device state";
  DWORD_PTR result = 0;
  EXPECT_TRUE(SendMessageTimeoutW(mainForm, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result));

  PostMessageW(mainForm, WM_CLOSE, 0, 0);
  ASSERT_TRUE(program.Ended(20000));
  EXPECT_EQ(program.ExitCode(), 0u);
}

TEST_F(DovrelBoxes, NoPlayerShowsTheRealBoxAndTheProgramRunsOn) {
  NoPlayerIsToldOnceAndTheProgramRunsOn("[Player]\r\nUnplugged=1\r\n");
}

// A PC without the player's software: the programs find no transport
// library. Run by dovrel_no_transport_test, which tells wine not to load it
// (a Windows program cannot tell wine so for the programs it starts). The
// player's folder is ready, so a transport that was loaded would find it.
TEST_F(DovrelBoxes, WithoutTheTransportLibraryNoPlayerIsFound) {
  wchar_t overrides[512] = L"";
  GetEnvironmentVariableW(L"WINEDLLOVERRIDES", overrides, 512);
  if (!wcsstr(overrides, L"parvex")) GTEST_SKIP() << "run by dovrel_no_transport_test";
  NoPlayerIsToldOnceAndTheProgramRunsOn("[Player]\r\n");
}

TEST_F(DovrelBoxes, AnUnwritableSettingsFileIsToldOnceAndTheProgramCloses) {
  Player(L"dovrel-ini-", "[Player]\r\n");
  // A folder in the settings file's place: nothing can be written there.
  const std::wstring ini = ExeFolder() + L"Dovrel.ini";
  DeleteFileW(ini.c_str());
  ASSERT_TRUE(CreateDirectoryW(ini.c_str(), nullptr));
  Dovrel& program = Start();
  HWND mainForm = nullptr;
  ASSERT_TRUE(WaitFor([&] { return VisibleWindows(L"TMainForm", &mainForm) == 1; }, 20000));
  // The player found: the state reads so before the same tick lists the
  // folder, and the close posted now is handled after that tick.
  ASSERT_TRUE(WaitFor([&] { return ChildWithText(mainForm, L"DVR動作中") != nullptr; }, 20000))
      << "the player was not found";
  PostMessageW(mainForm, WM_CLOSE, 0, 0);

  HWND box = WaitForBox(L"Ravelin", program.Pid(), 20000);
  ASSERT_NE(box, nullptr) << "not told";
  const std::wstring text = BoxText(box);
  EXPECT_EQ(text.rfind(L"設定を保存できませんでした。\r", 0), 0u) << "told: " << text.size();
  EXPECT_EQ(text.substr(text.find(L'\r') + 1), ini);
  ASSERT_TRUE(PressButton(box, IDOK));
  // No second box: the program ends.
  EXPECT_TRUE(program.Ended(20000));
  EXPECT_EQ(FindBox(L"Ravelin", program.Pid()), nullptr);
  EXPECT_EQ(program.ExitCode(), 0u);
}

TEST_F(DovrelSend, AFileClickedInThePcListIsSentOverTheRealOverwriteQuestion) {
  const std::wstring player = Player(L"dovrel-send-", "[Player]\r\n");
  CreateDirectoryW((player + L"\\MUSIC").c_str(), nullptr);
  PutFile(player + L"\\MUSIC\\SONG.MP3", std::string(3000, 'o'));
  const std::wstring pc = TempFolder(L"dovrel-pc-") + L"\\";
  PutFile(pc + L"song.mp3", std::string(5000, 'n'));
  // The program opens on the music folder and on the PC folder.
  OpenOnMusicNextStart(pc);

  Dovrel& program = Start();
  HWND mainForm = nullptr;
  ASSERT_TRUE(WaitFor([&] { return VisibleWindows(L"TMainForm", &mainForm) == 1; }, 20000));
  // The PC list (upper) and the device list (lower), each with its one file.
  std::vector<HWND> lists;
  ASSERT_TRUE(WaitFor(
      [&] {
        lists = Children(mainForm, L"SysListView32");
        return lists.size() == 2 && SendMessageW(lists[0], LVM_GETITEMCOUNT, 0, 0) == 1 &&
               SendMessageW(lists[1], LVM_GETITEMCOUNT, 0, 0) == 1;
      },
      20000));
  Click(lists[0], 30, 30);  // the first item, below the column headers
  ASSERT_TRUE(WaitFor([&] { return SendMessageW(lists[0], LVM_GETSELECTEDCOUNT, 0, 0) == 1; }, 5000));
  // The send button: the first tool button above the device list.
  RECT deviceList;
  GetWindowRect(lists[1], &deviceList);
  HWND send = nullptr;
  for (HWND b : Children(mainForm, L"TSpeedButton")) {
    RECT r;
    GetWindowRect(b, &r);
    if (r.top < deviceList.top && r.top > deviceList.top - 60 && (!send || r.left < deviceList.left + 30)) {
      send = b;
      break;
    }
  }
  ASSERT_NE(send, nullptr);
  Click(send, 5, 5);

  HWND box = WaitForBox(L"ファイルの上書きの確認", program.Pid(), 20000);
  ASSERT_NE(box, nullptr) << "no question";
  EXPECT_EQ(BoxText(box), L"ﾌﾗｯｼｭﾒﾓﾘには、すでに'song.mp3'ﾌｧｲﾙが存在します。\r上書きしますか？");
  ASSERT_TRUE(PressButton(box, IDYES));
  // One copy on the player, with the new bytes, under the PC file's name.
  EXPECT_TRUE(WaitForFileBytes(player + L"\\MUSIC\\song.mp3", std::string(5000, 'n'), 20000));
  EXPECT_TRUE(WaitFor([&] { return SendMessageW(lists[1], LVM_GETITEMCOUNT, 0, 0) == 1; }, 5000));
  EXPECT_EQ(FindBox(L"Ravelin", program.Pid()), nullptr);

  PostMessageW(mainForm, WM_CLOSE, 0, 0);
  EXPECT_TRUE(program.Ended(20000));
}

// The player's one file selected, the fetch button pressed and the real
// overwrite question (the PC folder holds an older file of that name)
// answered Yes.
void FetchOverTheOlderFile(const Dovrel& app, const std::wstring& name, HWND mainForm,
                           const std::vector<HWND>& lists) {
  Click(lists[1], 30, 30);
  ASSERT_TRUE(WaitFor([&] { return SendMessageW(lists[1], LVM_GETSELECTEDCOUNT, 0, 0) == 1; }, 5000));
  // The fetch button: the second above the device list.
  const std::vector<HWND> buttons = DeviceButtons(mainForm, lists[1]);
  ASSERT_GE(buttons.size(), 2u);
  Click(buttons[1], 5, 5);
  HWND box = WaitForBox(L"ファイルの上書きの確認", app.Pid(), 20000);
  ASSERT_NE(box, nullptr) << "no question";
  EXPECT_EQ(BoxText(box), L"ﾌｧｲﾙ名'" + name + L"'はすでに存在します。\r上書きしますか？");
  ASSERT_TRUE(PressButton(box, IDYES));
}

TEST_F(DovrelReceive, AClickedPlayerFileIsFetchedOverTheRealOverwriteQuestion) {
  const std::wstring player = Player(L"dovrel-receive-", "[Player]\r\n");
  CreateDirectoryW((player + L"\\MUSIC").c_str(), nullptr);
  PutFile(player + L"\\MUSIC\\tune.mp3", std::string(7000, 'p'));
  const std::wstring pc = TempFolder(L"dovrel-got-") + L"\\";
  PutFile(pc + L"tune.mp3", std::string(10, 'x'));
  OpenOnMusicNextStart(pc);
  Dovrel& app = Start();
  HWND mainForm = nullptr;
  std::vector<HWND> lists;
  FindMusicWindows(&mainForm, &lists);
  if (HasFatalFailure()) return;
  FetchOverTheOlderFile(app, L"tune.mp3", mainForm, lists);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitForFileBytes(pc + L"tune.mp3", std::string(7000, 'p'), 20000));
  const HWND left = FindBox(L"Ravelin", app.Pid());
  EXPECT_EQ(left, nullptr) << "a box is left: " << (left ? BoxText(left) : std::wstring());
  EXPECT_TRUE(app.Close(mainForm));
}

// The frame's menu bar, driven from the keyboard: Alt+F opens the file
// menu and M chooses the format item, whose dialog formats the player.
TEST_F(DovrelFormat, TheMenuOpensTheFormatDialogWhichEmptiesThePlayer) {
  const std::wstring player = Player(L"dovrel-format-", "[Player]\r\nCapacity=16M\r\nBadClusters=2\r\nDelayMs=5\r\n");
  CreateDirectoryW((player + L"\\MUSIC").c_str(), nullptr);
  PutFile(player + L"\\MUSIC\\old.mp3", std::string(4000, 'o'));
  OpenOnMusicNextStart(L"");
  Dovrel& app = Start();
  HWND mainForm = nullptr;
  std::vector<HWND> lists;
  FindMusicWindows(&mainForm, &lists);
  if (HasFatalFailure()) return;
  // The menu bar belongs to the frame; the application's own window, which
  // carries the same title, has none.
  EXPECT_NE(GetMenu(mainForm), nullptr);
  EXPECT_EQ(GetMenu(FindWindowW(L"TApplication", L"Ravelin")), nullptr);

  const HWND dialog = OpenFormatDialog(mainForm);
  ASSERT_NE(dialog, nullptr) << "no format dialog";
  EXPECT_NE(ChildWithText(dialog, L"'開始'ﾎﾞﾀﾝをｸﾘｯｸすると、ﾌｫｰﾏｯﾄします。", kVisibleOnly), nullptr);
  HWND start = ChildWithText(dialog, L"開始", kVisibleOnly);
  ASSERT_NE(start, nullptr);
  Click(start, 5, 5);

  HWND box = WaitForBox(L"Ravelin", app.Pid(), 20000);
  ASSERT_NE(box, nullptr) << "no question";
  EXPECT_EQ(BoxText(box),
            L"ﾌﾗｯｼｭﾒﾓﾘを初期化しますか？\r(初期化すると、ﾌﾗｯｼｭﾒﾓﾘのすべてのﾃﾞｰﾀが削除されます)");
  ASSERT_TRUE(PressButton(box, IDYES));
  EXPECT_TRUE(WaitFor([&] { return ChildWithText(dialog, L"初期化に成功しました。", kVisibleOnly) != nullptr; }, 30000));
  // The gauge, seen on the screen, is full: navy at its far end.
  POINT gaugeEnd = {56 + 255, 50 + 9};
  ClientToScreen(dialog, &gaugeEnd);
  EXPECT_TRUE(WaitFor(
      [&] {
        HDC screen = GetDC(nullptr);
        const COLORREF c = GetPixel(screen, gaugeEnd.x, gaugeEnd.y);
        ReleaseDC(nullptr, screen);
        return c == RGB(0, 0, 128);
      },
      10000));
  screenshot::SaveScreenOf(dialog, ExeFolder() + L"format-menu.bmp");
  EXPECT_EQ(FilesIn(player + L"\\MUSIC\\"), std::vector<std::wstring>{});
  EXPECT_EQ(SendMessageW(lists[1], LVM_GETITEMCOUNT, 0, 0), 0);
  EXPECT_EQ(FindBox(L"Ravelin", app.Pid()), nullptr);

  HWND close = ChildWithText(dialog, L"閉じる", kVisibleOnly);
  ASSERT_NE(close, nullptr);
  Click(close, 5, 5);
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(dialog); }, 10000));
  EXPECT_TRUE(app.Close(mainForm));
}

// The player pulled out while a file comes over: the fetch fails, the older
// PC file of that name stays whole, and nothing is left beside it.
TEST_F(DovrelReceive, UnpluggedDuringAFetchKeepsTheOldPcFileAndLeavesNothing) {
  const char* slow = "[Player]\r\nDelayMs=40\r\n";
  const std::wstring player = Player(L"dovrel-unplug-", slow);
  CreateDirectoryW((player + L"\\MUSIC").c_str(), nullptr);
  PutFile(player + L"\\MUSIC\\long.bin", std::string(400000, 'p'));
  const std::wstring pc = TempFolder(L"dovrel-unplug-pc-") + L"\\";
  PutFile(pc + L"long.bin", std::string(10, 'x'));
  OpenOnMusicNextStart(pc);
  Dovrel& app = Start();
  HWND mainForm = nullptr;
  std::vector<HWND> lists;
  FindMusicWindows(&mainForm, &lists);
  if (HasFatalFailure()) return;
  FetchOverTheOlderFile(app, L"long.bin", mainForm, lists);
  if (HasFatalFailure()) return;
  // The copy is under way once its temporary file shows beside the old one.
  ASSERT_TRUE(WaitFor([&] { return FilesIn(pc).size() > 1; }, 20000)) << "the fetch did not start";
  ASSERT_TRUE(PutFile(player + L"\\parvex.ini", "[Player]\r\nDelayMs=40\r\nUnplugged=1\r\n"));
  HWND box = WaitForBox(L"Ravelin", app.Pid(), 20000);
  ASSERT_NE(box, nullptr) << "the failed fetch was not told";
  EXPECT_EQ(BoxText(box), L"ﾌｧｲﾙ変換ｴﾗｰ");
  ASSERT_TRUE(PressButton(box, IDOK));

  EXPECT_TRUE(WaitFor([&] { return FilesIn(pc).size() == 1; }, 10000));
  EXPECT_EQ(FilesIn(pc), std::vector<std::wstring>{L"long.bin"});
  EXPECT_EQ(FileBytes(pc + L"long.bin"), std::string(10, 'x'));
  PutFile(player + L"\\parvex.ini", slow);
  EXPECT_TRUE(app.Close(mainForm));
}

// Settings written on a 2560x1400 screen, opened on this smaller one: the
// window and every pane in it fit, each pane with room to be used.
TEST_F(DovrelSettings, PaneSizesFromALargerScreenAreFittedToTheWindow) {
  const std::wstring player = Player(L"dovrel-large-", "[Player]\r\n");
  CreateDirectoryW((player + L"\\MUSIC").c_str(), nullptr);
  PutFile(player + L"\\MUSIC\\one.mp3", std::string(1000, 'o'));
  OpenOnMusicNextStart(L"");
  const std::wstring ini = ExeFolder() + L"Dovrel.ini";
  for (const auto& kv : std::vector<std::pair<const wchar_t*, const wchar_t*>>{
           {L"Placement.Left", L"0"}, {L"Placement.Top", L"0"}, {L"Placement.Width", L"2560"},
           {L"Placement.Height", L"1400"}, {L"Placement.State", L"0"}, {L"Panel2.Height", L"1300"},
           {L"Panel5.Width", L"2300"}, {L"ShellTree.Width", L"2400"}})
    WritePrivateProfileStringW(L"Main", kv.first, kv.second, ini.c_str());
  Dovrel& app = Start();
  HWND mainForm = nullptr;
  std::vector<HWND> lists;
  FindMusicWindows(&mainForm, &lists);
  if (HasFatalFailure()) return;
  RECT client{};
  GetClientRect(mainForm, &client);
  MapWindowPoints(mainForm, nullptr, reinterpret_cast<POINT*>(&client), 2);
  ASSERT_LE(client.right - client.left, GetSystemMetrics(SM_CXSCREEN));
  // The tree, the PC list, the device list and the transfer list: each
  // inside the window, none squeezed to nothing.
  std::vector<std::pair<HWND, const char*>> panes = {{lists[0], "PC list"}, {lists[1], "device list"}};
  for (HWND tree : Children(mainForm, L"SysTreeView32")) panes.push_back({tree, "tree"});
  for (HWND drawn : AllChildren(mainForm, L"SysListView32", LVS_OWNERDRAWFIXED))
    panes.push_back({drawn, "transfer list"});
  ASSERT_EQ(panes.size(), 4u);
  for (const auto& pane : panes) {
    RECT r{};
    GetWindowRect(pane.first, &r);
    EXPECT_TRUE(IsWindowVisible(pane.first)) << pane.second;
    EXPECT_GE(r.left, client.left) << pane.second;
    EXPECT_LE(r.right, client.right) << pane.second;
    EXPECT_GE(r.top, client.top) << pane.second;
    EXPECT_LE(r.bottom, client.bottom) << pane.second;
    EXPECT_GE(r.right - r.left, 100) << pane.second;
    EXPECT_GE(r.bottom - r.top, 40) << pane.second;
  }
  RedrawWindow(mainForm, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  screenshot::SaveScreenOf(mainForm, ExeFolder() + L"large-screen-settings.bmp");
  EXPECT_TRUE(app.Close(mainForm));
}

// Mouse input as the hardware gives it: the pointer to a point of the screen,
// with the left button's change, if any.
void Mouse(POINT at, DWORD button) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = MulDiv(at.x, 65536, GetSystemMetrics(SM_CXSCREEN));
  in.mi.dy = MulDiv(at.y, 65536, GetSystemMetrics(SM_CYSCREEN));
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | button;
  SendInput(1, &in, sizeof in);
}

// The player's file dragged with the mouse from the device list and dropped
// on the PC list arrives in the PC folder.
TEST_F(DovrelReceive, APlayerFileDraggedOntoThePcListIsFetchedThere) {
  const std::wstring player = Player(L"dovrel-drag-", "[Player]\r\n");
  CreateDirectoryW((player + L"\\MUSIC").c_str(), nullptr);
  PutFile(player + L"\\MUSIC\\dragged.mp3", std::string(6000, 'd'));
  const std::wstring pc = TempFolder(L"dovrel-drag-pc-") + L"\\";
  OpenOnMusicNextStart(pc);
  Dovrel& app = Start();
  HWND mainForm = nullptr;
  std::vector<HWND> lists;
  FindMusicWindows(&mainForm, &lists);
  if (HasFatalFailure()) return;
  SetForegroundWindow(mainForm);
  POINT from = {30, 30}, to = {120, 60};
  ClientToScreen(lists[1], &from);
  ClientToScreen(lists[0], &to);
  Mouse(from, 0);
  Sleep(100);
  Mouse(from, MOUSEEVENTF_LEFTDOWN);
  // Paced like a hand, so that the list sees a drag begin and OLE follows it.
  for (int step = 1; step <= 20; ++step) {
    Sleep(50);
    Mouse({from.x + (to.x - from.x) * step / 20, from.y + (to.y - from.y) * step / 20}, 0);
  }
  Sleep(200);
  Mouse(to, MOUSEEVENTF_LEFTUP);
  EXPECT_TRUE(WaitForFileBytes(pc + L"dragged.mp3", std::string(6000, 'd'), 20000));
  EXPECT_EQ(FilesIn(pc), std::vector<std::wstring>{L"dragged.mp3"});
  EXPECT_EQ(FindBox(L"Ravelin", app.Pid()), nullptr);
  EXPECT_TRUE(app.Close(mainForm));
}

}  // namespace
