// The device pane against a scripted player: start, poll, unplug and replug,
// listing failures, folder limits, the format question and the status bar.
#include <gtest/gtest.h>

#include "FakeDevice.h"

namespace dovrel {
namespace {

using testing::FakePlayer;
using testing::RecordingPane;

class DevicePaneTest : public ::testing::Test {
 protected:
  DevicePaneTest() {
    player.folders[4] = {{L"Hello Brindle.mp3", 1025}, {L"Welcome.mp3", 1048576}};
    player.folders[5] = {{L"README.TXT", 27}};
  }
  FakePlayer player;
  RecordingPane view;
  DevicePane pane{player, view};
};

TEST_F(DevicePaneTest, StartListsTheFolderInUse) {
  view.folder = 4;
  pane.FirstTick();
  EXPECT_TRUE(player.active);
  EXPECT_EQ(player.current, 4);
  EXPECT_TRUE(view.poll);
  EXPECT_TRUE(view.led);
  EXPECT_EQ(view.state, L"DVR動作中");
  EXPECT_EQ(view.stateHistory.front(), L"ファイル情報を取得中...");
  EXPECT_EQ(view.flash, L"ﾌﾗｯｼｭﾒﾓﾘ: 62MB");
  EXPECT_EQ(view.firmware, L"Firmware Version : BR-100 1.2");
  ASSERT_EQ(view.rows.size(), 2u);
  EXPECT_EQ(view.rows[0].name, L"Hello Brindle.mp3");
  EXPECT_EQ(view.rows[0].size, L"2KB");
  EXPECT_EQ(view.rows[1].size, L"1,024KB");
  EXPECT_EQ(view.usage, 50);
  EXPECT_EQ(view.usageHint, L"ﾌﾗｯｼｭﾒﾓﾘ使用: 50%\r(空きﾒﾓﾘ領域 : 30.52MB)");
  EXPECT_EQ(view.freeText, L"32,000,000");
  EXPECT_EQ(pane.ClusterSize(), 16384u);

  // Later ticks only check the player: the identity is unchanged.
  const int inits = player.inits;
  pane.Tick();
  pane.Tick();
  EXPECT_EQ(player.inits, inits);
  EXPECT_EQ(view.rows.size(), 2u);
}

TEST_F(DevicePaneTest, UnplugAndReplugUnderThePoll) {
  view.folder = 5;
  pane.FirstTick();
  ASSERT_EQ(view.rows.size(), 1u);

  player.connected = false;
  pane.Tick();
  EXPECT_EQ(view.state, L"DVRが見つかりません。");
  EXPECT_FALSE(view.led);
  EXPECT_TRUE(view.rows.empty());
  EXPECT_EQ(view.flash, L"ﾌﾗｯｼｭﾒﾓﾘ");
  EXPECT_EQ(view.usage, 0);
  EXPECT_EQ(view.freeText, L"0");
  EXPECT_FALSE(pane.PortOpen());
  EXPECT_TRUE(view.poll);  // keeps retrying
  EXPECT_TRUE(view.warnings.empty());  // the poll reports on the label only

  // Every tick tries to open the link again.
  const int opens = player.opens;
  pane.Tick();
  pane.Tick();
  EXPECT_EQ(player.opens, opens + 2);
  EXPECT_EQ(view.state, L"DVRが見つかりません。");
  EXPECT_EQ(pane.ClusterSize(), 0u);

  // Plugged in again: the tick that opens the link selects the folder, the
  // next one reads it.
  player.connected = true;
  player.current = 0;
  pane.Tick();
  EXPECT_TRUE(pane.PortOpen());
  EXPECT_EQ(player.current, 5);
  EXPECT_TRUE(view.rows.empty());
  pane.Tick();
  EXPECT_TRUE(view.led);
  EXPECT_EQ(view.state, L"DVR動作中");
  ASSERT_EQ(view.rows.size(), 1u);
  EXPECT_EQ(view.rows[0].name, L"README.TXT");
}

TEST_F(DevicePaneTest, NoPlayerAtStartShowsTheBoxAndRetries) {
  player.connected = false;
  pane.FirstTick();
  ASSERT_EQ(view.warnings.size(), 1u);
  EXPECT_EQ(view.warnings[0],
            L"DVRが見つかりません。\r(USBｹｰﾌﾞﾙが正確に接続されているか\r電源がONになっているか確認してください。)");
  EXPECT_TRUE(view.poll);
  EXPECT_EQ(view.firmware, L"Firmware Version :");

  // A folder button pressed meanwhile only changes which button is down.
  view.folder = 4;
  pane.FolderButton(4);
  EXPECT_EQ(player.current, 0);

  player.connected = true;
  pane.Tick();
  EXPECT_EQ(player.current, 4);
  pane.Tick();
  EXPECT_EQ(view.rows.size(), 2u);
}

TEST_F(DevicePaneTest, FatalPortErrorsStopThePollForGood) {
  for (int code : {int{kIoPortAbnormal}, int{kIoPortUnusable}, 0, 9}) {
    FakePlayer p;
    RecordingPane v;
    DevicePane pane2{p, v};
    pane2.FirstTick();
    p.absentIoCode = code;
    p.connected = false;
    pane2.Tick();
    EXPECT_FALSE(v.poll) << code;
    EXPECT_TRUE(pane2.PollStopped());
    // A folder button needs a known player, so nothing restarts it.
    pane2.FolderButton(2);
    EXPECT_FALSE(v.poll);
    const wchar_t* text = code == kIoPortAbnormal   ? L"Printer Port is abnormal."
                          : code == kIoPortUnusable ? L"Can't use the Printer Port."
                                                    : L"DVR内部ｴﾗｰ";
    EXPECT_EQ(v.state, text);
  }
}

TEST_F(DevicePaneTest, FailedInitializeReportsClearsAndTriesAgain) {
  view.folder = 4;
  player.initFailsWith = kFatAccess;
  pane.FirstTick();
  EXPECT_EQ(view.state, L"ﾌﾗｯｼｭﾒﾓﾘにｱｸｾｽできません。");
  EXPECT_FALSE(view.led);
  EXPECT_TRUE(view.rows.empty());
  EXPECT_FALSE(pane.Formatted());

  // Not stuck behind "reading": every tick reads again and reports again,
  // until the layer answers.
  const int inits = player.inits;
  pane.Tick();
  EXPECT_EQ(player.inits, inits + 1);
  EXPECT_EQ(view.state, L"ﾌﾗｯｼｭﾒﾓﾘにｱｸｾｽできません。");
  player.initFailsWith = -1;
  pane.Tick();
  EXPECT_EQ(view.state, L"DVR動作中");
  EXPECT_EQ(view.rows.size(), 2u);
  EXPECT_TRUE(pane.Formatted());
}

TEST_F(DevicePaneTest, FailedInitializeCodesTwoToFive) {
  const struct {
    int code;
    const wchar_t* state;
  } cases[] = {
      {kFatFileOpen, L"ﾌｧｲﾙが開けません。"},
      {kFatWrongMedia, L"ﾌﾗｯｼｭﾒﾓﾘが違います。"},
      {kFatInternal, L"内部FATｴﾗｰ"},
  };
  for (const auto& c : cases) {
    FakePlayer p;
    RecordingPane v;
    DevicePane pane2{p, v};
    p.initFailsWith = c.code;
    pane2.FirstTick();
    EXPECT_EQ(v.state, c.state);
    EXPECT_FALSE(v.led);
    EXPECT_EQ(v.warnings.size(), c.code == kFatInternal ? 1u : 0u);
    // The identity is kept: the folder is not read again on later ticks.
    const int inits = p.inits;
    pane2.Tick();
    EXPECT_EQ(p.inits, inits);
  }
}

TEST_F(DevicePaneTest, UnformattedMemoryAsksToFormat) {
  player.initFailsWith = kFatUnformatted;
  view.answer = false;
  pane.FirstTick();
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.flash, L"ﾌﾗｯｼｭﾒﾓﾘ:初期化されていません");
  EXPECT_FALSE(pane.Formatted());
  EXPECT_EQ(player.formats, 0);
  pane.Tick();
  EXPECT_EQ(view.questions.size(), 1u);  // asked once per identity

  FakePlayer p;
  RecordingPane v;
  DevicePane pane2{p, v};
  p.initFailsWith = kFatUnformatted;
  v.answer = true;
  p.formatWorks = false;
  pane2.FirstTick();
  EXPECT_EQ(p.formats, 1);
  EXPECT_EQ(v.panel[1], L"ﾌﾗｯｼｭﾒﾓﾘの初期化中...");
  ASSERT_EQ(v.warnings.size(), 1u);
  EXPECT_EQ(v.warnings[0], L"初期化できません。（読込み/書込みｴﾗｰ）");
  EXPECT_FALSE(pane2.Formatted());
  EXPECT_FALSE(v.wait);
}

TEST_F(DevicePaneTest, FailedListingIsReported) {
  view.folder = 4;
  player.listFailsAt = 1;
  player.ioError = kIoNoDevice;
  pane.FirstTick();
  EXPECT_EQ(view.state, L"DVRが見つかりません。");
  EXPECT_TRUE(view.rows.empty());
  EXPECT_FALSE(view.led);
  EXPECT_EQ(pane.CurCardId(), -1);
  EXPECT_FALSE(pane.PortOpen());
  EXPECT_FALSE(view.wait);
}

// The shown rows, the button that is down and the library's current folder
// name one folder: the rows are that folder's files, or there are none.
void ExpectAgreement(const FakePlayer& player, const RecordingPane& view, const char* step) {
  EXPECT_EQ(player.current, view.folder) << step;
  if (view.rows.empty()) return;
  const auto& files = player.folders[view.folder];
  ASSERT_EQ(view.rows.size(), files.size()) << step;
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(view.rows[i].name, files[i].first) << step;
}

TEST_F(DevicePaneTest, AfterAFailedListingFolderButtonRowsAndLibraryAgree) {
  // Failures that leave the link open, reached by a refresh or by the poll's
  // first read; then the user picks another folder and the player recovers.
  const struct {
    int32_t code;
    bool byRefresh;
  } cases[] = {{kFatUnformatted, true}, {kFatFileOpen, true},  {kFatWrongMedia, false},
               {kFatInternal, false},   {0, true},             {77, false}};
  for (const auto& c : cases) {
    FakePlayer p;
    p.folders[4] = player.folders[4];
    p.folders[5] = player.folders[5];
    RecordingPane v;
    DevicePane pn(p, v);
    v.folder = 4;
    const std::string label = "code " + std::to_string(c.code) + (c.byRefresh ? " refresh" : " poll");
    if (c.byRefresh) {
      pn.FirstTick();
      ASSERT_EQ(v.rows.size(), 2u) << label;
      p.listFailsAt = 0;
      p.listFailsWith = c.code;
      pn.Refresh();
    } else {
      p.listFailsAt = 1;
      p.listFailsWith = c.code;
      pn.FirstTick();
    }
    ASSERT_TRUE(pn.PortOpen()) << label;
    ASSERT_EQ(pn.CurCardId(), -1) << label;
    EXPECT_TRUE(v.rows.empty()) << label;
    ExpectAgreement(p, v, (label + ", failed").c_str());

    // The data button, while nothing is shown.
    v.folder = 5;
    pn.FolderButton(5);
    ExpectAgreement(p, v, (label + ", data pressed").c_str());

    // Recovery: the poll reads the folder whose button is down.
    p.listFailsAt = -1;
    pn.Tick();
    ASSERT_EQ(v.rows.size(), 1u) << label;
    EXPECT_EQ(v.rows[0].name, L"README.TXT") << label;
    ExpectAgreement(p, v, (label + ", recovered").c_str());

    // Had the library's folder moved meanwhile (a hidden card button), the
    // next full read still follows the button that is down.
    p.listFailsAt = 0;
    pn.Refresh();
    p.current = 0;
    p.listFailsAt = -1;
    pn.Tick();
    ASSERT_EQ(v.rows.size(), 1u) << label;
    ExpectAgreement(p, v, (label + ", re-read").c_str());
  }
}

TEST_F(DevicePaneTest, FilesOfFourGigabytesLessOneAreListedAndDoNotEndTheList) {
  player.folders[4] = {{L"a.mp3", 1}, {L"huge.mp3", 4294967295LL}, {L"b.mp3", 4294967294LL}, {L"c.mp3", 0}};
  view.folder = 4;
  view.focus = true;
  pane.FirstTick();
  ASSERT_EQ(view.rows.size(), 4u);
  EXPECT_EQ(view.rows[1].name, L"huge.mp3");
  EXPECT_EQ(view.rows[1].bytes, 4294967295u);
  EXPECT_EQ(view.rows[1].size, L"4,194,304KB");
  EXPECT_EQ(view.rows[3].name, L"c.mp3");
  EXPECT_EQ(view.state, L"DVR動作中");
}

TEST_F(DevicePaneTest, AListingThatNeverEndsStopsAtTheLastIndexTheLibraryReads) {
  struct Endless : FakePlayer {
    bool FileInfo(int, std::wstring& name, int64_t& size) override {
      name = L"again.mp3";
      size = 10;
      return true;
    }
  } endless;
  RecordingPane v;
  DevicePane pn(endless, v);
  v.folder = 4;
  pn.FirstTick();
  EXPECT_EQ(v.rows.size(), 512u);
  EXPECT_EQ(v.warnings.size(), 1u);  // the listing ends at the first refused entry
}

TEST_F(DevicePaneTest, FolderLimitsRefuseRowsWithABox) {
  for (int i = 0; i < 101; ++i) player.folders[0].push_back({L"V" + std::to_wstring(i) + L".dvf", 512});
  for (int i = 0; i < 513; ++i) player.folders[4].push_back({L"T" + std::to_wstring(i) + L".mp3", 4096});
  pane.FirstTick();
  EXPECT_EQ(view.rows.size(), 99u);
  // One box per listing, however many files are past the limit.
  ASSERT_EQ(view.warnings.size(), 1u);
  EXPECT_EQ(view.warnings[0], L"ﾌｧｲﾙ数が限度を超えています。（99ﾌｧｲﾙ）");

  view.warnings.clear();
  view.folder = 4;
  pane.FolderButton(4);
  EXPECT_EQ(view.rows.size(), 512u);
  ASSERT_EQ(view.warnings.size(), 1u);  // 2 seeded files + 513: three past the limit
  EXPECT_EQ(view.warnings[0], L"ﾌｧｲﾙ数が限度を超えています。（512ﾌｧｲﾙ）");
  view.warnings.clear();
  pane.Refresh();
  EXPECT_EQ(view.warnings.size(), 1u);
}

// The library answers listings from its cache until it is told the cache is
// stale: F5, the refresh button, a folder button and the re-read after a
// send all tell it first, so that what the player holds now is listed.
TEST_F(DevicePaneTest, RefreshesReadThePlayerNotTheCache) {
  view.folder = 5;
  pane.FirstTick();
  ASSERT_EQ(view.rows.size(), 1u);
  int marks = player.staleMarks;
  view.led = true;
  pane.Refresh();  // F5
  EXPECT_EQ(player.staleMarks, ++marks);
  pane.RefreshButton();
  EXPECT_EQ(player.staleMarks, ++marks);
  pane.RefreshSelect({L"C:\\x\\README.TXT"});
  EXPECT_EQ(player.staleMarks, ++marks);
  player.folders[5].push_back({L"new.txt", 5});
  pane.FolderButton(5);
  EXPECT_EQ(player.staleMarks, ++marks);
  EXPECT_EQ(view.rows.size(), 2u);
  // The poll of a known player reads nothing again.
  pane.Tick();
  EXPECT_EQ(player.staleMarks, marks);
}

// The library answers a listing from its cache when the player cannot be
// read: F5 must not show those rows as fresh. The failed read is told as the
// poll tells it, the pane is emptied, and the poll reads again until the
// player answers.
TEST_F(DevicePaneTest, ARefreshThatCannotReadThePlayerSaysSo) {
  view.folder = 4;
  pane.FirstTick();
  ASSERT_EQ(view.rows.size(), 2u);
  view.poll = true;
  player.initFailsWith = kFatAccess;  // the listing itself still answers
  player.current = 1;                 // where a failed full read leaves the library
  EXPECT_FALSE(pane.Refresh());
  EXPECT_EQ(view.state, L"ﾌﾗｯｼｭﾒﾓﾘにｱｸｾｽできません。");
  EXPECT_TRUE(view.rows.empty());
  EXPECT_FALSE(view.led);
  EXPECT_EQ(pane.CurCardId(), -1);
  EXPECT_EQ(player.current, 4);
  EXPECT_TRUE(view.poll);
  EXPECT_FALSE(view.wait);
  EXPECT_TRUE(view.warnings.empty());

  pane.Tick();
  EXPECT_EQ(view.state, L"ﾌﾗｯｼｭﾒﾓﾘにｱｸｾｽできません。");
  player.initFailsWith = -1;
  pane.Tick();
  EXPECT_EQ(view.state, L"DVR動作中");
  EXPECT_EQ(view.rows.size(), 2u);
  EXPECT_TRUE(pane.Refresh());
}

TEST_F(DevicePaneTest, StatusBarAndNeededMemory) {
  view.folder = 4;
  view.focus = true;
  pane.FirstTick();
  EXPECT_EQ(view.panel[0], L"2 個のオブジェクト");
  EXPECT_EQ(view.panel[1], L"1.00MB (空きﾌﾗｯｼｭﾒﾓﾘ領域 : 30.52MB)");
  view.rows[0].selected = true;
  pane.ShowStatistics();
  EXPECT_EQ(view.panel[0], L"1 個のオブジェクトを選択");
  EXPECT_EQ(view.panel[1], L"1.00KB");

  pane.SetNeeded(1000);
  EXPECT_EQ(view.neededText, L"1,000");
  EXPECT_EQ(view.neededColour, kEnoughColour);
  pane.SetNeeded(32000001);
  EXPECT_EQ(view.neededColour, kShortColour);
  pane.SetFree(0);
  pane.SetNeeded(0);
  EXPECT_EQ(view.neededText, L"0");
  EXPECT_EQ(view.neededColour, kShortColour);  // nothing free
}

TEST_F(DevicePaneTest, RefreshSelectMarksTheSentFiles) {
  view.folder = 4;
  pane.FirstTick();
  player.folders[4].push_back({L"New Song.mp3", 5000});
  view.poll = true;
  pane.RefreshSelect({L"C:\\Music\\new song.MP3", L"D:\\welcome.mp3"});
  ASSERT_EQ(view.rows.size(), 3u);
  EXPECT_FALSE(view.rows[0].selected);
  EXPECT_TRUE(view.rows[1].selected);
  EXPECT_TRUE(view.rows[2].selected);
  EXPECT_EQ(view.shownRow, 2);
  EXPECT_TRUE(view.poll);  // the poll's state is restored

  // Without a known player nothing is read from the layer's cache.
  player.connected = false;
  pane.Tick();
  pane.Refresh();
  EXPECT_TRUE(view.rows.empty());
}

}  // namespace
}  // namespace dovrel
