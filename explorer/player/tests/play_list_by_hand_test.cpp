// Play lists and the command line of the real explorer, driven from outside
// through its own windows: a WAV file whose rate no output plays, named on
// the command line, says so once the window shows; lists with #EXTINF
// lines, with the UTF-8 mark and with a line longer than the part of a list
// that is read go through the player (picked in the PC list) and the
// transfer list ("+") as their users meet them.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RealDovrel.h"

namespace {

using namespace real_dovrel;

const wchar_t kCutText[] = L"再生ﾘｽﾄのﾌｧｲﾙ数が限度を超えています。（10000ﾌｧｲﾙ）";

std::string Le(uint32_t value, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += char((value >> (8 * i)) & 0xFF);
  return s;
}

// A PCM WAV file of 16-bit mono samples at `rate`, `bytes` of silence.
std::string Wav(uint32_t rate, uint32_t bytes) {
  const std::string fmt = Le(1, 2) + Le(1, 2) + Le(rate, 4) + Le(rate * 2, 4) + Le(2, 2) + Le(16, 2);
  const std::string body = "WAVE" + std::string("fmt ") + Le(16, 4) + fmt + "data" + Le(bytes, 4) + std::string(bytes, '\0');
  return "RIFF" + Le(uint32_t(body.size()), 4) + body;
}

// Forty frames of MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, stereo: silence.
std::string Mp3() {
  std::string frame = "\xFF\xFB\x90\x00";
  frame += std::string(417 - frame.size(), '\0');
  std::string file;
  for (int i = 0; i < 40; ++i) file += frame;
  return file;
}

using CommandLineByHand = RealDovrelTest;
using PlayListsByHand = RealDovrelTest;

// The box of a WAV file that cannot be played stands over the main window,
// not alone on the desktop before it; once closed, the window goes on.
TEST_F(CommandLineByHand, TheRateBoxOfAWavComesOnceTheWindowShows) {
  Player(L"dovrel-rate-", "[Player]\r\n");
  const std::wstring wav = TempFolder(L"dovrel-rate-pc-") + L"\\odd rate.wav";
  ASSERT_TRUE(PutFile(wav, Wav(999, 4000)));
  OpenOnMusicNextStart(L"");
  Dovrel& app = Start(L"\"" + wav + L"\"");
  const HWND box = WaitForBox(L"Ravelin", app.Pid(), 30000);
  ASSERT_NE(box, nullptr) << "no box for the rate";
  HWND mainForm = nullptr;
  EXPECT_EQ(VisibleWindows(L"TMainForm", &mainForm, app.Pid()), 1) << "the box came before the window";
  EXPECT_NE(BoxText(box).find(L"999 Hz"), std::wstring::npos);
  PressButton(box, IDOK);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 10000));
  ASSERT_NE(mainForm = MainFormOf(app.Pid(), 10000), nullptr);
  DWORD_PTR answer = 0;
  EXPECT_TRUE(SendMessageTimeoutW(mainForm, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer));
  EXPECT_EQ(FindBox(L"", app.Pid()), nullptr) << "a second box";
  EXPECT_TRUE(app.Close(mainForm));
}

// 6,000 songs each after its #EXTINF line: every one in the player's list
// and in the transfer list, without the box for entries left out. A list
// saved with the UTF-8 mark keeps its first song; one whose first line is
// longer than what is read of a list says that the rest was left out.
TEST_F(PlayListsByHand, CommentLinesTheUtf8MarkAndALongLine) {
  constexpr int kSongs = 6000;
  Player(L"dovrel-lists-", "[Player]\r\n");
  const std::wstring songs = TempFolder(L"dovrel-lists-songs-") + L"\\";
  const std::wstring lists = TempFolder(L"dovrel-lists-pc-") + L"\\";
  ASSERT_TRUE(PutFile(songs + L"s0.mp3", Mp3()));
  ASSERT_TRUE(PutFile(songs + L"s1.mp3", "not MPEG"));
  for (int i = 2; i < kSongs; ++i) {
    const std::wstring name = songs + L"s" + std::to_wstring(i) + L".mp3";
    if (!CreateHardLinkW(name.c_str(), (songs + L"s1.mp3").c_str(), nullptr)) ASSERT_TRUE(PutFile(name, "not MPEG"));
  }
  std::string folder;
  for (wchar_t c : songs) folder += char(c);
  ASSERT_TRUE(std::all_of(songs.begin(), songs.end(), [](wchar_t c) { return c < 0x80; })) << "a folder named in ASCII";
  std::string extinf = "#EXTM3U\r\n";
  for (int i = 0; i < kSongs; ++i)
    extinf += "#EXTINF:215,Artist - Title " + std::to_string(i) + "\r\n" + folder + "s" + std::to_string(i) + ".mp3\r\n";
  // Sorted by name in the PC list: bom.m3u, extinf.m3u, long.m3u.
  ASSERT_TRUE(PutFile(lists + L"bom.m3u", "\xEF\xBB\xBF" + folder + "s0.mp3\r\n" + folder + "s1.mp3\r\n"));
  ASSERT_TRUE(PutFile(lists + L"extinf.m3u", extinf));
  ASSERT_TRUE(PutFile(lists + L"long.m3u", "#" + std::string(9 << 20, 'x') + "\r\n" + folder + "s0.mp3\r\n"));
  OpenOnMusicNextStart(lists);
  Dovrel& app = Start();
  HWND mainForm = nullptr, pcList = nullptr;
  FindPcWindows(app.Pid(), &mainForm, &pcList, 3);
  if (HasFatalFailure()) return;
  const HWND transfer = TransferListOf(mainForm);
  ASSERT_NE(transfer, nullptr);
  const HWND add = TransferAddButton(mainForm, transfer);
  ASSERT_NE(add, nullptr);
  const HWND cancel = ChildWithText(mainForm, L"×");
  ASSERT_NE(cancel, nullptr);
  auto selected = [&] { return int(SendMessageW(pcList, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); };
  auto titleShows = [&](const std::wstring& title) {
    return WaitFor([&] { return ChildWithText(mainForm, title, kVisibleOnly) != nullptr; }, 30000);
  };

  // The list with the mark: both songs, the first one first.
  Click(pcList, 30, 30);
  ASSERT_TRUE(WaitFor([&] { return selected() == 0; }, 10000));
  EXPECT_TRUE(titleShows(L"[1-2] s0.mp3"));

  // The #EXTINF list in the player, then in the transfer list.
  Key(pcList, VK_DOWN);
  ASSERT_TRUE(WaitFor([&] { return selected() == 1; }, 10000));
  EXPECT_TRUE(titleShows(L"[1-6000] s0.mp3"));
  Click(add, 5, 5);
  EXPECT_TRUE(WaitFor(
      [&] { return SendMessageW(transfer, LVM_GETITEMCOUNT, 0, 0) == kSongs && !IsWindowVisible(cancel); }, 120000))
      << SendMessageW(transfer, LVM_GETITEMCOUNT, 0, 0) << " rows";
  EXPECT_TRUE(WaitFor([&] { return ChildWithText(mainForm, L"6000 ﾌｧｲﾙ", kVisibleOnly) != nullptr; }, 10000));
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(mainForm, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer);
  if (HWND box = FindBox(L"", app.Pid())) {
    ADD_FAILURE() << "a box after a whole list";
    PressButton(box, IDOK);
  }

  // A first line of 9 MB: the box says what was left out, and the player
  // keeps the list it had.
  Key(pcList, VK_DOWN);
  ASSERT_TRUE(WaitFor([&] { return selected() == 2; }, 10000));
  const HWND box = WaitForBox(L"Ravelin", app.Pid(), 30000);
  ASSERT_NE(box, nullptr) << "nothing said of the long line";
  EXPECT_EQ(BoxText(box).rfind(kCutText, 0), 0u);
  PressButton(box, IDOK);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 10000));
  EXPECT_NE(ChildWithText(mainForm, L"[1-6000] s0.mp3", kVisibleOnly), nullptr);
  EXPECT_TRUE(app.Close(mainForm));
}

}  // namespace
