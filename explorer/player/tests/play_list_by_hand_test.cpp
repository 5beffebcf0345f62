// Play lists and the command line of the real explorer, driven from outside
// through its own windows: a WAV file whose rate no output plays, named on
// the command line, says so once the window shows; lists with #EXTINF
// lines, with the UTF-8 mark, with a comment longer than what is held of a
// list and in UTF-16 go through the player (picked in the PC list) and the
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

// The windows a test of play lists drives: the frame, the PC list, the
// transfer list and its "+".
struct ListWindows {
  HWND mainForm = nullptr, pcList = nullptr, transfer = nullptr, add = nullptr;
  int Selected() const { return int(SendMessageW(pcList, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); }
  bool TitleShows(const std::wstring& title) const {
    return WaitFor([&] { return ChildWithText(mainForm, title, kVisibleOnly) != nullptr; }, 30000);
  }
};

// The windows of the program `pid` started, once its PC list shows `files`
// files.
void FindListWindows(DWORD pid, int files, ListWindows* w) {
  FindPcWindows(pid, &w->mainForm, &w->pcList, files);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_NE(w->transfer = TransferListOf(w->mainForm), nullptr);
  ASSERT_NE(w->add = TransferAddButton(w->mainForm, w->transfer), nullptr);
}

using CommandLineByHand = RealDovrelTest;
class PlayListsByHand : public RealDovrelTest {
 protected:
  // The program started on the PC folder `lists`, which holds `files`
  // files, and its windows.
  Dovrel& StartOn(const std::wstring& lists, int files, ListWindows* w) {
    OpenOnMusicNextStart(lists);
    Dovrel& app = Start();
    FindListWindows(app.Pid(), files, w);
    return app;
  }
};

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
// a comment of 9 MB, longer than what is held of a list, gives the three
// songs after it, in both, without a box.
TEST_F(PlayListsByHand, CommentLinesTheUtf8MarkAndALongComment) {
  constexpr int kSongs = 6000;
  Player(L"dovrel-lists-", "[Player]\r\n");
  const std::wstring songs = TempFolder(L"dovrel-lists-songs-") + L"\\";
  const std::wstring lists = TempFolder(L"dovrel-lists-pc-") + L"\\";
  ASSERT_TRUE(PutFile(songs + L"s0.mp3", Mp3()));
  ASSERT_TRUE(PutFile(songs + L"t0.mp3", Mp3()));
  ASSERT_TRUE(PutFile(songs + L"s1.mp3", "not MPEG"));
  for (const wchar_t* name : {L"t1.mp3", L"t2.mp3"}) ASSERT_TRUE(PutFile(songs + name, "not MPEG"));
  for (int i = 2; i < kSongs; ++i) {
    const std::wstring name = songs + L"s" + std::to_wstring(i) + L".mp3";
    if (!CreateHardLinkW(name.c_str(), (songs + L"s1.mp3").c_str(), nullptr)) {
      ASSERT_TRUE(PutFile(name, "not MPEG"));
    }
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
  ASSERT_TRUE(PutFile(lists + L"long.m3u", "#" + std::string(9 << 20, 'x') + "\r\n" + folder + "t0.mp3\r\n" + folder +
                                               "t1.mp3\r\n" + folder + "t2.mp3\r\n"));
  ListWindows w;
  Dovrel& app = StartOn(lists, 3, &w);
  if (HasFatalFailure()) return;
  const HWND mainForm = w.mainForm, pcList = w.pcList, transfer = w.transfer, add = w.add;
  const HWND cancel = ChildWithText(mainForm, L"×");
  ASSERT_NE(cancel, nullptr);

  // The list with the mark: both songs, the first one first.
  Click(pcList, 30, 30);
  ASSERT_TRUE(WaitFor([&] { return w.Selected() == 0; }, 10000));
  EXPECT_TRUE(w.TitleShows(L"[1-2] s0.mp3"));

  // The #EXTINF list in the player, then in the transfer list.
  Key(pcList, VK_DOWN);
  ASSERT_TRUE(WaitFor([&] { return w.Selected() == 1; }, 10000));
  EXPECT_TRUE(w.TitleShows(L"[1-6000] s0.mp3"));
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

  // A comment of 9 MB before three songs: all three, in the player and in
  // the transfer list, and no box.
  Key(pcList, VK_DOWN);
  ASSERT_TRUE(WaitFor([&] { return w.Selected() == 2; }, 10000));
  EXPECT_TRUE(w.TitleShows(L"[1-3] t0.mp3"));
  Click(add, 5, 5);
  EXPECT_TRUE(WaitFor([&] { return Rows(transfer) == kSongs + 3; }, 60000)) << Rows(transfer) << " rows";
  EXPECT_TRUE(WaitFor([&] { return ChildWithText(mainForm, L"6003 ﾌｧｲﾙ", kVisibleOnly) != nullptr; }, 10000));
  SendMessageTimeoutW(mainForm, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer);
  if (HWND box = FindBox(L"", app.Pid())) {
    ADD_FAILURE() << "a box for a long comment: " << BoxText(box);
    PressButton(box, IDOK);
  }
  RemoteList rows(transfer);
  ASSERT_TRUE(rows.Ready());
  for (int i = 0; i < 3; ++i) {
    const std::wstring path = songs + L"t" + std::to_wstring(i) + L".mp3[";
    EXPECT_EQ(rows.Text(kSongs + i).rfind(path, 0), 0u) << "row " << kSongs + i;
  }
  EXPECT_TRUE(app.Close(mainForm));
}

// The bytes of a text in UTF-16 with its mark: little-endian or big-endian.
std::string Utf16(const std::wstring& text, bool bigEndian) {
  std::string bytes;
  for (wchar_t c : L"\xFEFF" + text) {
    const char high = char(uint16_t(c) >> 8), low = char(c & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// Lists saved in UTF-16, little- and big-endian, each with its mark: the
// player plays their songs and the transfer list adds them, by the names
// they give. A list file is never a track of the player: the mark FF FE
// reads as the header of an MPEG Layer I frame, and a UTF-16 list that
// names nothing the player takes leaves its list as it was.
TEST_F(PlayListsByHand, Utf16ListsAndNoListAsATrack) {
  Player(L"dovrel-utf16-", "[Player]\r\n");
  const std::wstring songs = TempFolder(L"dovrel-utf16-songs-") + L"\\";
  const std::wstring lists = TempFolder(L"dovrel-utf16-pc-") + L"\\";
  for (const wchar_t* name : {L"曲.mp3", L"表示.mp3", L"歌.mp3", L"音楽.mp3"}) ASSERT_TRUE(PutFile(songs + name, Mp3()));
  ASSERT_TRUE(PutFile(songs + L"読んで.txt", "not a song"));
  auto list = [&](std::initializer_list<const wchar_t*> names) {
    std::wstring text = L"#EXTM3U\r\n";
    for (const wchar_t* name : names) text += std::wstring(L"#EXTINF:1,") + name + L"\r\n" + songs + name + L"\r\n";
    return text;
  };
  // Sorted by name in the PC list: be.m3u, le.m3u, other.m3u.
  ASSERT_TRUE(PutFile(lists + L"be.m3u", Utf16(list({L"曲.mp3", L"表示.mp3"}), true)));
  ASSERT_TRUE(PutFile(lists + L"le.m3u", Utf16(list({L"歌.mp3", L"音楽.mp3"}), false)));
  ASSERT_TRUE(PutFile(lists + L"other.m3u", Utf16(list({L"読んで.txt", L"なし.mp3"}), false)));
  ListWindows w;
  Dovrel& app = StartOn(lists, 3, &w);
  if (HasFatalFailure()) return;
  const HWND mainForm = w.mainForm, pcList = w.pcList, transfer = w.transfer, add = w.add;
  RemoteList rows(transfer);
  ASSERT_TRUE(rows.Ready());
  // Each list picked in the player, then added to the transfer list.
  const struct {
    const wchar_t* title;
    std::vector<std::wstring> rows;  // the paths of the transfer list's rows after the add
  } picks[] = {
      {L"[1-2] 曲.mp3", {songs + L"曲.mp3", songs + L"表示.mp3"}},
      {L"[1-2] 歌.mp3", {songs + L"曲.mp3", songs + L"表示.mp3", songs + L"歌.mp3", songs + L"音楽.mp3"}},
      // The player keeps the list it had; the transfer list takes the text
      // file.
      {L"[1-2] 歌.mp3",
       {songs + L"曲.mp3", songs + L"表示.mp3", songs + L"歌.mp3", songs + L"音楽.mp3", songs + L"読んで.txt"}},
  };
  for (int i = 0; i < 3; ++i) {
    if (i == 0) {
      Click(pcList, 30, 30);
    } else {
      Key(pcList, VK_DOWN);
    }
    ASSERT_TRUE(WaitFor([&] { return w.Selected() == i; }, 10000));
    EXPECT_TRUE(w.TitleShows(picks[i].title)) << "list " << i;
    Click(add, 5, 5);
    const size_t want = picks[i].rows.size();
    EXPECT_TRUE(WaitFor([&] { return size_t(Rows(transfer)) == want; }, 30000)) << Rows(transfer) << " rows";
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(mainForm, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer);
    for (size_t r = 0; r < want && r < size_t(Rows(transfer)); ++r)
      EXPECT_EQ(rows.Text(int(r)).rfind(picks[i].rows[r] + L"[", 0), 0u) << "list " << i << ", row " << r;
    if (HWND box = FindBox(L"", app.Pid())) {
      ADD_FAILURE() << "a box for list " << i << ": " << BoxText(box);
      PressButton(box, IDOK);
    }
    for (const wchar_t* name : {L"be.m3u", L"le.m3u", L"other.m3u"})
      EXPECT_EQ(ChildWithText(mainForm, std::wstring(L"[1-1] ") + name, kVisibleOnly), nullptr)
          << "the player took " << name << " for a track";
  }
  EXPECT_TRUE(app.Close(mainForm));
}

}  // namespace
