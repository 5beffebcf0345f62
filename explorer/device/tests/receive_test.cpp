// Fetching, deleting and printing player files and formatting the flash,
// with the explorer's forms in this process and the simulated player. The
// player's files are made on the host (receive_media.sh make) and the PC
// copies compared with them there afterwards (receive_media.sh check).
#include <gtest/gtest.h>
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "device/FormatDialog.h"
#include "device/OstrelLink.h"
#include "FormsHarness.h"
#include "PcFiles.h"
#include "Screenshot.h"
#include "vcl/printers.h"

using namespace formsharness;
using screenshot::SaveBmp;
using screenshot::SaveWindow;

namespace {

TRecordingResponder* boxes = nullptr;
std::wstring playerDir, pcDir;

std::wstring InPlayer(const wchar_t* folder, const std::wstring& name) {
  return playerDir + L"\\" + folder + L"\\" + name;
}

std::vector<std::wstring> Rows() {
  std::vector<std::wstring> rows;
  for (int i = 0; i < MainForm->lvwBrin->ItemCount(); ++i) rows.push_back(MainForm->lvwBrin->Items(i)->Caption());
  return rows;
}

// Files put into the player folder by hand show once the device layer reads
// the player afresh, as after the port is opened again.
void ReadPlayerAgain() {
  DeviceLayer().ClosePort();
  DeviceLayer().OpenPort();
  MainForm->Device().Refresh();
}

void ShowMusic() {
  MainForm->btnFD4->Click();
  ASSERT_TRUE(PumpUntil([] { return MainForm->StaticText2->Caption() == L"DVR動作中"; }, 4000));
  MainForm->Device().Refresh();
}

// Selects the rows of these names (and no others).
void SelectRows(const std::vector<std::wstring>& names) {
  for (int i = 0; i < MainForm->lvwBrin->ItemCount(); ++i) {
    TListItem* item = MainForm->lvwBrin->Items(i);
    item->SetSelected(std::find(names.begin(), names.end(), item->Caption()) != names.end());
  }
  std::string listed;
  for (const auto& r : Rows()) listed += WideToUtf8(r) + " ";
  ASSERT_EQ(MainForm->lvwBrin->SelCount(), static_cast<int>(names.size())) << listed;
}

// A row as a listing of the player would show it (appended, or at `index`).
void AddListedRow(const std::wstring& name, uint64_t bytes, int index = -1) {
  TListItem* item = index < 0 ? MainForm->lvwBrin->AddItem() : MainForm->lvwBrin->InsertItem(index);
  item->SetCaption(name);
  item->SubItems.Add(std::to_wstring(bytes));
  item->SubItems.Add(std::to_wstring(bytes));
}

void Record(const std::string& line) {
  std::ofstream list((ExeFolder() + L"receive-got.txt").c_str(), std::ios::binary | std::ios::app);
  list << line << "\n";
}

class ReceiveEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    playerDir = UsePlayer(ExeFolder() + L"receive-player");  // receive_media.sh made it
    pcDir = EmptyPcFolder(L"receive-pc");
    boxes = StartExplorerOnPlayer();
  }
  void TearDown() override { RemoveSettings(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReceiveEnvironment);

class Receive : public FormsTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(MainForm->StaticText2->Caption(), L"DVR動作中");
    ResetBoxes(boxes);
    ShowMusic();
    MainForm->ShellListView->SetPath(pcDir);
  }
  void TearDown() override {
    for (const wchar_t* v : {L"BRINDLE_PLAYER_UNPLUGGED", L"BRINDLE_PLAYER_DELAY_MS", L"BRINDLE_PLAYER_FAIL",
                             L"BRINDLE_PLAYER_BAD_CLUSTERS"})
      SetEnvironmentVariableW(v, nullptr);
  }
};

// ---- receiving ---------------------------------------------------------------------------------

TEST_F(Receive, FetchesFilesByteForByteAndAsksBeforeReplacing) {
  // An older "random.bin" on the PC: kept when the user says No.
  WriteFileBytes(pcDir + L"random.bin", 10, 'o');
  SelectRows({L"random.bin", L"tone.mp3", L"表ソ.mp3"});
  boxes->Answers = {IDNO};
  MainForm->btnUpClick(nullptr);

  auto shown = NewBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, L"ﾌｧｲﾙ名'random.bin'はすでに存在します。\r上書きしますか？");
  EXPECT_EQ(shown[0].Caption, L"ファイルの上書きの確認");
  EXPECT_EQ(ReadFileBytes(pcDir + L"random.bin"), std::string(10, 'o'));
  EXPECT_EQ(MainForm->TransferCount, 2);
  EXPECT_EQ(FilesIn(pcDir), (std::vector<std::wstring>{L"random.bin", L"tone.mp3", L"表ソ.mp3"}));
  // The new files are the PC list's selection, and the poll runs again.
  std::vector<std::wstring> selected = MainForm->ShellListView->SelectedNames();
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<std::wstring>{L"tone.mp3", L"表ソ.mp3"}));
  EXPECT_TRUE(MainForm->Timer->Enabled());

  // Again with Yes: the PC file is replaced by the player's.
  SelectRows({L"random.bin"});
  boxes->Answers = {IDYES};
  MainForm->btnUpClick(nullptr);
  EXPECT_EQ(ReadFileBytes(pcDir + L"random.bin"), ReadFileBytes(InPlayer(L"MUSIC", L"random.bin")));
  EXPECT_EQ(FilesIn(pcDir).size(), 3u);
  Record("random.bin receive-pc/random.bin");
  Record("tone.mp3 receive-pc/tone.mp3");
  Record("表ソ.mp3 receive-pc/表ソ.mp3");
}

TEST_F(Receive, HostileNamesAreRefusedAndNeverJoinedIntoAPath) {
  const std::wstring sub = pcDir + L"inner\\";
  CreateDirectoryW(sub.c_str(), nullptr);
  MainForm->ShellListView->SetPath(sub);
  const std::vector<std::wstring> hostile = {L"..\\escaped.bin", L"../escaped.bin", L"C:escaped.bin",
                                             L"C:\\escaped.bin", L"..", L"esc\x0001aped.bin", L"trail.",
                                             L"\\\\server\\share\\x"};
  for (const auto& name : hostile) AddListedRow(name, 10);
  std::vector<std::wstring> select = hostile;
  select.push_back(L"tone.mp3");
  SelectRows(select);
  MainForm->btnUpClick(nullptr);

  const auto shown = NewBoxes();
  ASSERT_EQ(shown.size(), hostile.size());
  for (size_t i = 0; i < hostile.size(); ++i)
    EXPECT_EQ(shown[i].Text, L"ﾌｧｲﾙ名が正しくないので、ｱｯﾌﾟﾛｰﾄﾞできません。\r(" + hostile[i] + L")");
  // Only the honest name arrived, and nothing beside or above the folder.
  EXPECT_EQ(FilesIn(sub), (std::vector<std::wstring>{L"tone.mp3"}));
  EXPECT_FALSE(Exists(pcDir + L"escaped.bin"));
  EXPECT_FALSE(Exists(L"C:\\escaped.bin"));
  Record("tone.mp3 receive-pc/inner/tone.mp3");
  MainForm->Device().Refresh();
}

// Rows dragged from the device list and dropped on the PC list are fetched
// into the folder it shows; dropped anywhere else, nothing is fetched.
TEST_F(Receive, RowsDraggedOntoThePcListAreFetchedThere) {
  const std::wstring sub = pcDir + L"dragged\\";
  CreateDirectoryW(sub.c_str(), nullptr);
  MainForm->ShellListView->SetPath(sub);
  // Above other windows, since the drop lands wherever the pointer is.
  const HWND frame = MainForm->Handle();
  SetWindowPos(frame, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  auto dragTo = [](TWinControl* control) {
    const POINT p = control->ClientToScreen({60, 40});
    SetCursorPos(p.x, p.y);
    // No button is down: the drag drops at once where the pointer is.
    MainForm->lvwBrinStartDrag(MainForm->lvwBrin);
  };

  SelectRows({L"tone.mp3"});
  dragTo(MainForm->lvwBrin);
  EXPECT_TRUE(FilesIn(sub).empty());
  SelectRows({L"tone.mp3", L"表ソ.mp3"});
  dragTo(MainForm->ShellListView);
  SetWindowPos(frame, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(FilesIn(sub), (std::vector<std::wstring>{L"tone.mp3", L"表ソ.mp3"}));
  EXPECT_TRUE(NewBoxes().empty());
  std::vector<std::wstring> selected = MainForm->ShellListView->SelectedNames();
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<std::wstring>{L"tone.mp3", L"表ソ.mp3"}));
  EXPECT_TRUE(MainForm->Timer->Enabled());
  Record("tone.mp3 receive-pc/dragged/tone.mp3");
  Record("表ソ.mp3 receive-pc/dragged/表ソ.mp3");
}

// The player breaks off a fetch half-way, as when it is pulled out.
TEST_F(Receive, AFetchBrokenOffHalfWayKeepsTheOldFileAndLeavesNoPart) {
  WriteFileBytes(pcDir + L"big.bin", 1234, 'k');
  SelectRows({L"big.bin", L"tone.mp3"});
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_FAIL", L"upload");
  boxes->Answers = {IDYES};
  MainForm->btnUpClick(nullptr);
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_FAIL", nullptr);

  const auto shown = NewBoxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].Text, L"ﾌｧｲﾙ変換ｴﾗｰ");
  // The batch stopped at the failed file; the old copy is whole.
  EXPECT_TRUE(ReadFileBytes(pcDir + L"big.bin") == std::string(1234, 'k'));
  for (const auto& name : FilesIn(pcDir)) {
    EXPECT_NE(name.front(), L'~') << "a temporary is left";
    EXPECT_EQ(name.find(L".part"), std::wstring::npos) << "a temporary is left";
  }
  EXPECT_EQ(MainForm->TransferCount, 1);
  PumpUntil([] { return MainForm->StaticText2->Caption() == L"DVR動作中"; }, 5000);
}

// A read-only PC file is never replaced, even where the system would let
// the program write it: the user's Yes is followed by the transfer's error
// box, the batch stops and the file keeps its bytes and attribute. The
// temporaries of a fetch of that file that never finished (the program's
// and the player's, named after it) go with the next fetch of it; files of
// other names stay.
TEST_F(Receive, AReadOnlyPcFileStaysAndLeftoversOfAKilledFetchGo) {
  const std::wstring sub = pcDir + L"readonly\\";
  CreateDirectoryW(sub.c_str(), nullptr);
  MainForm->ShellListView->SetPath(sub);
  const std::wstring file = sub + L"random.bin";
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);  // as a run that failed may have left it
  WriteFileBytes(file, 10, 'r');
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  SelectRows({L"random.bin", L"tone.mp3"});
  boxes->Answers = {IDYES};
  MainForm->btnUpClick(nullptr);
  auto shown = NewBoxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Caption, L"ファイルの上書きの確認");
  EXPECT_EQ(shown[1].Text, L"ﾌｧｲﾙ変換ｴﾗｰ");
  EXPECT_EQ(ReadFileBytes(file), std::string(10, 'r'));
  EXPECT_NE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(FilesIn(sub), (std::vector<std::wstring>{L"random.bin"})) << "nothing fetched, no temporary";

  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
  WriteFileBytes(sub + L"~random.bin.tmp", 5000, 'k');
  WriteFileBytes(sub + L"~~random.bin.tmp.tmp", 7000, 'k');
  WriteFileBytes(sub + L"~random.bin", 3, 'u');
  WriteFileBytes(sub + L"random.bin.tmp", 3, 'u');
  SelectRows({L"random.bin"});
  MarkBoxes();
  boxes->Answers = {IDYES};
  MainForm->btnUpClick(nullptr);
  shown = NewBoxes();
  ASSERT_EQ(shown.size(), 1u) << "only the question";
  EXPECT_EQ(ReadFileBytes(file), ReadFileBytes(InPlayer(L"MUSIC", L"random.bin")));
  EXPECT_EQ(FilesIn(sub), (std::vector<std::wstring>{L"random.bin", L"random.bin.tmp", L"~random.bin"}));
  EXPECT_EQ(ReadFileBytes(sub + L"~random.bin"), "uuu");
  for (const wchar_t* name : {L"random.bin.tmp", L"~random.bin"}) DeleteFileW((sub + name).c_str());
  Record("random.bin receive-pc/readonly/random.bin");
}

// PC folders whose names the code page cannot spell: the fetch goes
// through the folder's short path, and the files arrive under their names.
TEST_F(Receive, FetchesIntoFoldersTheCodePageCannotSpell) {
  for (const wchar_t* name : {L"노래", L"Café del Mar"}) {
    const std::wstring folder = pcDir + name + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    MainForm->ShellListView->SetPath(folder);
    MarkBoxes();
    SelectRows({L"tone.mp3", L"表ソ.mp3"});
    MainForm->btnUpClick(nullptr);
    const auto shown = NewBoxes();
    EXPECT_TRUE(shown.empty()) << WideToUtf8(shown.front().Text);
    EXPECT_EQ(FilesIn(folder), (std::vector<std::wstring>{L"tone.mp3", L"表ソ.mp3"}));
    EXPECT_EQ(ReadFileBytes(folder + L"表ソ.mp3"), ReadFileBytes(InPlayer(L"MUSIC", L"表ソ.mp3")));
  }
  Record("tone.mp3 receive-pc/노래/tone.mp3");
  Record("表ソ.mp3 receive-pc/노래/表ソ.mp3");
}

// A file taken off the player since it was listed: the fetch fails with the
// transfer's box, and the list shows what the player holds now.
TEST_F(Receive, AFetchOfAFileGoneFromThePlayerReadsTheFolderAgain) {
  WriteFileBytes(InPlayer(L"MUSIC", L"soon gone.bin"), 500);
  MainForm->Device().Refresh();
  SelectRows({L"soon gone.bin"});
  ASSERT_TRUE(DeleteFileW(InPlayer(L"MUSIC", L"soon gone.bin").c_str()));
  MainForm->btnUpClick(nullptr);
  const auto shown = NewBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, L"ﾌｧｲﾙ変換ｴﾗｰ");
  const auto rows = Rows();
  EXPECT_EQ(std::find(rows.begin(), rows.end(), L"soon gone.bin"), rows.end());
  EXPECT_EQ(rows.size(), FilesIn(InPlayer(L"MUSIC", L"")).size());
  EXPECT_FALSE(Exists(pcDir + L"soon gone.bin"));
}

TEST_F(Receive, ANameTooLongForAPathIsSkippedAndAFullDiskStops) {
  const std::wstring longName(250, L'n');
  AddListedRow(longName, 10);
  SelectRows({longName});
  MainForm->btnUpClick(nullptr);
  auto shown = NewBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, L"ﾌｧｲﾙ名が長いので、ｱｯﾌﾟﾛｰﾄﾞできません。\r(" + longName + L")");
  MainForm->Device().Refresh();

  // A file bigger than any disk has room for, listed first.
  const std::wstring full = pcDir + L"full\\";
  CreateDirectoryW(full.c_str(), nullptr);
  MainForm->ShellListView->SetPath(full);
  AddListedRow(L"huge.bin", UINT64_MAX, 0);
  SelectRows({L"huge.bin", L"tone.mp3"});
  MarkBoxes();
  MainForm->btnUpClick(nullptr);
  shown = NewBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, L"ﾃﾞｨｽｸの空き容量が足りません。");
  EXPECT_TRUE(FilesIn(full).empty());  // the batch stopped
  MainForm->Device().Refresh();
}

// ---- deleting ----------------------------------------------------------------------------------

TEST_F(Receive, DeletesAfterOneQuestionAndReReadsTheFolder) {
  for (const wchar_t* n : {L"d1.bin", L"d2.bin", L"d3.bin", L"d4.bin"}) WriteFileBytes(InPlayer(L"MUSIC", n), 100);
  ReadPlayerAgain();

  // No: nothing changes.
  SelectRows({L"d1.bin"});
  boxes->Answers = {IDNO};
  MainForm->DeleteFM();
  auto shown = NewBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Caption, L"ﾌﾗｯｼｭﾒﾓﾘからﾌｧｲﾙを削除します。");
  EXPECT_EQ(shown[0].Text, L"'d1.bin'を削除しますか？");
  EXPECT_TRUE(Exists(InPlayer(L"MUSIC", L"d1.bin")));

  // Three at once: one question, all three gone from the player.
  SelectRows({L"d1.bin", L"d2.bin", L"d3.bin"});
  MarkBoxes();
  boxes->Answers = {IDYES};
  MainForm->lvwBrin->SetFocus();
  MainForm->MMCDeleteButtonClick(nullptr);
  shown = NewBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Caption, L"ﾌﾗｯｼｭﾒﾓﾘからﾏﾙﾁﾌﾟﾙﾌｧｲﾙを削除します。");
  EXPECT_EQ(shown[0].Text, L"3　ﾌｧｲﾙを削除しますか？");
  for (const wchar_t* n : {L"d1.bin", L"d2.bin", L"d3.bin"}) EXPECT_FALSE(Exists(InPlayer(L"MUSIC", n)));
  EXPECT_TRUE(Exists(InPlayer(L"MUSIC", L"d4.bin")));
  auto rows = Rows();
  EXPECT_EQ(std::count(rows.begin(), rows.end(), L"d4.bin"), 1);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), L"d1.bin"), 0);

  // A name that holds the list's separator is not deleted, and the
  // folder read again shows what remains.
  AddListedRow(L"d4.bin>tone.mp3", 10);
  SelectRows({L"d4.bin>tone.mp3"});
  MarkBoxes();
  boxes->Answers = {IDYES};
  MainForm->DeleteFM();
  shown = NewBoxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].Text, L"削除できません。");
  EXPECT_TRUE(Exists(InPlayer(L"MUSIC", L"d4.bin")));
  EXPECT_TRUE(Exists(InPlayer(L"MUSIC", L"tone.mp3")));
  rows = Rows();
  EXPECT_EQ(std::count(rows.begin(), rows.end(), L"d4.bin>tone.mp3"), 0);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), L"d4.bin"), 1);

  // The player refuses: the rows come back from the re-read.
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_FAIL", L"delete");
  SelectRows({L"d4.bin"});
  MarkBoxes();
  boxes->Answers = {IDYES};
  MainForm->DeleteFM();
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_FAIL", nullptr);
  shown = NewBoxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].Text, L"削除できません。");
  rows = Rows();
  EXPECT_EQ(std::count(rows.begin(), rows.end(), L"d4.bin"), 1);
  EXPECT_TRUE(Exists(InPlayer(L"MUSIC", L"d4.bin")));

  // A file gone behind the list's back: the rest still goes, and the list
  // shows what is on the player.
  WriteFileBytes(InPlayer(L"MUSIC", L"d5.bin"), 100);
  ReadPlayerAgain();
  DeleteFileW(InPlayer(L"MUSIC", L"d4.bin").c_str());
  SelectRows({L"d4.bin", L"d5.bin"});
  boxes->Answers = {IDYES};
  MainForm->DeleteFM();
  EXPECT_FALSE(Exists(InPlayer(L"MUSIC", L"d5.bin")));
  rows = Rows();
  EXPECT_EQ(std::count(rows.begin(), rows.end(), L"d4.bin") + std::count(rows.begin(), rows.end(), L"d5.bin"), 0);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), L"tone.mp3"), 1);
}

// ---- the hidden move buttons -------------------------------------------------------------------

// The player keeps its own order (the device layer cannot reorder), so a
// move leaves the rows as they were and selects the neighbour.
TEST_F(Receive, TheHiddenMoveButtonsSelectTheNeighbourAndKeepThePlayersOrder) {
  const std::vector<std::wstring> order = Rows();
  ASSERT_GE(order.size(), 3u);
  const int last = static_cast<int>(order.size()) - 1;
  MainForm->lvwBrin->SetFocus();
  ASSERT_TRUE(MainForm->lvwBrin->Focused());
  struct Case {
    std::vector<std::wstring> selected;
    bool up;
    std::wstring box;  // the box shown, if any
    int selectedAfter; // the selected row afterwards
  } cases[] = {
      {{order[0], order[1]}, false, L"一つのﾌｧｲﾙを選択", -1},
      {{order[1]}, true, L"", 0},
      {{order[0]}, false, L"", 1},
      {{order[0]}, true, L"", 0},          // already the first row
      {{order[last]}, false, L"", last},   // already the last row
  };
  for (const Case& c : cases) {
    SelectRows(c.selected);
    MarkBoxes();
    if (c.up) {
      MainForm->btnMoveUpClick(MainForm->btnMoveUp);
    } else {
      MainForm->btnMoveDownClick(MainForm->btnMoveDown);
    }
    const auto shown = NewBoxes();
    const std::string what = WideToUtf8(c.selected[0] + (c.up ? L" up" : L" down"));
    if (c.box.empty()) {
      EXPECT_TRUE(shown.empty()) << what;
      ASSERT_EQ(MainForm->lvwBrin->SelCount(), 1) << what;
      EXPECT_EQ(MainForm->lvwBrin->Selected()->Index(), c.selectedAfter) << what;
    } else {
      ASSERT_EQ(shown.size(), 1u) << what;
      EXPECT_EQ(shown[0].Text, c.box);
      EXPECT_EQ(shown[0].Caption, L"Ravelin");
    }
    EXPECT_EQ(Rows(), order) << what;
    EXPECT_TRUE(MainForm->Timer->Enabled()) << what;
  }
  EXPECT_FALSE(MainForm->btnMoveUp->Visible());
  EXPECT_FALSE(MainForm->btnMoveDown->Visible());

  // Without the focus the buttons do nothing.
  SelectRows({order[0], order[1]});
  MainForm->ShellListView->SetFocus();
  MarkBoxes();
  MainForm->btnMoveDownClick(MainForm->btnMoveDown);
  EXPECT_TRUE(NewBoxes().empty());

  // Outside the music folder the order is not the user's to change.
  MainForm->btnFD5->Click();
  ASSERT_TRUE(PumpUntil([] { return MainForm->StaticText2->Caption() == L"DVR動作中"; }, 4000));
  MainForm->Device().Refresh();
  MainForm->lvwBrin->SetFocus();
  MainForm->btnMoveUpClick(MainForm->btnMoveUp);
  const auto shown = NewBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, L"音声アルバムの順番を変更することはできません。");
}

// ---- printing ----------------------------------------------------------------------------------

// The texts of a metafile in order; with a device context, the records up
// to the end of the first page are also played on it.
struct EmfTexts {
  std::vector<std::wstring> texts;
  HDC paper = nullptr;
  size_t firstPage = 0;
};

int CALLBACK CollectText(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, int handles, LPARAM data) {
  auto* got = reinterpret_cast<EmfTexts*>(data);
  if (record->iType == EMR_EXTTEXTOUTW) {
    const auto* text = reinterpret_cast<const EMREXTTEXTOUTW*>(record);
    const auto* chars = reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(record) + text->emrtext.offString);
    got->texts.emplace_back(chars, text->emrtext.nChars);
  }
  if (dc && got->texts.size() <= got->firstPage) PlayEnhMetaFileRecord(dc, table, record, handles);
  return 1;
}

TEST_F(Receive, PrintsFiftyNamesAPage) {
  MainForm->lvwBrin->ClearItems();
  for (int i = 1; i <= 51; ++i) AddListedRow(L"曲" + std::to_wstring(i) + L".mp3", 1);
  const std::wstring emfPath = ExeFolder() + L"receive-print.emf";
  HDC emf = CreateEnhMetaFileW(nullptr, emfPath.c_str(), nullptr, L"Ravelin\0File List\0");
  ASSERT_NE(emf, nullptr);
  Printer()->SetDeviceContext(emf, false);
  boxes->OnDialog = [](TCommonDialog&) { return true; };
  MainForm->btnPrintClick(nullptr);
  boxes->OnDialog = nullptr;
  EXPECT_EQ(Printer()->PageNumber(), 2);
  EXPECT_FALSE(Printer()->Printing());
  Printer()->SetDeviceContext(nullptr, false);
  HENHMETAFILE file = CloseEnhMetaFile(emf);
  ASSERT_NE(file, nullptr);

  EmfTexts got;
  EnumEnhMetaFile(nullptr, file, CollectText, &got, nullptr);
  const std::wstring date = DateToStr(Date());
  ASSERT_EQ(got.texts.size(), 53u);
  EXPECT_EQ(got.texts[0], L"[File List]       Page: 1/2     Date: " + date);
  EXPECT_EQ(got.texts[1], L"[01] 曲1.mp3");
  EXPECT_EQ(got.texts[50], L"[50] 曲50.mp3");
  EXPECT_EQ(got.texts[51], L"[File List]       Page: 2/2     Date: " + date);
  EXPECT_EQ(got.texts[52], L"[51] 曲51.mp3");
  EXPECT_EQ(std::count_if(got.texts.begin(), got.texts.end(),
                          [](const std::wstring& t) { return t.rfind(L"[File List]", 0) == 0; }),
            2);

  // The first page drawn on white paper, for a look.
  HDC screen = GetDC(nullptr);
  EmfTexts first;
  first.paper = CreateCompatibleDC(screen);
  first.firstPage = 51;
  HBITMAP page = CreateCompatibleBitmap(screen, 480, 1000);
  HGDIOBJ old = SelectObject(first.paper, page);
  PatBlt(first.paper, 0, 0, 480, 1000, WHITENESS);
  ENHMETAHEADER header{};
  GetEnhMetaFileHeader(file, sizeof header, &header);
  const RECT frame = {header.rclBounds.left, header.rclBounds.top, header.rclBounds.right + 1,
                      header.rclBounds.bottom + 1};
  EnumEnhMetaFile(first.paper, file, CollectText, &first, &frame);
  SaveBmp(first.paper, 480, 1000, ExeFolder() + L"receive-print.bmp");
  SelectObject(first.paper, old);
  DeleteObject(page);
  DeleteDC(first.paper);
  ReleaseDC(nullptr, screen);
  DeleteEnhMetaFile(file);
  MainForm->Device().Refresh();
}

// The same list on the system's default printer, a real one when the tests'
// PDF printer runs (scripts/pdf-printer): the printer's own device context,
// page size and resolution, and its document and pages. The host reads the
// pages back from the PDF and compares them with the list written here
// (print_pdf_check.py).
TEST_F(Receive, PrintsOnTheDefaultPrinter) {
  DeleteFileW((ExeFolder() + L"receive-print-list.txt").c_str());
  wchar_t name[256];
  DWORD size = 256;
  if (!GetDefaultPrinterW(name, &size)) GTEST_SKIP() << "no printer";
  boxes->Boxes.clear();
  MainForm->lvwBrin->ClearItems();
  std::string list = WideToUtf8(DateToStr(Date())) + "\n";
  for (int i = 1; i <= 51; ++i) {
    AddListedRow(L"曲" + std::to_wstring(i) + L".mp3", 1);
    list += WideToUtf8(L"曲" + std::to_wstring(i) + L".mp3") + "\n";
  }
  std::ofstream((ExeFolder() + L"receive-print-list.txt").c_str(), std::ios::binary) << list;
  Printer()->SetDeviceContext(nullptr, false);
  boxes->OnDialog = [](TCommonDialog&) { return true; };
  MainForm->btnPrintClick(nullptr);
  boxes->OnDialog = nullptr;
  EXPECT_TRUE(boxes->Boxes.empty()) << boxes->Boxes.front().Text;
  EXPECT_EQ(Printer()->PageNumber(), 2);
  EXPECT_FALSE(Printer()->Printing());
  EXPECT_GE(GetDeviceCaps(Printer()->Handle(), LOGPIXELSY), 300) << "a printer's resolution";
  MainForm->Device().Refresh();
}

// ---- formatting --------------------------------------------------------------------------------

class Format : public Receive {
 protected:
  void Start() {
    FormatDlg->Show();
    boxes->Answers = {IDYES};
    MarkBoxes();
    FormatDlg->StartBtnClick(nullptr);
  }
  void TearDown() override {
    if (FormatDlg->Visible()) {
      FormatDlg->CloseBtnClick(nullptr);
      FormatDlg->CloseBtnClick(nullptr);
    }
    Receive::TearDown();
    MainForm->Device().Refresh();
  }
};

TEST_F(Format, CountsBadClustersAndEmptiesThePlayer) {
  WriteFileBytes(InPlayer(L"DATA", L"gone.bin"), 100);
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_BAD_CLUSTERS", L"3");
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_CAPACITY", L"64M");
  Start();
  ASSERT_TRUE(PumpUntil([] { return FormatDlg->CloseBtn->Tag == 0; }, 5000));
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_CAPACITY", nullptr);
  EXPECT_EQ(NewBoxes()[0].Text, L"ﾌﾗｯｼｭﾒﾓﾘを初期化しますか？\r(初期化すると、ﾌﾗｯｼｭﾒﾓﾘのすべてのﾃﾞｰﾀが削除されます)");
  EXPECT_EQ(FormatDlg->StaticText2->Caption(), L"初期化に成功しました。");
  EXPECT_EQ(FormatDlg->stxTotal->Caption(), L"4096");
  EXPECT_EQ(FormatDlg->stxBad->Caption(), L"3");
  EXPECT_FALSE(FormatDlg->stxBad->Visible());
  EXPECT_EQ(FormatDlg->Gauge->Progress(), 100);
  EXPECT_TRUE(FormatDlg->FormatDone());
  EXPECT_TRUE(FormatDlg->CloseBtn->Enabled());
  EXPECT_FALSE(Exists(InPlayer(L"DATA", L"gone.bin")));
  EXPECT_FALSE(Exists(InPlayer(L"MUSIC", L"tone.mp3")));
  EXPECT_EQ(MainForm->lvwBrin->ItemCount(), 0);
  SaveWindow(FormatDlg->Handle(), ExeFolder() + L"receive-format.bmp");
}

TEST_F(Format, AScanErrorReturnsToTheIdleButtons) {
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_FAIL", L"format");
  Start();
  ASSERT_TRUE(PumpUntil([] { return FormatDlg->CloseBtn->Tag == 0; }, 5000));
  // The transport answers failure and posts its error message too: one box
  // tells it, however the two arrive.
  const HWND dialog = FormatDlg->Handle();
  PostMessageW(dialog, dovrel::kScanMessage, dovrel::kScanError, 0);
  MSG m;
  PumpUntil([&] { return !PeekMessageW(&m, dialog, dovrel::kScanMessage, dovrel::kScanMessage, PM_NOREMOVE); }, 5000);
  const auto shown = NewBoxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].Text, L"Format Error");
  EXPECT_EQ(FormatDlg->StaticText2->Caption(), L"");
  EXPECT_TRUE(FormatDlg->StartBtn->Enabled());
  EXPECT_TRUE(FormatDlg->CloseBtn->Enabled());
}

TEST_F(Format, NoToTheQuestionChangesNothing) {
  FormatDlg->Show();
  boxes->Answers = {IDNO};
  FormatDlg->StartBtnClick(nullptr);
  EXPECT_EQ(FormatDlg->StaticText2->Caption(), L"'開始'ﾎﾞﾀﾝをｸﾘｯｸすると、ﾌｫｰﾏｯﾄします。");
  EXPECT_FALSE(FormatDlg->FormatDone());
  EXPECT_EQ(FormatDlg->CloseBtn->Tag, 0);
}

TEST_F(Format, AScanThatNeverEndsStillLetsTheUserOut) {
  FormatDlg->QuietSeconds = 1;
  Start();
  // The scan's last message is lost.
  std::vector<MSG> kept;
  MSG m;
  while (PeekMessageW(&m, FormatDlg->Handle(), dovrel::kScanMessage, dovrel::kScanMessage, PM_REMOVE))
    if (m.wParam != dovrel::kScanDone) kept.push_back(m);
  ASSERT_FALSE(kept.empty());
  for (const MSG& k : kept) PostMessageW(k.hwnd, k.message, k.wParam, k.lParam);
  PumpFor(300);
  EXPECT_EQ(FormatDlg->CloseBtn->Tag, 1);
  EXPECT_FALSE(FormatDlg->CloseBtn->Enabled());
  ASSERT_TRUE(PumpUntil([] { return FormatDlg->CloseBtn->Enabled(); }, 4000));
  FormatDlg->CloseBtn->Click();
  EXPECT_EQ(FormatDlg->CloseBtn->Tag, 0);
  EXPECT_EQ(FormatDlg->StaticText2->Caption(), L"ｸﾗｽﾀのﾁｪｯｸをｷｬﾝｾﾙしました。");
  FormatDlg->CloseBtn->Click();
  EXPECT_FALSE(FormatDlg->Visible());
  FormatDlg->QuietSeconds = 30;
}

TEST_F(Format, GaugeArithmeticForLargeAndZeroTotals) {
  FormatDlg->Show();
  const HWND dlg = FormatDlg->Handle();
  SendMessageW(dlg, dovrel::kScanMessage, dovrel::kScanTotal, 0);
  EXPECT_EQ(FormatDlg->stxTotal->Caption(), L"1");
  SendMessageW(dlg, dovrel::kScanMessage, dovrel::kScanProgress, 1);
  EXPECT_EQ(FormatDlg->Gauge->Progress(), 100);
  SendMessageW(dlg, dovrel::kScanMessage, dovrel::kScanTotal, 0x7FFFFFFF);
  SendMessageW(dlg, dovrel::kScanMessage, dovrel::kScanProgress, 0x40000000);
  EXPECT_EQ(FormatDlg->Gauge->Progress(), 50);
  // A done message after the buttons were reset shows no success text.
  SendMessageW(dlg, dovrel::kScanMessage, dovrel::kScanDone, 0);
  EXPECT_EQ(FormatDlg->StaticText2->Caption(), L"'開始'ﾎﾞﾀﾝをｸﾘｯｸすると、ﾌｫｰﾏｯﾄします。");
}

}  // namespace
