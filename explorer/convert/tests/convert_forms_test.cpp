// The File menu's voice conversions with the explorer's forms in this
// process: WAV files of many shapes made by sox and espeak-ng on the host
// (convert_media.sh make) turned into voice files and back, files it cannot
// read refused with a box, the selection checks, and a cancel part way that
// leaves the old target as it was. The WAV files written are read by soxi on
// the host afterwards (convert_media.sh check), which also turns the
// dialogs' screenshots into PNG files.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "convert/ConversionDialogs.h"
#include "FormsHarness.h"
#include "MainForm.h"
#include "Screenshot.h"
#include "vcl/dialogs.h"

using namespace formsharness;

namespace {

TRecordingResponder* boxes = nullptr;
std::wstring mediaDir;

class ConvertEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    UseEmptyPlayer(L"convert-player");
    mediaDir = ExeFolder() + L"convert-media\\";
    boxes = StartExplorerOnPlayer();
  }
  void TearDown() override { RemoveSettings(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ConvertEnvironment);

void ShowPc(const std::wstring& folder, const std::vector<std::wstring>& select) {
  MainForm->ShellListView->SetPath(folder);
  MainForm->ShellListView->SelectNames(select);
  MainForm->ShellListView->SetFocus();
  ASSERT_EQ(MainForm->ShellListView->SelectedNames().size(), select.size());
}

int64_t SizeOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (int64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Files of the media folder whose names start with `stem`.
int CountStarting(const std::wstring& folder, const std::wstring& stem) {
  int n = 0;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((folder + stem + L"*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return 0;
  do ++n;
  while (FindNextFileW(h, &found));
  FindClose(h);
  return n;
}

// Part way through a long conversion: the dialog is photographed, then its
// cancel button is clicked, as a user would.
TConvertDlg* running = nullptr;
std::wstring shotFile;
int progressSeen = 0;
void CALLBACK ShootAndCancel(HWND, UINT, UINT_PTR id, DWORD) {
  if (running->Gauge->Progress() == 0 && ++progressSeen < 200) return;  // not yet under way
  KillTimer(nullptr, id);
  RedrawWindow(running->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  screenshot::SaveScreenOf(running->Handle(), shotFile);
  SendMessageW(running->CancelBtn->Handle(), BM_CLICK, 0, 0);
}

// Runs a conversion command whose dialog is photographed and cancelled once
// it is under way.
void RunAndCancel(TConvertDlg* dialog, const wchar_t* shot, const std::function<void()>& command) {
  running = dialog;
  shotFile = mediaDir + shot;
  progressSeen = 0;
  SetTimer(nullptr, 0, 20, ShootAndCancel);
  command();
}

class Convert : public FormsTest {
 protected:
  void SetUp() override {
    ResetBoxes(boxes);
  }
};

TEST_F(Convert, SelectionWithoutWavOrDvfFilesAsksForOne) {
  ShowPc(mediaDir, {L"notes.txt"});
  MainForm->mnuWAVSC4Click(MainForm->mnuWAVSC4SP);
  MainForm->mnuSC4WAVClick(MainForm->mnuSC4WAV);
  // Nothing selected at all.
  ShowPc(mediaDir, {});
  MainForm->mnuWAVSC4Click(MainForm->mnuWAVSC4HQ);
  const auto shown = NewBoxes();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].Text, L"WAVﾌｧｲﾙを選択します。");
  EXPECT_EQ(shown[1].Text, L"DVFﾌｧｲﾙを選択します。");
  EXPECT_EQ(shown[2].Text, L"WAVﾌｧｲﾙを選択します。");
  for (const auto& b : shown) {
    EXPECT_EQ(b.Caption, L"Ravelin");
    EXPECT_EQ(b.Flags & MB_ICONMASK, UINT(MB_ICONWARNING));
  }
  EXPECT_EQ(CountStarting(mediaDir, L"notes.dvf"), 0);
}

TEST_F(Convert, WavFilesOfManyShapesToHqAndBack) {
  ShowPc(mediaDir, {L"m8k.wav", L"s11k8.wav", L"s44k.wav", L"m48k.wav", L"speech.wav", L"deep.wav", L"alaw.wav",
                    L"zerorate.wav", L"notes.txt"});
  // A read-only source is converted like any other.
  SetFileAttributesW((mediaDir + L"m48k.wav").c_str(), FILE_ATTRIBUTE_READONLY);
  MainForm->mnuWAVSC4Click(MainForm->mnuWAVSC4HQ);
  SetFileAttributesW((mediaDir + L"m48k.wav").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ConvertCount, 5);
  EXPECT_EQ(VoiceMode, 1);
  EXPECT_EQ(VoicePCMBytes, 8160);

  // The three files it cannot read, each with its box; nothing written.
  const auto shown = NewBoxes();
  ASSERT_EQ(shown.size(), 3u);
  // In the list's order.
  const wchar_t* refused[] = {L"alaw.wav", L"deep.wav", L"zerorate.wav"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(shown[i].Text, std::wstring(L"このファイルフォーマットは、対応していません。 (") + refused[i] +
                                 L")\r(PCM WAVファイルだけを変換できます。)");
    EXPECT_EQ(shown[i].Caption, L"Ravelin");
    std::wstring dvf = refused[i];
    dvf.replace(dvf.size() - 3, 3, L"dvf");
    EXPECT_FALSE(Exists(mediaDir + dvf));
  }

  // Each voice file whole blocks of HQ: 1.3 s of 8000 Hz is 10400 samples,
  // three blocks of 4080.
  EXPECT_EQ(SizeOf(mediaDir + L"m8k.dvf"), 3 * 512);
  const wchar_t* made[] = {L"m8k", L"s11k8", L"s44k", L"m48k", L"speech"};
  std::vector<std::wstring> selected = MainForm->ShellListView->SelectedNames();
  CreateDirectoryW((mediaDir + L"back").c_str(), nullptr);
  for (const wchar_t* stem : made) {
    const std::wstring dvf = mediaDir + stem + L".dvf";
    const int64_t size = SizeOf(dvf);
    EXPECT_GT(size, 0) << stem;
    EXPECT_EQ(size % 512, 0) << stem;
    // The new voice files are the list's selection.
    EXPECT_NE(std::find(selected.begin(), selected.end(), std::wstring(stem) + L".dvf"), selected.end()) << stem;
    CopyFileW(dvf.c_str(), (mediaDir + L"back\\hq_" + stem + L".dvf").c_str(), FALSE);
  }

  // And back to WAV in a folder of their own.
  const std::wstring back = mediaDir + L"back\\";
  SetFileAttributesW((back + L"hq_speech.dvf").c_str(), FILE_ATTRIBUTE_READONLY);
  ShowPc(back, {L"hq_m8k.dvf", L"hq_s11k8.dvf", L"hq_s44k.dvf", L"hq_m48k.dvf", L"hq_speech.dvf"});
  MarkBoxes();
  MainForm->mnuSC4WAVClick(MainForm->mnuSC4WAV);
  EXPECT_EQ(ConvertCount, 5);
  EXPECT_TRUE(NewBoxes().empty());
  for (const wchar_t* stem : made) EXPECT_TRUE(Exists(back + L"hq_" + stem + L".wav")) << stem;
  EXPECT_EQ(SizeOf(back + L"hq_m8k.wav"), 44 + 3 * 8160);
}

TEST_F(Convert, DeclinedOverwriteKeepsTheOldFile) {
  const std::wstring dvf = mediaDir + L"m8k.dvf";
  WriteFileBytes(dvf, 777, 'o');
  ShowPc(mediaDir, {L"m8k.wav"});
  boxes->Answers = {IDNO};
  MainForm->mnuWAVSC4Click(MainForm->mnuWAVSC4SP);
  const auto shown = NewBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, L"このﾌｫﾙﾀﾞは、ﾌｧｲﾙ名'm8k.dvf'はすでに存在します。\r上書きしますか？");
  EXPECT_EQ(shown[0].Caption, L"ファイルの上書きの確認");
  EXPECT_EQ(shown[0].Flags & (MB_ICONMASK | MB_TYPEMASK), UINT(MB_ICONQUESTION | MB_YESNO));
  EXPECT_EQ(ConvertCount, 0);
  EXPECT_EQ(ReadFileBytes(dvf), std::string(777, 'o'));
}

TEST_F(Convert, CancelPartWayLeavesTheOldTargetIntact) {
  // WAV to voice: ten minutes in SHQ, over an older voice file.
  const std::wstring dvf = mediaDir + L"long.dvf";
  WriteFileBytes(dvf, 1000, 'o');
  ShowPc(mediaDir, {L"long.wav", L"m8k.wav"});
  boxes->DefaultAnswer = IDYES;
  RunAndCancel(XmrDlg, L"xmrdlg.bmp", [] { MainForm->mnuWAVSC4Click(MainForm->mnuWAVSC4SHQ); });
  EXPECT_EQ(ConvertCount, 0);
  EXPECT_EQ(ReadFileBytes(dvf), std::string(1000, 'o'));
  EXPECT_EQ(CountStarting(mediaDir, L"long.dvf"), 1);  // no temporary left behind
  EXPECT_EQ(XmrDlg->Caption(), L"DVFﾌｧｲﾙへの変換");
  EXPECT_TRUE(Exists(shotFile));

  // Voice to WAV: a long voice file made of the speech's blocks, over an
  // older WAV file.
  const std::string block = ReadFileBytes(mediaDir + L"speech.dvf");
  ASSERT_FALSE(block.empty());
  std::string longVoice;
  while (longVoice.size() < 3000 * 512) longVoice += block;
  const std::wstring voice = mediaDir + L"longvoice.dvf", wav = mediaDir + L"longvoice.wav";
  {
    HANDLE f = CreateFileW(voice.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, longVoice.data(), DWORD(longVoice.size()), &written, nullptr);
    CloseHandle(f);
  }
  WriteFileBytes(wav, 1234, 'w');
  ShowPc(mediaDir, {L"longvoice.dvf"});
  RunAndCancel(WavDlg, L"wavdlg.bmp", [] { MainForm->mnuSC4WAVClick(MainForm->mnuSC4WAV); });
  EXPECT_EQ(ConvertCount, 0);
  EXPECT_EQ(ReadFileBytes(wav), std::string(1234, 'w'));
  EXPECT_EQ(CountStarting(mediaDir, L"longvoice.wav"), 1);
  EXPECT_EQ(WavDlg->Caption(), L"WAVﾌｧｲﾙへの変換");
}

TEST_F(Convert, CancelPartWayWithoutAnOldTargetKeepsThePart) {
  const std::wstring dvf = mediaDir + L"long.dvf";
  DeleteFileW(dvf.c_str());
  ShowPc(mediaDir, {L"long.wav", L"s44k.wav"});
  DeleteFileW((mediaDir + L"s44k.dvf").c_str());
  RunAndCancel(XmrDlg, L"xmrdlg-new.bmp", [] { MainForm->mnuWAVSC4Click(MainForm->mnuWAVSC4SHQ); });
  EXPECT_EQ(ConvertCount, 1);  // the part is counted; the next name is not started
  const int64_t size = SizeOf(dvf);
  EXPECT_GT(size, 0);
  EXPECT_EQ(size % 512, 0);
  EXPECT_FALSE(Exists(mediaDir + L"s44k.dvf"));
  EXPECT_EQ(CountStarting(mediaDir, L"long.dvf"), 1);
  EXPECT_TRUE(NewBoxes().empty());
}

}  // namespace
