// The explorer's forms in this process, against the simulated player: start
// with and without a player, unplug and replug under the running poll, the
// folder limits, the transfer dialog, the about box, the LED and the
// settings file. Boxes are answered through the layer's message-box seam.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "AboutBox.h"
#include "device/ProgressDialog.h"
#include "FormsHarness.h"
#include "MainForm.h"
#include "Ostrel.h"
#include "vcl/dialogs.h"
#include "vcl/inifiles.h"

using namespace formsharness;

namespace {

// A player folder of our own with a few files, and the player's switches.
class Player {
 public:
  Player() {
    dir_ = UsePlayerWithFolders(NewTempFolder(L"dovrel-forms-"));
  }
  const std::wstring& Dir() const { return dir_; }
  std::wstring In(const wchar_t* folder, const std::wstring& name) const {
    return dir_ + L"\\" + folder + L"\\" + name;
  }
  void SetUnplugged(bool unplugged) {
    SetEnvironmentVariableW(L"BRINDLE_PLAYER_UNPLUGGED", unplugged ? L"1" : L"0");
  }
  void SetDelayMs(int ms) { SetEnvironmentVariableW(L"BRINDLE_PLAYER_DELAY_MS", std::to_wstring(ms).c_str()); }

 private:
  std::wstring dir_;
};

Player* player = nullptr;
TRecordingResponder* boxes = nullptr;

std::wstring StateText() { return MainForm->StaticText2->Caption(); }
bool LedLit() { return MainForm->Led->State() == LEDOn; }

// The forms are made once, the way the program makes them.
class Explorer : public ::testing::Environment {
 public:
  void SetUp() override {
    player = new Player;
    WriteFileBytes(player->In(L"A", L"memo1.dvf"), 1025);
    WriteFileBytes(player->In(L"A", L"\x4F1A\x8B70\x30E1\x30E2.dvf"), 1048576);  // "会議メモ"
    WriteFileBytes(player->In(L"MUSIC", L"Hello.mp3"), 70000, 'm');
    for (int i = 0; i < 100; ++i) WriteFileBytes(player->In(L"B", L"V" + std::to_wstring(100 + i) + L".dvf"), 512);
    player->SetUnplugged(true);

    // No settings file yet; three reverb presets and one other section.
    DeleteFileW((ExeFolder() + L"Dovrel.ini").c_str());
    std::ofstream reverb((ExeFolder() + L"Reverb.ini").c_str(), std::ios::binary);
    reverb << "[General]\r\nVersion=1\r\n[Reverb.Hall]\r\nMaxDelay=500\r\n"
              "[Reverb.Room]\r\nMaxDelay=100\r\n[Reverb.Stage]\r\nMaxDelay=300\r\n";
    reverb.close();

    boxes = StartExplorer();
  }
  void TearDown() override {
    // Leave no settings behind for the program started from this folder.
    DeleteFileW((ExeFolder() + L"Dovrel.ini").c_str());
    DeleteFileW((ExeFolder() + L"Reverb.ini").c_str());
    RemoveTree(player->Dir());
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Explorer);

// ---- start without a player, then with one --------------------------------------

TEST(DovrelForms, StartsWithDefaultsAndReportsTheMissingPlayer) {
  EXPECT_EQ(MainForm->Caption(), L"Ravelin");
  EXPECT_TRUE(MainForm->btnFD0->Down());
  EXPECT_TRUE(MainForm->btnFD0->Visible());
  EXPECT_EQ(MainForm->lvwBrin->Columns(0)->Width(), 260);
  EXPECT_EQ(MainForm->lvwBrin->Columns(1)->Width(), 90);
  EXPECT_EQ(MainForm->lvwBrin->Columns(0)->Caption(), L"名前");
  EXPECT_EQ(MainForm->EQMode, 0);
  EXPECT_EQ(MainForm->RevMode, 0);
  EXPECT_TRUE(Exists(ExeFolder() + L"MP3"));
  EXPECT_TRUE(Exists(ExeFolder() + L"CDDB"));

  // The start timer fires after 250 ms and finds no player.
  ASSERT_TRUE(PumpUntil([] { return !boxes->Boxes.empty(); }, 3000));
  ASSERT_EQ(boxes->Boxes.size(), 1u);
  EXPECT_EQ(boxes->Boxes[0].Text,
            L"DVRが見つかりません。\r(USBｹｰﾌﾞﾙが正確に接続されているか\r電源がONになっているか確認してください。)");
  EXPECT_EQ(boxes->Boxes[0].Caption, L"Ravelin");
  EXPECT_EQ(StateText(), L"DVRが見つかりません。");
  EXPECT_FALSE(LedLit());
  EXPECT_TRUE(MainForm->Timer->Enabled());
  // No player seen yet: the firmware line stands alone.
  EXPECT_EQ(AboutBox->lblFirmware->Caption(), L"Firmware Version :");
}

TEST(DovrelForms, ReverbPopupOffersEveryPreset) {
  TMenuItem* items = MainForm->RevPopup->Items();
  ASSERT_EQ(items->Count(), 4);
  EXPECT_EQ(items->Items(0)->Caption(), L"Normal");
  EXPECT_EQ(items->Items(1)->Caption(), L"Hall");
  EXPECT_EQ(items->Items(3)->Caption(), L"Stage");
  EXPECT_EQ(items->Items(3)->Tag, 3);
  items->Items(3)->Click();
  EXPECT_EQ(MainForm->RevMode, 3);
  EXPECT_EQ(MainForm->EQPopup->Items()->Count(), 6);
}

TEST(DovrelForms, PlayerPluggedInIsListedWithinTwoTicks) {
  player->SetUnplugged(false);
  ASSERT_TRUE(PumpUntil([] { return StateText() == L"DVR動作中"; }, 4000)) << StateText().size();
  EXPECT_TRUE(LedLit());
  ASSERT_EQ(MainForm->lvwBrin->ItemCount(), 2);
  // Listing order is the device's (by name): "memo1.dvf", then the Japanese name.
  TListItem* first = MainForm->lvwBrin->Items(0);
  TListItem* second = MainForm->lvwBrin->Items(1);
  EXPECT_EQ(first->Caption(), L"memo1.dvf");
  EXPECT_EQ(first->SubItems[0], L"2KB");
  EXPECT_EQ(first->SubItems[1], L"1025");
  EXPECT_EQ(second->Caption(), L"\x4F1A\x8B70\x30E1\x30E2.dvf");
  EXPECT_EQ(second->SubItems[0], L"1,024KB");

  const uint64_t total = FATGetTotalSize();
  EXPECT_EQ(MainForm->StaticText1->Caption(), L"ﾌﾗｯｼｭﾒﾓﾘ: " + std::to_wstring(total / 1048576 + 1) + L"MB");
  EXPECT_EQ(AboutBox->lblFirmware->Caption(),
            L"Firmware Version : " + AnsiToWide(MMCGetProductName()));
  EXPECT_NE(MainForm->stxMFree->Caption(), L"0");
  EXPECT_EQ(MainForm->ProgressBar->Hint().rfind(L"ﾌﾗｯｼｭﾒﾓﾘ使用: ", 0), 0u);
  EXPECT_EQ(boxes->Boxes.size(), 1u);  // nothing new
}

TEST(DovrelForms, UnplugAndReplugUnderTheRunningPoll) {
  const size_t boxesBefore = boxes->Boxes.size();
  player->SetUnplugged(true);
  ASSERT_TRUE(PumpUntil([] { return StateText() == L"DVRが見つかりません。"; }, 3000));
  EXPECT_FALSE(LedLit());
  EXPECT_EQ(MainForm->lvwBrin->ItemCount(), 0);
  EXPECT_EQ(MainForm->StaticText1->Caption(), L"ﾌﾗｯｼｭﾒﾓﾘ");
  EXPECT_EQ(MainForm->ProgressBar->Position(), 0);
  EXPECT_EQ(MainForm->stxMFree->Caption(), L"0");
  EXPECT_TRUE(MainForm->Timer->Enabled());
  // A few ticks later it still waits, quietly.
  PumpFor(2200);
  EXPECT_EQ(StateText(), L"DVRが見つかりません。");
  EXPECT_EQ(boxes->Boxes.size(), boxesBefore);

  player->SetUnplugged(false);
  ASSERT_TRUE(PumpUntil([] { return MainForm->lvwBrin->ItemCount() == 2; }, 4000));
  EXPECT_TRUE(LedLit());
  EXPECT_EQ(StateText(), L"DVR動作中");
}

TEST(DovrelForms, FolderLimitRefusesTheHundredthFileWithABox) {
  const size_t boxesBefore = boxes->Boxes.size();
  MainForm->btnFD1->Click();
  EXPECT_TRUE(MainForm->btnFD1->Down());
  EXPECT_EQ(MainForm->lvwBrin->ItemCount(), 99);
  ASSERT_EQ(boxes->Boxes.size(), boxesBefore + 1);
  EXPECT_EQ(boxes->Boxes.back().Text, L"ﾌｧｲﾙ数が限度を超えています。（99ﾌｧｲﾙ）");
  EXPECT_EQ(boxes->Boxes.back().Caption, L"Ravelin");
  // The poll goes on without asking again.
  PumpFor(1200);
  EXPECT_EQ(boxes->Boxes.size(), boxesBefore + 1);

  MainForm->btnFD4->Click();
  ASSERT_EQ(MainForm->lvwBrin->ItemCount(), 1);
  EXPECT_EQ(MainForm->lvwBrin->Items(0)->Caption(), L"Hello.mp3");
  EXPECT_EQ(MainForm->lvwBrin->Items(0)->SubItems[0], L"69KB");
}

TEST(DovrelForms, FailedListingIsReportedAndRetried) {
  // The player answers but its folders cannot be listed when it comes back.
  player->SetUnplugged(true);
  ASSERT_TRUE(PumpUntil([] { return StateText() == L"DVRが見つかりません。"; }, 3000));
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_FAIL", L"refresh");
  player->SetUnplugged(false);
  ASSERT_TRUE(PumpUntil([] { return StateText() == L"ﾌﾗｯｼｭﾒﾓﾘにｱｸｾｽできません。"; }, 4000)) << StateText().size();
  EXPECT_FALSE(LedLit());
  EXPECT_EQ(MainForm->lvwBrin->ItemCount(), 0);
  // Not stuck: once the listing works again the folder shows.
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_FAIL", nullptr);
  ASSERT_TRUE(PumpUntil([] { return StateText() == L"DVR動作中"; }, 4000));
  EXPECT_TRUE(LedLit());
  EXPECT_EQ(MainForm->lvwBrin->ItemCount(), 1);
}

// A file of `bytes` that takes no room on the disk.
bool WriteSparseFile(const std::wstring& path, int64_t bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD unused = 0;
  DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
  LARGE_INTEGER size;
  size.QuadPart = bytes;
  const bool ok = SetFilePointerEx(h, size, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  CloseHandle(h);
  return ok;
}

TEST(DovrelForms, AfterAFailedListingTheShownFolderIsTheOnePressed) {
  // Data holds a file the player reports as 4 GiB - 1 bytes (it is larger)
  // and one that sorts after it.
  ASSERT_TRUE(WriteSparseFile(player->In(L"DATA", L"big.bin"), int64_t(5) << 30));
  WriteFileBytes(player->In(L"DATA", L"zz.txt"), 10);
  MainForm->btnFD4->Click();
  ASSERT_TRUE(PumpUntil([] { return StateText() == L"DVR動作中"; }, 4000));

  // The player comes back but cannot be listed: the link is open, no folder
  // is shown. Meanwhile Data is pressed.
  struct Restore {
    ~Restore() { SetEnvironmentVariableW(L"BRINDLE_PLAYER_FAIL", nullptr); }
  } restore;
  player->SetUnplugged(true);
  ASSERT_TRUE(PumpUntil([] { return StateText() == L"DVRが見つかりません。"; }, 3000));
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_FAIL", L"refresh");
  player->SetUnplugged(false);
  ASSERT_TRUE(PumpUntil([] { return StateText() == L"ﾌﾗｯｼｭﾒﾓﾘにｱｸｾｽできません。"; }, 4000));
  EXPECT_EQ(MainForm->lvwBrin->ItemCount(), 0);
  MainForm->btnFD5->Click();
  EXPECT_TRUE(MainForm->btnFD5->Down());
  PumpFor(1200);
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_FAIL", nullptr);
  ASSERT_TRUE(PumpUntil([] { return StateText() == L"DVR動作中" && MainForm->lvwBrin->ItemCount() > 0; }, 4000));

  // Data's files under the Data button, the large one and the one after it.
  ASSERT_EQ(MainForm->lvwBrin->ItemCount(), 2);
  EXPECT_EQ(MainForm->lvwBrin->Items(0)->Caption(), L"big.bin");
  EXPECT_EQ(MainForm->lvwBrin->Items(0)->SubItems[0], L"4,194,304KB");
  EXPECT_EQ(MainForm->lvwBrin->Items(0)->SubItems[1], L"4294967295");
  EXPECT_EQ(MainForm->lvwBrin->Items(1)->Caption(), L"zz.txt");
  // And the library lists Data too.
  char name[257] = {};
  int size = 0;
  ASSERT_EQ(FATGetFileInfoByIndex(1, name, &size), 1);
  EXPECT_STREQ(name, "zz.txt");
  DeleteFileW(player->In(L"DATA", L"big.bin").c_str());
  DeleteFileW(player->In(L"DATA", L"zz.txt").c_str());
}

// ---- the transfer dialog -----------------------------------------------------------

class Transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Transfers work in the music folder, with the poll paused as the send
    // and receive commands pause it.
    if (!MainForm->btnFD4->Down()) MainForm->btnFD4->Click();
    ASSERT_EQ(MainForm->CardNumber(), 4);
    MainForm->Device().PausePoll();
    boxesBefore_ = boxes->Boxes.size();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    pcDir_ = std::wstring(temp);
  }
  void TearDown() override {
    MainForm->Device().ResumePoll();
    if (timer_) KillTimer(nullptr, timer_);
    onTick = nullptr;
  }
  // Shows the dialog; `tick` runs every 10 ms while it is open.
  bool Run(const std::wstring& path, bool toDevice, std::function<void()> tick = nullptr) {
    TransferPath = path;
    TransferToDevice = toDevice;
    ProgDlg->imgDown->SetVisible(toDevice);
    ProgDlg->imgUp->SetVisible(!toDevice);
    ProgDlg->StaticText1->SetCaption(ExtractFileName(path));
    onTick = std::move(tick);
    if (onTick) timer_ = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { if (onTick) onTick(); });
    ProgDlg->ShowModal();
    if (timer_) KillTimer(nullptr, timer_);
    timer_ = 0;
    return TransferOK;
  }
  std::vector<TRecordingResponder::Box> NewBoxes() const {
    return {boxes->Boxes.begin() + boxesBefore_, boxes->Boxes.end()};
  }
  static std::function<void()> onTick;
  std::wstring pcDir_;
  size_t boxesBefore_ = 0;
  UINT_PTR timer_ = 0;
};
std::function<void()> Transfer::onTick;

TEST_F(Transfer, SendsWithProgressThenReceives) {
  player->SetDelayMs(2);
  const std::wstring source = pcDir_ + L"dovrel-send.mp3";
  WriteFileBytes(source, 300000, 's');
  int highest = 0, updates = 0, last = -1;
  ASSERT_TRUE(Run(source, true, [&] {
    const int p = ProgDlg->Gauge->Progress();
    if (p != last) ++updates;
    last = p;
    if (p > highest) highest = p;
  }));
  EXPECT_EQ(ProgDlg->Gauge->Progress(), 100);
  EXPECT_GT(updates, 2);  // the gauge moved on its way
  EXPECT_TRUE(NewBoxes().empty());
  EXPECT_TRUE(ReadFileBytes(player->In(L"MUSIC", L"dovrel-send.mp3")) == std::string(300000, 's'));
  EXPECT_EQ(ProgDlg->Caption(), L"転送");
  EXPECT_EQ(ProgDlg->StaticText2->Caption(), L"USBケーブルを外さないでください。");

  // Back from the player, under a new PC name that is also its device name.
  const std::wstring target = pcDir_ + L"Hello.mp3";
  DeleteFileW(target.c_str());
  ASSERT_TRUE(Run(target, false));
  EXPECT_TRUE(ReadFileBytes(target) == std::string(70000, 'm'));
}

TEST_F(Transfer, CancelInTheFirstHundredMillisecondsStartsNothing) {
  player->SetDelayMs(2);
  const std::wstring source = pcDir_ + L"dovrel-early.mp3";
  WriteFileBytes(source, 200000);
  bool pressed = false;
  EXPECT_FALSE(Run(source, true, [&] {
    if (!pressed) {
      pressed = true;
      ProgDlg->CancelBtn->Click();
    }
  }));
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(NewBoxes().empty());
  PumpFor(300);
  EXPECT_FALSE(Exists(player->In(L"MUSIC", L"dovrel-early.mp3")));
}

TEST_F(Transfer, CancelWhileCopyingFails) {
  player->SetDelayMs(20);
  const std::wstring source = pcDir_ + L"dovrel-late.mp3";
  WriteFileBytes(source, 200000);
  EXPECT_FALSE(Run(source, true, [] {
    if (ProgDlg->Gauge->Progress() >= 10 && ProgDlg->CancelBtn->Enabled()) ProgDlg->CancelBtn->Click();
  }));
  EXPECT_LT(ProgDlg->Gauge->Progress(), 100);
  for (const auto& b : NewBoxes()) EXPECT_EQ(b.Text, L"ﾌｧｲﾙ変換ｴﾗｰ");
  EXPECT_FALSE(Exists(player->In(L"MUSIC", L"dovrel-late.mp3")));
}

TEST_F(Transfer, EmptyFileIsAnErrorAtOnce) {
  player->SetDelayMs(0);
  const std::wstring source = pcDir_ + L"dovrel-empty.mp3";
  WriteFileBytes(source, 0);
  EXPECT_FALSE(Run(source, true));
  const auto shown = NewBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, L"ﾌｧｲﾙ変換ｴﾗｰ");
  EXPECT_EQ(shown[0].Caption, L"Ravelin");
  EXPECT_EQ(ProgDlg->Gauge->Progress(), 0);
}

TEST_F(Transfer, FetchingAFileThePlayerLacksFails) {
  player->SetDelayMs(0);
  EXPECT_FALSE(Run(pcDir_ + L"dovrel-nowhere.mp3", false));
  const auto shown = NewBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, L"ﾌｧｲﾙ変換ｴﾗｰ");
}

// ---- the LED -------------------------------------------------------------------------

TEST(DovrelForms, LedRepaintsOnlyOnChangeAndKeepsItsSize) {
  TLedAuto* led = MainForm->Led;
  HWND wnd = led->Handle();
  const TLedStatus now = led->State();
  ValidateRect(wnd, nullptr);
  led->SetState(now);
  EXPECT_FALSE(GetUpdateRect(wnd, nullptr, FALSE));
  led->SetState(now == LEDOn ? LEDOff : LEDOn);
  EXPECT_TRUE(GetUpdateRect(wnd, nullptr, FALSE));
  led->SetState(now);

  led->SetBounds(led->Left(), led->Top(), 40, 30);
  EXPECT_EQ(led->Width(), 15);
  EXPECT_EQ(led->Height(), 15);
  MoveWindow(wnd, led->Left(), led->Top(), 50, 50, TRUE);
  RECT r;
  GetClientRect(wnd, &r);
  EXPECT_EQ(r.right, 15);
  EXPECT_EQ(r.bottom, 15);
}

TEST(DovrelForms, FilterComboFollowsTheWindowWidth) {
  const int width = MainForm->Width();
  for (auto [client, mask] : {std::pair{600, 43}, std::pair{560, 30}, std::pair{760, 150}}) {
    MainForm->SetClientWidth(client);
    Application->ProcessMessages();
    ASSERT_EQ(MainForm->Panel1->Width(), client);
    EXPECT_EQ(MainForm->cmbMask->Width(), mask) << client;
  }
  // The memory use stays at the status bar's right end.
  EXPECT_EQ(MainForm->ProgressBar->Left(), MainForm->Panel2->Width() - 80);
  EXPECT_EQ(MainForm->StatusBar->Panels(1)->Width(), MainForm->Panel2->Width() - 292);
  MainForm->SetBounds(MainForm->Left(), MainForm->Top(), width, MainForm->Height());
}

// ---- settings ----------------------------------------------------------------------------

// Last: closing stops the poll and starts it again through FormShow.
TEST(DovrelSettings, WrittenOnCloseAndReadBack) {
  const std::wstring ini = ExeFolder() + L"Dovrel.ini";
  // Folder D, a font with a Japanese name, a stored column width.
  MainForm->btnFD3->Click();
  MainForm->EQMode = 4;
  MainForm->MTMode = true;
  MainForm->FontDialog->Font.SetName(L"ＭＳ ゴシック");
  MainForm->FontDialog->Font.SetHeight(-13);
  MainForm->FontDialog->Font.SetStyle(fsBold);
  MainForm->lvwBrin->Columns(0)->SetWidth(210);
  bool canClose = false;
  MainForm->FormCloseQuery(MainForm, canClose);
  EXPECT_TRUE(canClose);
  // The lists outlive the close: they belong to the window.
  ASSERT_NE(MainForm->SentFiles, nullptr);
  MainForm->SentFiles->Add(L"after close");
  EXPECT_EQ(MainForm->SentFiles->Count(), 1);

  TIniFile file(ini);
  EXPECT_EQ(file.ReadInteger(L"Main", L"CardNum", -1), 3);
  EXPECT_EQ(file.ReadString(L"Main", L"DFontName", L""), L"ＭＳ ゴシック");
  EXPECT_FALSE(file.ValueExists(L"Main", L"CDDBServer"));
  // The form storage's keys share the section.
  MainForm->FormStorage1->SaveFormPlacement();
  EXPECT_EQ(file.ReadInteger(L"Main", L"Panel2.Height", 0), MainForm->Panel2->Height());
  EXPECT_EQ(file.ReadString(L"Main", L"ShellListView.Path", L""), L"C:\\");
  // A folder that code page 932 cannot spell is kept by its short path,
  // which the ANSI file holds, and names that folder.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring cafe = std::wstring(temp) + L"dovrel-café-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(cafe.c_str(), nullptr);
  MainForm->ShellListView->SetPath(cafe);
  MainForm->FormStorage1->SaveFormPlacement();
  const std::wstring stored = file.ReadString(L"Main", L"ShellListView.Path", L"");
  EXPECT_EQ(IncludeTrailingBackslash(LongPathName(stored)), IncludeTrailingBackslash(cafe)) << WideToUtf8(stored);
  MainForm->ShellListView->SetPath(L"C:\\");
  MainForm->FormStorage1->SaveFormPlacement();
  RemoveDirectoryW(cafe.c_str());

  // For the host's own INI parser (the test after this one).
  const std::wstring copyDir = ExeFolder() + L"dovrel-settings";
  CreateDirectoryW(copyDir.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(ini.c_str(), (copyDir + L"\\Dovrel.ini").c_str(), FALSE));
  std::ofstream expected((copyDir + L"\\expected.txt").c_str(), std::ios::binary);
  expected << "EQMode=4\nSPMode=0\nMTMode=1\nRevMode=3\nCardNum=3\n"
              "DFontName=\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF\n"
              "DFontHeight=-13\nDFontBold=1\nDFontItalic=0\n"
              "ColWidth0=180\nColWidth6=110\nColWidthM0=210\nColWidthM1=90\n"
              "CDDBServer=<absent>\nCDDBPort=<absent>\n";
  expected.close();

  // Damaged values read back as their defaults.
  file.WriteString(L"Main", L"CardNum", L"7");
  file.WriteString(L"Main", L"EQMode", L"12");
  file.WriteString(L"Main", L"RevMode", L"4");
  file.WriteString(L"Main", L"ColWidthM1", L"-99");
  file.WriteString(L"Main", L"ColWidthM0", L"150");
  MainForm->lvwBrin->Columns(1)->SetWidth(90);
  MainForm->FormShow(MainForm);
  EXPECT_TRUE(MainForm->btnFD0->Down());
  EXPECT_EQ(MainForm->EQMode, 0);
  EXPECT_EQ(MainForm->RevMode, 0);
  EXPECT_TRUE(MainForm->MTMode);
  EXPECT_EQ(MainForm->lvwBrin->Columns(0)->Width(), 150);
  EXPECT_EQ(MainForm->lvwBrin->Columns(1)->Width(), 90);
  EXPECT_EQ(MainForm->FontDialog->Font.Name(), L"ＭＳ ゴシック");
}

// ---- for a look: the dialog held open over a slow copy ---------------------------------

TEST_F(Transfer, DISABLED_HoldOpenForAScreenshot) {
  player->SetUnplugged(false);
  MainForm->Device().ResumePoll();
  PumpUntil([] { return StateText() == L"DVR動作中"; }, 5000);
  MainForm->Device().PausePoll();
  player->SetDelayMs(120);
  const std::wstring source = pcDir_ + L"\x97F3\x697D\x30D5\x30A1\x30A4\x30EB.mp3";  // "音楽ファイル"
  WriteFileBytes(source, 100000);
  ProgDlg->SetCaption(L"ﾀﾞｳﾝﾛｰﾄﾞ");
  Run(source, true);
}

}  // namespace
