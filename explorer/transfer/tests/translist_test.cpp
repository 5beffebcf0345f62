// The transfer list and the ID3 tag editor with the explorer's forms in this
// process and the simulated player: rows from the PC list with their MPEG
// details, play lists saved and read back in code page 932, moves at the
// ends, send all with and without a player, and the editor driven through
// its windows. Real MP3 files are made on the host first
// (translist_media.sh make); the tags written here are read by id3v2 and the
// files decoded by mpg123 there afterwards (translist_media.sh check).
#include <gtest/gtest.h>
#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "FormsHarness.h"
#include "MainForm.h"
#include "tags/Id3Tag.h"
#include "tags/TagEditor.h"
#include "vcl/sysutils.h"

using namespace formsharness;

namespace {

TRecordingResponder* boxes = nullptr;
std::wstring playerDir, pcDir, mediaDir;

std::vector<std::wstring> Rows() {
  std::vector<std::wstring> rows;
  for (int i = 0; i < MainForm->lbxTrans->ItemCount(); ++i) rows.push_back(MainForm->lbxTrans->Items(i)->Caption());
  return rows;
}

std::vector<int> SelectedRows() {
  std::vector<int> rows;
  for (int i = 0; i < MainForm->lbxTrans->ItemCount(); ++i)
    if (MainForm->lbxTrans->Items(i)->Selected()) rows.push_back(i);
  return rows;
}

void Select(std::initializer_list<int> rows) {
  MainForm->lbxTrans->SelectAll(false);
  for (int r : rows) MainForm->lbxTrans->Items(r)->SetSelected(true);
}

std::wstring Size(const std::wstring& path) { return std::to_wstring(ReadFileBytes(path).size()); }

// The PC folder "list" holds two MP3 files and an empty text file; "other"
// holds a file whose name differs only in case.
const std::wstring& ListFolder() {
  static const std::wstring folder = [] {
    const std::wstring f = pcDir + L"list\\";
    CreateDirectoryW(f.c_str(), nullptr);
    CopyFileW((mediaDir + L"song.mp3").c_str(), (f + L"song.mp3").c_str(), FALSE);
    CopyFileW((mediaDir + L"mono.mp3").c_str(), (f + L"表示.mp3").c_str(), FALSE);
    WriteFileBytes(f + L"empty.txt", 0);
    CreateDirectoryW((pcDir + L"other").c_str(), nullptr);
    WriteFileBytes(pcDir + L"other\\SONG.MP3", 100);
    return f;
  }();
  return folder;
}

// Gives the transfer list the focus, bringing the window forward first:
// other programs' windows may be in front on a shared display.
bool FocusList() {
  return PumpUntil(
      [] {
        if (MainForm->lbxTrans->Focused()) return true;
        SetForegroundWindow(MainForm->Handle());
        MainForm->lbxTrans->SetFocus();
        return MainForm->lbxTrans->Focused();
      },
      8000);
}

// Adds run on a thread of their own: the rows are there once the add ends.
bool AddsDone() {
  return PumpUntil([] { return !MainForm->TransListAdding(); }, 20000);
}
void AddSelected() {
  MainForm->btnTLAddClick(nullptr);
  ASSERT_TRUE(AddsDone());
}
void StartDrop(const std::wstring& path) {
  MainForm->DropFileTarget3->Files = {path};
  DWORD effect = 0;
  MainForm->DropFileTarget3Drop(MainForm->DropFileTarget3, 0, POINT{}, effect);
}
void Drop(const std::wstring& path) {
  StartDrop(path);
  ASSERT_TRUE(AddsDone());
}

// Empties the list and adds the three files of "list" from the PC list.
void FillList() {
  MainForm->btnTLClearClick(nullptr);
  MainForm->ShellListView->SetPath(ListFolder());
  MainForm->ShellListView->SelectNames({L"song.mp3", L"表示.mp3", L"empty.txt"});
  AddSelected();
}

// Runs `steps` one after the other from a timer while a modal dialog's loop
// runs; each step answers true when it is done. A dialog still open after the
// deadline is cancelled, so that a failure never leaves the test waiting.
std::deque<std::function<bool()>> steps;
DWORD stepsDeadline = 0;
void CALLBACK RunSteps(HWND, UINT, UINT_PTR, DWORD) {
  if (!steps.empty() && steps.front()()) steps.pop_front();
  if (GetTickCount() > stepsDeadline && TAGInfoEditor->Visible()) {
    steps.clear();
    TAGInfoEditor->SetModalResult(mrCancel);
  }
}
void Drive(std::deque<std::function<bool()>> s, const std::function<void()>& run) {
  steps = std::move(s);
  stepsDeadline = GetTickCount() + 30000;
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, RunSteps);
  run();
  KillTimer(nullptr, timer);
  EXPECT_TRUE(steps.empty()) << steps.size() << " steps were not reached";
  steps.clear();
}
bool EditorShown() { return TAGInfoEditor->Visible() && IsWindowVisible(TAGInfoEditor->Handle()); }
void Click(TButton* b) { PostMessageW(b->Handle(), BM_CLICK, 0, 0); }
void Type(TEdit* e, const std::wstring& text) { SetWindowTextW(e->Handle(), text.c_str()); }

class TransListEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    playerDir = UseEmptyPlayer(L"translist-player");
    pcDir = EmptyPcFolder(L"translist-pc");
    mediaDir = ExeFolder() + L"translist-media\\";
    boxes = StartExplorerOnPlayer();
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"BRINDLE_PLAYER_UNPLUGGED", nullptr);
    RemoveSettings();
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TransListEnvironment);

class TransList : public FormsTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(MainForm->StaticText2->Caption(), L"DVR動作中");
    ASSERT_TRUE(Exists(mediaDir + L"song.mp3")) << "translist_media.sh make runs first";
    ResetBoxes(boxes);
    boxes->OnDialog = nullptr;
  }
};

// ---- rows --------------------------------------------------------------------------------------

TEST_F(TransList, RowsFromThePcListCarrySizesAndMpegDetails) {
  FillList();
  const std::wstring f = ListFolder();
  // In the PC list's order.
  ASSERT_EQ(Rows(), (std::vector<std::wstring>{f + L"empty.txt[0]",
                                               f + L"song.mp3[" + Size(f + L"song.mp3") + L"]128Kbps, Joint Stereo",
                                               f + L"表示.mp3[" + Size(f + L"表示.mp3") + L"]64Kbps, Mono"}));
  // A name already listed is left out, whatever its folder and case.
  MainForm->ShellListView->SetPath(pcDir + L"other\\");
  MainForm->ShellListView->SelectNames({L"SONG.MP3"});
  AddSelected();
  EXPECT_EQ(Rows().size(), 3u);
  EXPECT_TRUE(MainForm->FindSameName(L"EMPTY.TXT"));

  // Labels: the count and the needed bytes in whole clusters of the player.
  EXPECT_EQ(MainForm->lblTLFCount->Caption(), L"3 ﾌｧｲﾙ");
  const uint64_t cluster = MainForm->Device().ClusterSize();
  auto rounded = [cluster](uint64_t n) { return cluster == 0 || n % cluster == 0 ? n : (n / cluster + 1) * cluster; };
  EXPECT_EQ(MainForm->Device().NeededBytes(),
            rounded(ReadFileBytes(f + L"song.mp3").size()) + rounded(ReadFileBytes(f + L"表示.mp3").size()));
  EXPECT_GT(MainForm->lbxTrans->Columns(0)->Width(), 100);
  EXPECT_TRUE(NewBoxes().empty());

  // For a look: the window with the list filled, the list focused.
  MainForm->SetBounds(0, 0, 900, 560);
  MainForm->Panel5->SetWidth(420);
  MainForm->lbxTrans->SetFocus();
  Select({1});
  PumpFor(300);
  screenshot::SaveWindow(MainForm->Handle(), ExeFolder() + L"translist-window.bmp");

  // Removing the selected rows; clearing.
  Select({0, 2});
  MainForm->btnTLRemoveClick(nullptr);
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{f + L"song.mp3[" + Size(f + L"song.mp3") + L"]128Kbps, Joint Stereo"}));
  EXPECT_EQ(MainForm->lblTLFCount->Caption(), L"1 ﾌｧｲﾙ");
  MainForm->btnTLClearClick(nullptr);
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(MainForm->lblTLFCount->Caption(), L"0 ﾌｧｲﾙ");
  EXPECT_EQ(MainForm->Device().NeededBytes(), 0u);
}

TEST_F(TransList, MovesStopAtTheEndsAndWantOneRow) {
  FillList();
  const std::vector<std::wstring> rows = Rows();
  ASSERT_TRUE(FocusList());
  Select({0});
  MainForm->btnTLMoveUpClick(nullptr);
  EXPECT_EQ(Rows(), rows);
  Select({2});
  MainForm->btnTLMoveDownClick(nullptr);
  EXPECT_EQ(Rows(), rows);
  EXPECT_TRUE(NewBoxes().empty());

  Select({0});
  MainForm->btnTLMoveDownClick(nullptr);
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{rows[1], rows[0], rows[2]}));
  EXPECT_EQ(SelectedRows(), std::vector<int>{1});
  MainForm->btnTLMoveDownClick(nullptr);
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{rows[1], rows[2], rows[0]}));
  MainForm->btnTLMoveUpClick(nullptr);
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{rows[1], rows[0], rows[2]}));
  EXPECT_EQ(SelectedRows(), std::vector<int>{1});

  Select({0, 1});
  MainForm->btnTLMoveUpClick(nullptr);
  ASSERT_EQ(NewBoxes().size(), 1u);
  EXPECT_EQ(NewBoxes()[0].Text, L"一つのﾌｧｲﾙを選択");
  EXPECT_EQ(NewBoxes()[0].Caption, L"Ravelin");
}

// ---- play lists --------------------------------------------------------------------------------

TEST_F(TransList, SavedPlayListReadsBackToTheSameRows) {
  FillList();
  const std::vector<std::wstring> rows = Rows();
  const std::wstring lists = pcDir + L"lists";
  CreateDirectoryW(lists.c_str(), nullptr);
  EXPECT_EQ(MainForm->SaveDialog->FileName, L"Default.m3u");
  std::wstring offered;
  boxes->OnDialog = [&](TCommonDialog& d) {
    auto& save = static_cast<TSaveDialog&>(d);
    offered = save.FileName;
    save.FileName = lists + L"\\mix.m3u";
    return true;
  };
  MainForm->btnTLSaveClick(nullptr);
  EXPECT_EQ(offered, L"Default.m3u");
  EXPECT_TRUE(MainForm->SaveDialog->InitialDir.empty());
  // Full paths in code page 932 (表示 is 95 5C 8E A6), CR LF after each line.
  const std::string f = WideToAnsi(ListFolder());
  EXPECT_EQ(ReadFileBytes(lists + L"\\mix.m3u"),
            f + "empty.txt\r\n" + f + "song.mp3\r\n" + f + "\x95\x5C\x8E\xA6.mp3\r\n");

  // Dropped back onto an empty list: the same rows, and the save dialog
  // now offers the imported list in its folder.
  MainForm->btnTLClearClick(nullptr);
  Drop(lists + L"\\mix.m3u");
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(MainForm->SaveDialog->FileName, L"mix.m3u");
  EXPECT_EQ(MainForm->SaveDialog->InitialDir, lists);

  // A second play list adds nothing new (the same names) and keeps the name.
  std::ofstream((lists + L"\\other.m3u").c_str(), std::ios::binary) << "..\\list\\song.mp3\r\n";
  Drop(lists + L"\\other.m3u");
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(MainForm->SaveDialog->FileName, L"mix.m3u");

  // Saved again over the old list, moved: replaced whole, nothing left beside it.
  ASSERT_TRUE(FocusList());
  Select({2});
  MainForm->btnTLMoveUpClick(nullptr);
  MainForm->btnTLSaveClick(nullptr);
  EXPECT_EQ(ReadFileBytes(lists + L"\\mix.m3u"),
            f + "empty.txt\r\n" + f + "\x95\x5C\x8E\xA6.mp3\r\n" + f + "song.mp3\r\n");
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((lists + L"\\*.tmp*").c_str(), &found);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  if (h != INVALID_HANDLE_VALUE) FindClose(h);

  // A folder that is not there: the error box, no file.
  boxes->OnDialog = [&](TCommonDialog& d) {
    static_cast<TSaveDialog&>(d).FileName = pcDir + L"gone\\x.m3u";
    return true;
  };
  MainForm->btnTLSaveClick(nullptr);
  ASSERT_EQ(NewBoxes().size(), 1u);
  EXPECT_EQ(NewBoxes()[0].Text, L"Unable to save Playlist!");
  EXPECT_FALSE(Exists(pcDir + L"gone\\x.m3u"));
  EXPECT_EQ(Rows().size(), 3u);
}

// Names code page 932 cannot spell: the rows show their MP3 details, and the
// saved play list names them by their short paths, never by a nearest
// spelling ("cafe.mp3" is another file here), so the list reads back whole.
TEST_F(TransList, NamesTheCodePageCannotSpellRoundTrip) {
  const std::wstring folder = pcDir + L"unspellable\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::vector<std::wstring> names = {L"caf\x00E9.mp3", L"\xD55C\xAD6D\xC5B4.mp3"};
  for (const auto& n : names) ASSERT_TRUE(CopyFileW((mediaDir + L"song.mp3").c_str(), (folder + n).c_str(), FALSE));
  WriteFileBytes(folder + L"cafe.mp3", 100);
  MainForm->btnTLClearClick(nullptr);
  MainForm->ShellListView->SetPath(folder);
  MainForm->ShellListView->SelectNames(names);
  AddSelected();
  const std::vector<std::wstring> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& r : rows) EXPECT_NE(r.find(L"Kbps, "), std::wstring::npos) << WideToUtf8(r);

  const std::wstring saved = folder + L"short.m3u";
  boxes->OnDialog = [&](TCommonDialog& d) {
    static_cast<TSaveDialog&>(d).FileName = saved;
    return true;
  };
  MainForm->btnTLSaveClick(nullptr);
  boxes->OnDialog = nullptr;
  const std::string bytes = ReadFileBytes(saved);
  EXPECT_EQ(bytes.find("cafe.mp3"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find('?'), std::string::npos) << bytes;
  // Each line names the file of its row.
  std::vector<std::wstring> named;
  for (size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::wstring line = AnsiToWide(bytes.substr(start, end - start));
    wchar_t longPath[MAX_PATH] = {};
    ASSERT_NE(GetLongPathNameW(line.c_str(), longPath, MAX_PATH), 0u) << WideToUtf8(line);
    named.push_back(longPath);
  }
  std::vector<std::wstring> want;
  for (const auto& r : rows) want.push_back(r.substr(0, r.rfind(L'[')));
  EXPECT_EQ(named, want);

  MainForm->btnTLClearClick(nullptr);
  Drop(saved);
  EXPECT_EQ(Rows(), rows);
  MainForm->btnTLClearClick(nullptr);
}

// A play list one entry over the limit: the add keeps the first 10,000 and
// says so once, after its last row is in. Each entry is a file of its own
// (empty files made on the host), so that the add takes a while: a name
// already taken would be passed over at once. The box is watched as it
// shows: how many rows the list has then, and whether the add still runs.
class BoxMoments : public TDialogResponder {
 public:
  struct Moment {
    int rows;
    bool adding;
  };
  explicit BoxMoments(TRecordingResponder& boxes) : boxes_(boxes) {}
  std::vector<Moment> moments;
  int ShowBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) override {
    moments.push_back({MainForm->lbxTrans->ItemCount(), MainForm->TransListAdding()});
    return boxes_.ShowBox(owner, text, caption, flags);
  }
  bool Execute(TCommonDialog& dialog, HWND owner) override { return boxes_.Execute(dialog, owner); }

 private:
  TRecordingResponder& boxes_;
};

TEST_F(TransList, AListCutShortSaysSoOnceItsRowsAreIn) {
  constexpr int kLimit = 10000;
  std::vector<std::wstring> files;
  std::string list;
  for (int i = 0; i <= kLimit; ++i) {
    files.push_back(mediaDir + L"cut\\t" + std::to_wstring(100000 + i) + L".txt");
    list += WideToAnsi(files.back()) + "\r\n";
  }
  ASSERT_TRUE(Exists(files.back()));
  const std::wstring m3u = pcDir + L"cut.m3u";
  std::ofstream(m3u.c_str(), std::ios::binary) << list;
  std::vector<std::wstring> rows;
  for (int i = 0; i < kLimit; ++i) rows.push_back(files[i] + L"[0]");

  BoxMoments watch(*boxes);
  TResponderScope scope(&watch);
  MainForm->btnTLClearClick(nullptr);
  Drop(m3u);
  EXPECT_EQ(Rows(), rows);  // the last entry left out
  ASSERT_EQ(NewBoxes().size(), 1u);
  EXPECT_EQ(NewBoxes()[0].Text, L"再生ﾘｽﾄのﾌｧｲﾙ数が限度を超えています。（10000ﾌｧｲﾙ）\r残りのﾌｧｲﾙは追加されませんでした。");
  EXPECT_EQ(NewBoxes()[0].Caption, L"Ravelin");
  ASSERT_EQ(watch.moments.size(), 1u);
  EXPECT_FALSE(watch.moments[0].adding) << "the box showed while the add ran";
  EXPECT_EQ(watch.moments[0].rows, kLimit) << "the box showed before the rows were in";

  // Cleared once the add has shown its first rows, while it still runs:
  // no box, then or after.
  MarkBoxes();
  watch.moments.clear();
  MainForm->btnTLClearClick(nullptr);
  StartDrop(m3u);
  ASSERT_TRUE(PumpUntil([] { return !Rows().empty() || !MainForm->TransListAdding(); }, 20000));
  ASSERT_TRUE(MainForm->TransListAdding()) << "the add ended before its first rows showed";
  MainForm->btnTLClearClick(nullptr);
  ASSERT_TRUE(AddsDone());
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(NewBoxes().empty());
  // Nor with the next add's end.
  FillList();
  EXPECT_EQ(Rows().size(), 3u);
  EXPECT_TRUE(NewBoxes().empty());
  EXPECT_TRUE(watch.moments.empty());
  MainForm->btnTLClearClick(nullptr);
}

// ---- send all ----------------------------------------------------------------------------------

TEST_F(TransList, SendAllWithAndWithoutAPlayer) {
  MainForm->btnTLClearClick(nullptr);
  MainForm->ShellListView->SetPath(ListFolder());
  MainForm->ShellListView->SelectNames({L"song.mp3", L"表示.mp3"});
  AddSelected();
  const std::vector<std::wstring> rows = Rows();
  MainForm->btnFD4->Click();
  ASSERT_TRUE(PumpUntil([] { return MainForm->CardNumber() == 4; }, 4000));

  MainForm->btnTLDownClick(nullptr);
  const std::wstring music = playerDir + L"\\MUSIC\\";
  EXPECT_EQ(ReadFileBytes(music + L"song.mp3"), ReadFileBytes(ListFolder() + L"song.mp3"));
  EXPECT_EQ(ReadFileBytes(music + L"表示.mp3"), ReadFileBytes(ListFolder() + L"表示.mp3"));
  std::vector<std::wstring> selected;
  for (int i = 0; i < MainForm->lvwBrin->ItemCount(); ++i)
    if (MainForm->lvwBrin->Items(i)->Selected()) selected.push_back(MainForm->lvwBrin->Items(i)->Caption());
  EXPECT_EQ(selected.size(), 2u);
  EXPECT_EQ(Rows(), rows);  // the rows stay
  EXPECT_TRUE(NewBoxes().empty());

  // Without a player nothing is sent and nothing is said.
  DeleteFileW((music + L"song.mp3").c_str());
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_UNPLUGGED", L"1");
  ASSERT_TRUE(PumpUntil([] { return MainForm->Device().CurCardId() == -1; }, 8000));
  MainForm->btnTLDownClick(nullptr);
  EXPECT_FALSE(Exists(music + L"song.mp3"));
  EXPECT_TRUE(NewBoxes().empty());
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_UNPLUGGED", nullptr);
  ASSERT_TRUE(PumpUntil([] { return MainForm->StaticText2->Caption() == L"DVR動作中"; }, 8000));
}

// ---- the tag editor ----------------------------------------------------------------------------

class TagEditor : public TransList {
 protected:
  // A fresh copy of the tagged file, selected in the focused PC list.
  std::wstring SelectTagged(const std::wstring& name) {
    const std::wstring folder = pcDir + L"tags\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    SetFileAttributesW((folder + name).c_str(), FILE_ATTRIBUTE_NORMAL);
    CopyFileW((mediaDir + L"tagged.mp3").c_str(), (folder + name).c_str(), FALSE);
    MainForm->ShellListView->SetPath(folder);
    MainForm->ShellListView->SelectNames({name});
    MainForm->ShellListView->SetFocus();
    PumpUntil([] { return MainForm->ShellListView->Focused(); }, 2000);
    return folder + name;
  }
};

TEST_F(TagEditor, ShowsEditsAndSavesTheTag) {
  const std::wstring path = SelectTagged(L"edited.mp3");
  const size_t size = ReadFileBytes(path).size();
  std::wstring shownTitle, shownGenre, shownFile, cut;
  Drive({[] { return EditorShown(); },
         [&] {
           shownFile = TAGInfoEditor->editFile->Text();
           shownTitle = TAGInfoEditor->editTitle->Text();
           shownGenre = TAGInfoEditor->comboGenre->Text();
           // 20 characters of two bytes each: cut to 15 whole ones.
           Type(TAGInfoEditor->editTitle, std::wstring(20, L'表'));
           return true;
         },
         [&] {
           cut = TAGInfoEditor->editTitle->Text();
           Type(TAGInfoEditor->editTitle, L"Edited 表示");
           Type(TAGInfoEditor->editArtist, L"ｱｰﾃｨｽﾄ");
           screenshot::SaveWindow(TAGInfoEditor->Handle(), ExeFolder() + L"translist-tag-editor.bmp");
           Click(TAGInfoEditor->btnSave);
           return true;
         }},
        [] { MainForm->mnuID3TagClick(nullptr); });
  EXPECT_EQ(shownFile, path);
  EXPECT_EQ(shownTitle, L"Reference");
  EXPECT_EQ(shownGenre, L"SynthPop");
  EXPECT_EQ(cut, std::wstring(15, L'表'));
  dovrel::TTAGInfo tag;
  ASSERT_TRUE(dovrel::ReadId3Tag(path, tag));
  EXPECT_EQ(tag.Title, WideToAnsi(L"Edited 表示"));
  EXPECT_EQ(tag.Artist, WideToAnsi(L"ｱｰﾃｨｽﾄ"));
  EXPECT_EQ(tag.Album, "Fixtures");
  EXPECT_EQ(tag.Extra, 0x0700);  // track 7 carried through
  EXPECT_EQ(tag.Genre, 147);
  EXPECT_EQ(ReadFileBytes(path).size(), size);
  EXPECT_TRUE(NewBoxes().empty());
}

TEST_F(TagEditor, RemovesTheTag) {
  const std::wstring path = SelectTagged(L"removed.mp3");
  const size_t size = ReadFileBytes(path).size();
  Drive({[] { return EditorShown(); }, [] {
           Click(TAGInfoEditor->btnRemove);
           return true;
         }},
        [] { MainForm->mnuID3TagClick(nullptr); });
  EXPECT_EQ(ReadFileBytes(path).size(), size - 128);
  dovrel::TTAGInfo tag;
  EXPECT_FALSE(dovrel::ReadId3Tag(path, tag));
  EXPECT_TRUE(NewBoxes().empty());
}

TEST_F(TagEditor, AFailedSaveSaysSoAndTheDialogStays) {
  const std::wstring path = SelectTagged(L"locked.mp3");
  const std::string bytes = ReadFileBytes(path);
  bool stayed = false;
  // Once the dialog shows, another program holds the file open for itself.
  HANDLE lock = INVALID_HANDLE_VALUE;
  Drive({[] { return EditorShown(); },
         [&] {
           lock = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
           Type(TAGInfoEditor->editTitle, L"Never");
           Click(TAGInfoEditor->btnSave);
           return true;
         },
         [&] { return !NewBoxes().empty(); },
         [&] {
           stayed = EditorShown();
           Click(TAGInfoEditor->btnCancel);
           return true;
         }},
        [] { MainForm->mnuID3TagClick(nullptr); });
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  CloseHandle(lock);
  EXPECT_TRUE(stayed);
  ASSERT_EQ(NewBoxes().size(), 1u);
  EXPECT_EQ(NewBoxes()[0].Caption, L"Ravelin");
  EXPECT_NE(NewBoxes()[0].Text.find(L"locked.mp3"), std::wstring::npos);
  EXPECT_EQ(ReadFileBytes(path), bytes);
}

TEST_F(TagEditor, NothingSuitableSelected) {
  const std::wstring folder = pcDir + L"nomp3\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  WriteFileBytes(folder + L"fake.mp3", 4000, 'z');
  WriteFileBytes(folder + L"notes.txt", 10);
  MainForm->ShellListView->SetPath(folder);
  MainForm->ShellListView->SetFocus();
  PumpUntil([] { return MainForm->ShellListView->Focused(); }, 2000);
  // An ".mp3" that is not MPEG audio and another file: no dialog, no message.
  MainForm->ShellListView->SelectNames({L"fake.mp3", L"notes.txt"});
  Drive({}, [] { MainForm->mnuID3TagClick(nullptr); });
  EXPECT_TRUE(NewBoxes().empty());
  // No MP3 at all: the box that asks for one.
  MainForm->ShellListView->SelectNames({L"notes.txt"});
  MainForm->mnuID3TagClick(nullptr);
  ASSERT_EQ(NewBoxes().size(), 1u);
  EXPECT_EQ(NewBoxes()[0].Text, L"MP3ﾌｧｲﾙを選択します。");
}

}  // namespace
