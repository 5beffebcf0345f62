// The real program as its users meet it. Two copies: the second finds the
// first by its application window, brings it forward (restoring it when
// minimized) and ends without a window of its own; its command-line file is
// not passed on. Its real message boxes, seen and closed from this process.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include "vcl/tests/real_boxes.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <algorithm>

namespace {

std::wstring ExeFolder() {
  wchar_t buf[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring path(buf, n);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

PROCESS_INFORMATION Start(const std::wstring& args) {
  std::wstring command = L"\"" + ExeFolder() + L"Dovrel.exe\" " + args;
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, ExeFolder().c_str(), &si, &pi))
    ADD_FAILURE() << "Dovrel.exe did not start: " << GetLastError();
  return pi;
}

struct Count {
  const wchar_t* cls;
  int visible = 0;
  HWND last = nullptr;
};

int VisibleWindows(const wchar_t* cls, HWND* found = nullptr) {
  Count c{cls};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* c = reinterpret_cast<Count*>(p);
        wchar_t name[64];
        if (GetClassNameW(w, name, 64) && wcscmp(name, c->cls) == 0 && IsWindowVisible(w)) {
          ++c->visible;
          c->last = w;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&c));
  if (found) *found = c.last;
  return c.visible;
}

TEST(DovrelInstance, SecondStartBringsTheFirstForwardAndEnds) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring playerDir = std::wstring(temp) + L"dovrel-instance-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(playerDir.c_str(), nullptr);
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_DIR", playerDir.c_str());
  ASSERT_EQ(FindWindowW(L"TApplication", L"Ravelin"), nullptr) << "a copy is already running";

  PROCESS_INFORMATION first = Start(L"");
  HWND mainForm = nullptr;
  ASSERT_TRUE(WaitFor([&] { return VisibleWindows(L"TMainForm", &mainForm) == 1; }, 20000));
  HWND app = FindWindowW(L"TApplication", L"Ravelin");
  ASSERT_NE(app, nullptr);

  // A second start, with a file: it ends, and still one explorer window.
  PROCESS_INFORMATION second = Start(L"C:\\music\\song.mp3");
  ASSERT_EQ(WaitForSingleObject(second.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(second.hProcess, &code);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(VisibleWindows(L"TMainForm"), 1);
  EXPECT_EQ(FindWindowW(L"TApplication", L"Ravelin"), app);
  EXPECT_EQ(WaitForSingleObject(first.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // Minimized, the running copy is shown again by the next start.
  PostMessageW(mainForm, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(WaitFor([&] { return IsIconic(app) && !IsWindowVisible(mainForm); }, 10000));
  PROCESS_INFORMATION third = Start(L"");
  ASSERT_EQ(WaitForSingleObject(third.hProcess, 20000), WAIT_OBJECT_0);
  EXPECT_TRUE(WaitFor([&] { return !IsIconic(app) && IsWindowVisible(mainForm); }, 10000));

  // Closing the window ends the first copy.
  PostMessageW(mainForm, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(first.hProcess, 20000), WAIT_OBJECT_0);
  DeleteFileW((ExeFolder() + L"Dovrel.ini").c_str());
  for (const wchar_t* f : {L"A", L"B", L"C", L"D", L"MUSIC", L"DATA"})
    RemoveDirectoryW((playerDir + L"\\" + f).c_str());
  RemoveDirectoryW(playerDir.c_str());
  for (auto* pi : {&first, &second, &third}) {
    CloseHandle(pi->hProcess);
    CloseHandle(pi->hThread);
  }
}

// A player folder of this test's own, with the player's settings file.
std::wstring PlayerFolder(const wchar_t* name, const char* settings) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(dir.c_str(), nullptr);
  HANDLE h = CreateFileW((dir + L"\\parvex.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put = 0;
  WriteFile(h, settings, static_cast<DWORD>(strlen(settings)), &put, nullptr);
  CloseHandle(h);
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_DIR", dir.c_str());
  return dir;
}

void RemovePlayerFolder(const std::wstring& dir) {
  DeleteFileW((dir + L"\\parvex.ini").c_str());
  for (const wchar_t* f : {L"A", L"B", L"C", L"D", L"MUSIC", L"DATA"}) RemoveDirectoryW((dir + L"\\" + f).c_str());
  RemoveDirectoryW(dir.c_str());
}

TEST(DovrelBoxes, NoPlayerShowsTheRealBoxAndTheProgramRunsOn) {
  const std::wstring player = PlayerFolder(L"dovrel-unplugged-", "[Player]\r\nUnplugged=1\r\n");
  ASSERT_EQ(FindWindowW(L"TApplication", L"Ravelin"), nullptr) << "a copy is already running";
  PROCESS_INFORMATION pi = Start(L"");

  // The start timer finds no player and says so in a box of its own.
  HWND box = real_boxes::WaitForBox(L"Ravelin", pi.dwProcessId, 20000);
  ASSERT_NE(box, nullptr) << "no box";
  EXPECT_EQ(real_boxes::BoxText(box),
            L"DVRが見つかりません。\r(USBｹｰﾌﾞﾙが正確に接続されているか\r電源がONになっているか確認してください。)");
  ASSERT_TRUE(real_boxes::PressButton(box, IDOK));
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }, 10000));

  // The poll goes on retrying without boxes, and the program still answers.
  Sleep(2500);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "Dovrel ended";
  EXPECT_EQ(real_boxes::FindBox(L"Ravelin", pi.dwProcessId), nullptr);
  HWND mainForm = nullptr;
  ASSERT_EQ(VisibleWindows(L"TMainForm", &mainForm), 1);
  DWORD_PTR result = 0;
  EXPECT_TRUE(SendMessageTimeoutW(mainForm, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result));

  PostMessageW(mainForm, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  DeleteFileW((ExeFolder() + L"Dovrel.ini").c_str());
  RemovePlayerFolder(player);
}

TEST(DovrelBoxes, AnUnwritableSettingsFileIsToldOnceAndTheProgramCloses) {
  const std::wstring player = PlayerFolder(L"dovrel-ini-", "[Player]\r\n");
  // A folder in the settings file's place: nothing can be written there.
  const std::wstring ini = ExeFolder() + L"Dovrel.ini";
  DeleteFileW(ini.c_str());
  ASSERT_TRUE(CreateDirectoryW(ini.c_str(), nullptr));
  PROCESS_INFORMATION pi = Start(L"");
  HWND mainForm = nullptr;
  ASSERT_TRUE(WaitFor([&] { return VisibleWindows(L"TMainForm", &mainForm) == 1; }, 20000));
  Sleep(1500);  // the player is found and listed
  PostMessageW(mainForm, WM_CLOSE, 0, 0);

  HWND box = real_boxes::WaitForBox(L"Ravelin", pi.dwProcessId, 20000);
  ASSERT_NE(box, nullptr) << "not told";
  const std::wstring text = real_boxes::BoxText(box);
  EXPECT_EQ(text.rfind(L"設定を保存できませんでした。\r", 0), 0u) << "told: " << text.size();
  EXPECT_EQ(text.substr(text.find(L'\r') + 1), ini);
  ASSERT_TRUE(real_boxes::PressButton(box, IDOK));
  // No second box: the program ends.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(real_boxes::FindBox(L"Ravelin", pi.dwProcessId), nullptr);
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  if (code == STILL_ACTIVE) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  RemoveDirectoryW(ini.c_str());
  RemovePlayerFolder(player);
}

// The top-level window's child windows of one class, top to bottom.
std::vector<HWND> Children(HWND parent, const wchar_t* cls) {
  struct Found {
    const wchar_t* cls;
    std::vector<HWND> windows;
  } found{cls, {}};
  EnumChildWindows(
      parent,
      [](HWND w, LPARAM p) -> BOOL {
        auto* f = reinterpret_cast<Found*>(p);
        wchar_t name[64];
        if (GetClassNameW(w, name, 64) && wcscmp(name, f->cls) == 0 && IsWindowVisible(w) &&
            !(wcscmp(name, L"SysListView32") == 0 && (GetWindowLongW(w, GWL_STYLE) & LVS_OWNERDRAWFIXED)))  // not the transfer list
          f->windows.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  std::sort(found.windows.begin(), found.windows.end(), [](HWND a, HWND b) {
    RECT ra, rb;
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
  });
  return found.windows;
}

// A click as the mouse gives it, at a point of a window's client area.
void Click(HWND w, int x, int y) {
  PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  PostMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

std::string FileBytes(const std::wstring& path) {
  std::string bytes;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) bytes.append(buf, got);
  CloseHandle(h);
  return bytes;
}

void PutFile(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(h);
}

TEST(DovrelSend, AFileClickedInThePcListIsSentOverTheRealOverwriteQuestion) {
  const std::wstring player = PlayerFolder(L"dovrel-send-", "[Player]\r\n");
  CreateDirectoryW((player + L"\\MUSIC").c_str(), nullptr);
  PutFile(player + L"\\MUSIC\\SONG.MP3", std::string(3000, 'o'));
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring pc = std::wstring(temp) + L"dovrel-pc-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(pc.c_str(), nullptr);
  PutFile(pc + L"song.mp3", std::string(5000, 'n'));
  // The program opens on the music folder and on the PC folder.
  const std::wstring ini = ExeFolder() + L"Dovrel.ini";
  DeleteFileW(ini.c_str());
  WritePrivateProfileStringW(L"Main", L"CardNum", L"4", ini.c_str());
  WritePrivateProfileStringW(L"Main", L"ShellListView.Path", pc.c_str(), ini.c_str());

  PROCESS_INFORMATION pi = Start(L"");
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

  HWND box = real_boxes::WaitForBox(L"ファイルの上書きの確認", pi.dwProcessId, 20000);
  ASSERT_NE(box, nullptr) << "no question";
  EXPECT_EQ(real_boxes::BoxText(box), L"ﾌﾗｯｼｭﾒﾓﾘには、すでに'song.mp3'ﾌｧｲﾙが存在します。\r上書きしますか？");
  ASSERT_TRUE(real_boxes::PressButton(box, IDYES));
  // One copy on the player, with the new bytes, under the PC file's name.
  EXPECT_TRUE(WaitFor([&] { return FileBytes(player + L"\\MUSIC\\song.mp3") == std::string(5000, 'n'); }, 20000));
  EXPECT_TRUE(WaitFor([&] { return SendMessageW(lists[1], LVM_GETITEMCOUNT, 0, 0) == 1; }, 5000));
  EXPECT_EQ(real_boxes::FindBox(L"Ravelin", pi.dwProcessId), nullptr);

  PostMessageW(mainForm, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  DeleteFileW(ini.c_str());
  DeleteFileW((pc + L"song.mp3").c_str());
  RemoveDirectoryW(pc.c_str());
  DeleteFileW((player + L"\\MUSIC\\song.mp3").c_str());
  DeleteFileW((player + L"\\MUSIC\\SONG.MP3").c_str());
  RemovePlayerFolder(player);
}

// The tool buttons just above the device list, left to right.
std::vector<HWND> DeviceButtons(HWND mainForm, HWND deviceList) {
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

TEST(DovrelReceive, AClickedPlayerFileIsFetchedOverTheRealOverwriteQuestion) {
  const std::wstring player = PlayerFolder(L"dovrel-receive-", "[Player]\r\n");
  CreateDirectoryW((player + L"\\MUSIC").c_str(), nullptr);
  PutFile(player + L"\\MUSIC\\tune.mp3", std::string(7000, 'p'));
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring pc = std::wstring(temp) + L"dovrel-got-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(pc.c_str(), nullptr);
  PutFile(pc + L"tune.mp3", std::string(10, 'x'));
  const std::wstring ini = ExeFolder() + L"Dovrel.ini";
  DeleteFileW(ini.c_str());
  WritePrivateProfileStringW(L"Main", L"CardNum", L"4", ini.c_str());
  WritePrivateProfileStringW(L"Main", L"ShellListView.Path", pc.c_str(), ini.c_str());

  PROCESS_INFORMATION pi = Start(L"");
  HWND mainForm = nullptr;
  ASSERT_TRUE(WaitFor([&] { return VisibleWindows(L"TMainForm", &mainForm) == 1; }, 20000));
  std::vector<HWND> lists;
  ASSERT_TRUE(WaitFor(
      [&] {
        lists = Children(mainForm, L"SysListView32");
        return lists.size() == 2 && SendMessageW(lists[1], LVM_GETITEMCOUNT, 0, 0) == 1;
      },
      20000));
  Click(lists[1], 30, 30);
  ASSERT_TRUE(WaitFor([&] { return SendMessageW(lists[1], LVM_GETSELECTEDCOUNT, 0, 0) == 1; }, 5000));
  // The fetch button: the second above the device list.
  const std::vector<HWND> buttons = DeviceButtons(mainForm, lists[1]);
  ASSERT_GE(buttons.size(), 2u);
  Click(buttons[1], 5, 5);

  HWND box = real_boxes::WaitForBox(L"ファイルの上書きの確認", pi.dwProcessId, 20000);
  ASSERT_NE(box, nullptr) << "no question";
  EXPECT_EQ(real_boxes::BoxText(box), L"ﾌｧｲﾙ名'tune.mp3'はすでに存在します。\r上書きしますか？");
  ASSERT_TRUE(real_boxes::PressButton(box, IDYES));
  EXPECT_TRUE(WaitFor([&] { return FileBytes(pc + L"tune.mp3") == std::string(7000, 'p'); }, 20000));
  DeleteFileW((player + L"\\MUSIC\\tune.mp3").c_str());

  EXPECT_EQ(real_boxes::FindBox(L"Ravelin", pi.dwProcessId), nullptr);

  PostMessageW(mainForm, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  DeleteFileW(ini.c_str());
  DeleteFileW((pc + L"tune.mp3").c_str());
  RemoveDirectoryW(pc.c_str());
  DeleteFileW((player + L"\\shortnames.idx").c_str());
  RemovePlayerFolder(player);
}

}  // namespace
