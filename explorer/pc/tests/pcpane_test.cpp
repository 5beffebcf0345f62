// The PC pane and sending, with the explorer's forms in this process and the
// simulated player: the shell views following each other, the file mask,
// new folders, the statistics, the shell's copy and paste, and sends by the
// command and by a drop from the shell list onto the device list. The files
// it sends are compared with the player's copies on the host afterwards
// (send_media.sh check).
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

#include "AboutBox.h"
#include "device/OstrelLink.h"
#include "device/ProgressDialog.h"
#include "FormsHarness.h"
#include "MainForm.h"
#include "PcFiles.h"
#include "test_streams.h"
#include "vcl/dialogs.h"

using namespace formsharness;

namespace {

TRecordingResponder* boxes = nullptr;
std::wstring playerDir, pcDir, mediaDir;

std::wstring InPlayer(const wchar_t* folder, const std::wstring& name) {
  return playerDir + L"\\" + folder + L"\\" + name;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(path.c_str(), std::ios::binary);
  out << bytes;
}

// A voice file of two blocks of one mode, as an encoder writes them.
std::string VoiceFile(int mode) {
  std::string bytes;
  for (const auto& block : voicecodec::streams::FixtureBlocks(mode))
    bytes.append(reinterpret_cast<const char*>(block.data()), block.size());
  return bytes;
}

std::vector<std::wstring> Rows() {
  std::vector<std::wstring> rows;
  for (int i = 0; i < MainForm->lvwBrin->ItemCount(); ++i) rows.push_back(MainForm->lvwBrin->Items(i)->Caption());
  return rows;
}

std::vector<std::wstring> SelectedRows() {
  std::vector<std::wstring> rows;
  for (int i = 0; i < MainForm->lvwBrin->ItemCount(); ++i)
    if (MainForm->lvwBrin->Items(i)->Selected()) rows.push_back(MainForm->lvwBrin->Items(i)->Caption());
  return rows;
}

bool Listed(const std::wstring& name) {
  const auto r = Rows();
  return std::find(r.begin(), r.end(), name) != r.end();
}

// Shows a player folder and waits until its rows are listed.
void ShowFolder(TSpeedButton* button, int rows) {
  button->Click();
  ASSERT_TRUE(PumpUntil(
      [rows] {
        return MainForm->StaticText2->Caption() == L"DVR動作中" && MainForm->lvwBrin->ItemCount() == rows;
      },
      4000))
      << MainForm->lvwBrin->ItemCount();
}

void ShowPc(const std::wstring& folder, const std::vector<std::wstring>& select) {
  MainForm->ShellListView->SetPath(folder);
  MainForm->ShellListView->SelectNames(select);
  ASSERT_EQ(MainForm->ShellListView->SelectedNames().size(), select.size());
}

class PcPaneEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    playerDir = UseEmptyPlayer(L"pcpane-player");
    pcDir = EmptyPcFolder(L"pcpane-pc");
    mediaDir = ExeFolder() + L"pcpane-media\\";
    // What the player holds when the explorer starts.
    WriteFileBytes(InPlayer(L"MUSIC", L"SONG.MP3"), 50000, 'o');
    WriteFileBytes(InPlayer(L"MUSIC", L"アア.MP3"), 1000, 'a');
    for (int i = 0; i < 98; ++i) WriteBytes(InPlayer(L"D", L"old" + std::to_wstring(i) + L".dvf"), VoiceFile(0));

    boxes = StartExplorerOnPlayer();
  }
  void TearDown() override { RemoveSettings(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PcPaneEnvironment);

class PcPane : public FormsTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(MainForm->StaticText2->Caption(), L"DVR動作中");
    ResetBoxes(boxes);
  }
  // Sends one PC file of `bytes` bytes ('n's) from `folder` by the send
  // command, the boxes answered with `answers`; the boxes shown.
  std::vector<TRecordingResponder::Box> SendOne(const std::wstring& folder, const std::wstring& name, size_t bytes,
                                                std::deque<int> answers) {
    CreateDirectoryW(folder.c_str(), nullptr);
    WriteFileBytes(folder + name, bytes, 'n');
    ShowPc(folder, {name});
    MarkBoxes();
    boxes->Answers = std::move(answers);
    MainForm->btnDownClick(nullptr);
    return NewBoxes();
  }
};

// ---- the shell views ---------------------------------------------------------------------------

TEST_F(PcPane, ListTreeAndComboFollowEachOther) {
  const std::wstring sub = pcDir + L"views\\";
  CreateDirectoryW(sub.c_str(), nullptr);
  CreateDirectoryW((sub + L"内側").c_str(), nullptr);
  WriteFileBytes(sub + L"a.txt", 10);

  MainForm->ShellListView->SetPath(sub);
  EXPECT_EQ(MainForm->ShellTree->SelectedFolder(), sub);
  EXPECT_EQ(MainForm->ShellCombo->PathOf(MainForm->ShellCombo->ItemIndex()), sub);
  EXPECT_EQ(MainForm->ShellListView->ItemNames(), (std::vector<std::wstring>{L"内側", L"a.txt"}));
  EXPECT_TRUE(MainForm->ShellListView->IsFolderItem(0));
  EXPECT_NE(MainForm->ShellListView->Items(1)->ImageIndex(), -1);  // a system icon

  // The tree's parent: list and combo follow.
  MainForm->ShellTree->SetFocus();
  MainForm->ParentButton->Click();
  EXPECT_EQ(MainForm->ShellListView->Path(), pcDir);
  EXPECT_EQ(MainForm->ShellCombo->PathOf(MainForm->ShellCombo->ItemIndex()), pcDir);

  // The combo's drive entry: list and tree follow.
  int drive = -1;
  for (int i = 0; i < MainForm->ShellCombo->Items.Count(); ++i)
    if (MainForm->ShellCombo->PathOf(i) == L"C:\\") drive = i;
  ASSERT_GE(drive, 0);
  MainForm->ShellCombo->SetItemIndex(drive);
  EXPECT_EQ(MainForm->ShellListView->Path(), L"C:\\");
  EXPECT_EQ(MainForm->ShellTree->SelectedFolder(), L"C:\\");

  // Into a folder by its item, as a double-click does, and a new file shows
  // by itself through the change notices.
  MainForm->ShellListView->SetPath(sub);
  WriteFileBytes(sub + L"b.txt", 10);
  EXPECT_TRUE(PumpUntil([] { return MainForm->ShellListView->ItemCount() == 3; }, 3000));
  EXPECT_TRUE(NewBoxes().empty());
}

TEST_F(PcPane, MaskComboFiltersByItsRules) {
  const std::wstring sub = pcDir + L"mask\\";
  CreateDirectoryW(sub.c_str(), nullptr);
  CreateDirectoryW((sub + L"folder.mp3x").c_str(), nullptr);
  for (const wchar_t* n : {L"a.mp3", L"b.WAV", L"c.dvf", L"d.txt"}) WriteFileBytes(sub + n, 10);
  MainForm->ShellListView->SetPath(sub);
  int populated = 0;
  const auto saved = MainForm->ShellListView->OnPopulated;
  MainForm->ShellListView->OnPopulated = [&](TObject* s) {
    ++populated;
    saved(s);
  };

  // Typed and Enter: applied.
  MainForm->cmbMask->SetText(L"*.mp3");
  WORD enter = VK_RETURN;
  MainForm->cmbMaskKeyUp(MainForm->cmbMask, enter, 0);
  EXPECT_EQ(MainForm->LastMask, L"*.mp3");
  EXPECT_EQ(MainForm->ShellListView->ItemNames(), (std::vector<std::wstring>{L"folder.mp3x", L"a.mp3"}));
  // Leaving with the same text changes nothing.
  const int after = populated;
  MainForm->cmbMaskExit(MainForm->cmbMask);
  EXPECT_EQ(populated, after);
  // A listed mask, chosen: several patterns.
  MainForm->cmbMask->SetItemIndex(10);  // "*.dvf;*.wav"
  MainForm->cmbMaskChange(MainForm->cmbMask);
  EXPECT_EQ(MainForm->LastMaskIndex, 10);
  EXPECT_EQ(MainForm->ShellListView->ItemNames(), (std::vector<std::wstring>{L"folder.mp3x", L"b.WAV", L"c.dvf"}));
  // Choosing the same item again does not read the folder again.
  const int again = populated;
  MainForm->cmbMaskChange(MainForm->cmbMask);
  EXPECT_EQ(populated, again);

  MainForm->cmbMask->SetItemIndex(0);
  MainForm->cmbMaskChange(MainForm->cmbMask);
  EXPECT_EQ(MainForm->ShellListView->ItemCount(), 5);
  MainForm->ShellListView->OnPopulated = saved;
}

// A mask typed into the combo as the keyboard gives it: the keys go to the
// edit inside the combo. Enter applies the mask, typing alone does not, and
// leaving the combo applies what was typed.
TEST_F(PcPane, ATypedMaskAppliesOnEnterAndOnLeaving) {
  const std::wstring sub = pcDir + L"typed\\";
  CreateDirectoryW(sub.c_str(), nullptr);
  for (const wchar_t* n : {L"a.mp3", L"b.wav", L"c.txt"}) WriteFileBytes(sub + n, 10);
  MainForm->ShellListView->SetPath(sub);
  const HWND edit = FindWindowExW(MainForm->cmbMask->Handle(), nullptr, L"Edit", nullptr);
  ASSERT_NE(edit, nullptr);
  auto type = [edit](const std::wstring& text) {
    SendMessageW(edit, EM_SETSEL, 0, -1);
    for (wchar_t c : text) PostMessageW(edit, WM_CHAR, c, 1);
    ASSERT_TRUE(PumpUntil([&] { return MainForm->cmbMask->Text() == text; }, 3000));
  };
  MainForm->cmbMask->SetFocus();
  ASSERT_EQ(GetFocus(), edit);
  type(L"*.mp3");
  EXPECT_EQ(MainForm->LastMask, L"*");
  PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
  PostMessageW(edit, WM_KEYUP, VK_RETURN, 0xC0000001);
  ASSERT_TRUE(PumpUntil([] { return MainForm->LastMask == L"*.mp3"; }, 3000));
  EXPECT_EQ(MainForm->LastMaskIndex, -1);
  EXPECT_EQ(MainForm->ShellListView->ItemNames(), std::vector<std::wstring>{L"a.mp3"});

  type(L"*.wav");
  EXPECT_EQ(MainForm->LastMask, L"*.mp3");
  MainForm->ShellListView->SetFocus();
  EXPECT_EQ(MainForm->LastMask, L"*.wav");
  EXPECT_EQ(MainForm->ShellListView->ItemNames(), std::vector<std::wstring>{L"b.wav"});

  MainForm->cmbMask->SetItemIndex(0);
  MainForm->cmbMaskChange(MainForm->cmbMask);
  EXPECT_EQ(MainForm->ShellListView->ItemCount(), 3);
  EXPECT_TRUE(NewBoxes().empty());
}

// A deep folder with long names, shown from the list and then picked in the
// tree itself: the tree selects its node and still shows from its left edge.
TEST_F(PcPane, TheTreeShowsFromItsLeftEdgeAfterEachSelection) {
  std::wstring deep = pcDir, parentFolder;
  for (const wchar_t* name : {L"一番目のとても長い名前", L"二番目のとても長い名前", L"三番目のとても長い名前"}) {
    parentFolder = deep;
    deep += std::wstring(name) + L"\\";
    CreateDirectoryW(deep.c_str(), nullptr);
  }
  const HWND tree = MainForm->ShellTree->Handle();
  // Once the tree's posted messages are handled.
  auto leftEdge = [tree] {
    return PumpUntil(
        [tree] {
          RECT root{};
          return GetScrollPos(tree, SB_HORZ) == 0 &&
                 TreeView_GetItemRect(tree, TreeView_GetRoot(tree), &root, TRUE) && root.left > 0;
        },
        3000);
  };
  auto labelOf = [tree](HTREEITEM item) {
    RECT r{};
    TreeView_GetItemRect(tree, item, &r, TRUE);
    return r;
  };
  // Narrow enough that the deep folder's label reaches past the tree's
  // right edge (showing it would move the tree sideways), wide enough that
  // its parent's label begins inside.
  MainForm->ShellTree->SetWidth(1000);
  MainForm->ShellListView->SetPath(deep);
  const HTREEITEM selected = TreeView_GetSelection(tree);
  ASSERT_EQ(MainForm->ShellTree->SelectedFolder(), deep);
  const HTREEITEM parent = TreeView_GetParent(tree, selected);
  ASSERT_LT(labelOf(parent).left + 40, labelOf(selected).right - 20);
  MainForm->ShellTree->SetWidth(labelOf(selected).right - 20);
  MainForm->ShellListView->SetPath(pcDir);
  MainForm->ShellListView->SetPath(deep);
  RECT client{};
  GetClientRect(tree, &client);
  EXPECT_TRUE(leftEdge());
  EXPECT_GT(labelOf(selected).right, client.right);

  // A click on its parent's label, as the mouse gives it.
  const RECT label = labelOf(parent);
  const LPARAM at = MAKELPARAM(label.left + 4, (label.top + label.bottom) / 2);
  PostMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(tree, WM_LBUTTONUP, 0, at);
  ASSERT_TRUE(PumpUntil([&] { return TreeView_GetSelection(tree) == parent; }, 3000));
  EXPECT_EQ(MainForm->ShellListView->Path(), parentFolder);
  EXPECT_TRUE(leftEdge());
  MainForm->ShellListView->SetPath(pcDir);
  EXPECT_TRUE(leftEdge());
  MainForm->ShellTree->SetWidth(150);
}

TEST_F(PcPane, NewFolderTakesTheNextNumberAndIsNamedInPlace) {
  const std::wstring sub = pcDir + L"new\\";
  CreateDirectoryW(sub.c_str(), nullptr);
  CreateDirectoryW((sub + L"新しいフォルダ").c_str(), nullptr);
  CreateDirectoryW((sub + L"新しいフォルダ (2)").c_str(), nullptr);
  MainForm->ShellListView->SetPath(sub);
  MainForm->btnNew->Click();
  EXPECT_TRUE(Exists(sub + L"新しいフォルダ (3)"));
  EXPECT_EQ(MainForm->ShellListView->SelectedNames(), std::vector<std::wstring>{L"新しいフォルダ (3)"});
  // Its name is being edited: type one and press Enter.
  HWND edit = ListView_GetEditControl(MainForm->ShellListView->Handle());
  ASSERT_NE(edit, nullptr);
  SetWindowTextW(edit, L"録音 2026");
  SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
  PumpUntil([&] { return Exists(sub + L"録音 2026") && !Exists(sub + L"新しいフォルダ (3)"); }, 5000);
  EXPECT_TRUE(Exists(sub + L"録音 2026"));
  EXPECT_FALSE(Exists(sub + L"新しいフォルダ (3)"));
  EXPECT_TRUE(NewBoxes().empty());
}

TEST_F(PcPane, StatisticsAndNeededSpaceInClusters) {
  const std::wstring sub = pcDir + L"stats\\";
  CreateDirectoryW(sub.c_str(), nullptr);
  CreateDirectoryW((sub + L"inner").c_str(), nullptr);
  WriteFileBytes(sub + L"one.bin", 1);
  WriteFileBytes(sub + L"page.bin", 4096);
  ShowPc(sub, {L"one.bin", L"page.bin"});
  MainForm->GetStatistics();
  EXPECT_EQ(MainForm->StatusBar->Panels(0)->Text(), L"2 個のオブジェクトを選択");
  EXPECT_EQ(MainForm->StatusBar->Panels(1)->Text(), L"4.00KB");
  // The simulated player counts in 16 KB clusters: two of them are needed.
  const uint32_t cluster = MainForm->Device().ClusterSize();
  ASSERT_GT(cluster, 0u);
  EXPECT_EQ(MainForm->Device().NeededBytes(), 2ull * cluster);

  // Folders only: 0 bytes, the panel stays empty.
  ShowPc(sub, {L"inner"});
  MainForm->GetStatistics();
  EXPECT_EQ(MainForm->StatusBar->Panels(1)->Text(), L"");
  // No selection: the folder's total and the free space of its drive.
  ShowPc(sub, {});
  MainForm->GetStatistics();
  EXPECT_EQ(MainForm->StatusBar->Panels(0)->Text(), L"3 個のオブジェクト");
  EXPECT_EQ(MainForm->StatusBar->Panels(1)->Text().rfind(L"4.00KB (空きディスク領域 : ", 0), 0u);
  EXPECT_EQ(MainForm->Device().NeededBytes(), 0u);
}

// A file that keeps growing in the folder the list shows (a download, a
// recording): the list follows its size at a few readings a second and
// shows its last size once the writes stop, while the window goes on with
// its messages; the rows stay where the user scrolled them, with the
// selection and focus. A new file in the folder keeps the same row at the
// top.
TEST_F(PcPane, AGrowingFileKeepsTheListWhereTheUserHasIt) {
  const std::wstring sub = pcDir + L"growing\\";
  CreateDirectoryW(sub.c_str(), nullptr);
  auto name = [](int i) {
    wchar_t text[16];
    swprintf(text, 16, L"f%03d.txt", i);
    return std::wstring(text);
  };
  for (int i = 0; i < 200; ++i) WriteFileBytes(sub + name(i), 10);
  TJamShellList* list = MainForm->ShellListView;
  ShowPc(sub, {name(120)});
  list->Items(120)->SetFocused(true);
  SendMessageW(list->Handle(), LVM_ENSUREVISIBLE, 199, FALSE);
  SendMessageW(list->Handle(), LVM_ENSUREVISIBLE, 150, FALSE);
  PumpFor(200);
  const int top = list->TopIndex();
  ASSERT_GT(top, 100);
  auto sizeShown = [&] { return list->Items(150)->SubItems[0]; };

  // 1000 bytes every 20 ms for 1.5 s.
  std::atomic<bool> writing{true};
  std::atomic<size_t> written{10};
  std::thread writer([&] {
    std::ofstream out((sub + name(150)).c_str(), std::ios::binary | std::ios::app);
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
         std::chrono::steady_clock::now() < end;) {
      out << std::string(1000, 'g') << std::flush;
      written += 1000;
      Sleep(20);
    }
    writing = false;
  });
  std::vector<std::wstring> seen;  // the sizes shown while it grew
  double longest = 0;              // the longest turn of the window's messages
  while (writing) {
    const auto turn = std::chrono::steady_clock::now();
    Application->ProcessMessages();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - turn).count());
    if (seen.empty() || seen.back() != sizeShown()) seen.push_back(sizeShown());
    Sleep(10);
  }
  writer.join();
  const std::wstring last = FormatFloat(L"#,##0", double((written + 1023) / 1024)) + L" KB";
  EXPECT_TRUE(PumpUntil([&] { return sizeShown() == last; }, 2000)) << "shows " << sizeShown() << ", not " << last;
  EXPECT_GE(seen.size(), 3u) << "the list did not follow the file";
  EXPECT_LT(longest, 500) << "the window was kept from its messages";
  EXPECT_EQ(list->TopIndex(), top);
  EXPECT_EQ(list->SelectedNames(), std::vector<std::wstring>{name(120)});
  ASSERT_NE(list->ItemFocused(), nullptr);
  EXPECT_EQ(list->ItemFocused()->Index(), 120);

  // A new file sorted first: every row moves down one, the top one stays.
  WriteFileBytes(sub + L"a-new.txt", 10);
  ASSERT_TRUE(PumpUntil([&] { return list->ItemCount() == 201; }, 3000));
  EXPECT_EQ(list->ItemNames()[size_t(list->TopIndex())], name(top));
  EXPECT_EQ(list->SelectedNames(), std::vector<std::wstring>{name(120)});
}

// The list follows its folder by name, not the folder object the change
// notices come from. Renamed away (or a folder above it renamed): the list
// empties and says so in the status bar, and a file made in the renamed
// folder does not show under the old name. Another folder made under the
// name: the list shows its files and its later changes. A list opened on a
// folder that is not there yet shows it once it is made.
TEST_F(PcPane, TheListFollowsItsFolderByName) {
  TJamShellList* list = MainForm->ShellListView;
  const std::wstring sub = pcDir + L"followed\\", away = pcDir + L"followed-away\\";
  auto bare = [](const std::wstring& folder) { return folder.substr(0, folder.size() - 1); };
  auto shows = [list](const std::vector<std::wstring>& names) {
    return PumpUntil([&] { return list->ItemNames() == names; }, 3000);
  };
  auto saysEmpty = [] { return MainForm->StatusBar->Panels(0)->Text() == L"0 個のオブジェクト"; };
  CreateDirectoryW(sub.c_str(), nullptr);
  WriteFileBytes(sub + L"old.txt", 10);
  ShowPc(sub, {L"old.txt"});

  ASSERT_TRUE(MoveFileW(bare(sub).c_str(), bare(away).c_str()));
  EXPECT_TRUE(shows({})) << "the renamed folder's rows stay";
  EXPECT_EQ(list->Path(), sub);
  EXPECT_TRUE(saysEmpty()) << MainForm->StatusBar->Panels(0)->Text();
  WriteFileBytes(away + L"elsewhere.txt", 10);
  CreateDirectoryW(sub.c_str(), nullptr);
  WriteFileBytes(sub + L"one.txt", 10);
  WriteFileBytes(sub + L"two.txt", 10);
  EXPECT_TRUE(shows({L"one.txt", L"two.txt"})) << "the folder made again does not show";
  WriteFileBytes(sub + L"three.txt", 10);
  EXPECT_TRUE(shows({L"one.txt", L"three.txt", L"two.txt"})) << "a file made in it afterwards does not show";

  // The folder above it renamed: nothing at the path any more.
  const std::wstring outer = pcDir + L"outer\\", inner = outer + L"inner\\";
  CreateDirectoryW(outer.c_str(), nullptr);
  CreateDirectoryW(inner.c_str(), nullptr);
  WriteFileBytes(inner + L"deep.txt", 10);
  list->SetPath(inner);
  ASSERT_EQ(list->ItemNames(), std::vector<std::wstring>{L"deep.txt"});
  ASSERT_TRUE(MoveFileW(bare(outer).c_str(), (pcDir + L"outer-away").c_str()));
  EXPECT_TRUE(shows({})) << "the rows of a folder whose parent was renamed stay";
  // Renamed back: the same folder shows again, and follows its changes.
  ASSERT_TRUE(MoveFileW((pcDir + L"outer-away").c_str(), bare(outer).c_str()));
  EXPECT_TRUE(shows({L"deep.txt"}));
  WriteFileBytes(inner + L"deeper.txt", 10);
  EXPECT_TRUE(shows({L"deep.txt", L"deeper.txt"}));

  // Not there yet when shown.
  const std::wstring later = pcDir + L"later\\";
  list->SetPath(later);
  EXPECT_TRUE(list->ItemNames().empty());
  CreateDirectoryW(later.c_str(), nullptr);
  WriteFileBytes(later + L"first.txt", 10);
  EXPECT_TRUE(shows({L"first.txt"}));
  EXPECT_TRUE(NewBoxes().empty());
}

TEST_F(PcPane, CopyAndPasteThroughTheShell) {
  const std::wstring from = pcDir + L"copyfrom\\", to = pcDir + L"copyto\\";
  CreateDirectoryW(from.c_str(), nullptr);
  CreateDirectoryW(to.c_str(), nullptr);
  WriteBytes(from + L"表ソ.txt", "copied bytes");
  ShowPc(from, {L"表ソ.txt"});
  MainForm->ShellListView->SetFocus();
  MainForm->CopyButton->Click();
  MainForm->ShellListView->SetPath(to);
  MainForm->ShellListView->SetFocus();
  MainForm->PasteButton->Click();
  EXPECT_EQ(ReadFileBytes(to + L"表ソ.txt"), "copied bytes");
  EXPECT_EQ(ReadFileBytes(from + L"表ソ.txt"), "copied bytes");
  EXPECT_TRUE(PumpUntil([] { return MainForm->ShellListView->ItemCount() == 1; }, 3000));
  EXPECT_TRUE(NewBoxes().empty());
  // Find where the shell cannot search: a word instead of a silent nothing.
  MainForm->ShellFind(L"Q:\\nowhere\\");
  const auto shown = NewBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, L"ﾌｧｲﾙ/ﾌｫﾙﾀﾞの検索を開始できませんでした。");
  EXPECT_EQ(shown[0].Caption, L"Ravelin");
}

// Answers every dialog box of this process with Yes (or OK), from another
// thread, as a user at the screen would, until `done` is set.
void AnswerBoxesUntil(const std::atomic<bool>& done, std::atomic<int>& answered) {
  while (!done) {
    HWND box = nullptr;
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          wchar_t cls[32];
          DWORD pid = 0;
          GetWindowThreadProcessId(w, &pid);
          if (pid != GetCurrentProcessId() || !IsWindowVisible(w) || !GetClassNameW(w, cls, 32) ||
              wcscmp(cls, L"#32770") != 0)
            return TRUE;
          *reinterpret_cast<HWND*>(p) = w;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&box));
    if (box) {
      const int id = GetDlgItem(box, IDYES) ? IDYES : IDOK;
      if (GetDlgItem(box, id)) {
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
      } else {
        PostMessageW(box, WM_CLOSE, 0, 0);
      }
      ++answered;
      for (int i = 0; i < 40 && IsWindow(box) && IsWindowVisible(box); ++i) Sleep(50);
    }
    Sleep(50);
  }
}

TEST_F(PcPane, DeleteGoesThroughTheShellsOwnQuestion) {
  const std::wstring sub = pcDir + L"delete\\";
  CreateDirectoryW(sub.c_str(), nullptr);
  WriteFileBytes(sub + L"gone.txt", 10);
  WriteFileBytes(sub + L"kept.txt", 10);
  ShowPc(sub, {L"gone.txt"});
  MainForm->ShellListView->SetFocus();
  std::atomic<bool> done{false};
  std::atomic<int> answered{0};
  std::thread user(AnswerBoxesUntil, std::cref(done), std::ref(answered));
  MainForm->DeleteButton->Click();
  done = true;
  user.join();
  EXPECT_GE(answered.load(), 1);  // the shell asked first
  EXPECT_FALSE(Exists(sub + L"gone.txt"));
  EXPECT_TRUE(Exists(sub + L"kept.txt"));
  EXPECT_TRUE(PumpUntil([] { return MainForm->ShellListView->ItemNames() == std::vector<std::wstring>{L"kept.txt"}; },
                        3000));
  EXPECT_TRUE(NewBoxes().empty());  // nothing of the program's own
}

// ---- sending -----------------------------------------------------------------------------------

TEST_F(PcPane, SendsRealMusicFilesAndReplacesByTheListedName) {
  // The host made the MP3 files; they go to the PC folder under tricky names.
  const std::wstring music = pcDir + L"music\\";
  CreateDirectoryW(music.c_str(), nullptr);
  const std::vector<std::pair<std::wstring, std::wstring>> files = {
      {L"tone.mp3", L"song.mp3"}, {L"chirp.mp3", L"表ソ\x30C2.mp3"}, {L"noise.mp3", L"ヂヂ.MP3"}};
  for (const auto& f : files) ASSERT_TRUE(CopyFileW((mediaDir + f.first).c_str(), (music + f.second).c_str(), FALSE));
  WriteFileBytes(music + L"notes.txt", 100);
  // On the player (put there before the start): "SONG.MP3", to be replaced,
  // and "アア.MP3", which is not the same name as "ヂヂ.MP3".
  ShowFolder(MainForm->btnFD4, 2);
  ASSERT_TRUE(Listed(L"SONG.MP3"));

  ShowPc(music, {L"notes.txt", L"song.mp3", L"表ソ\x30C2.mp3", L"ヂヂ.MP3"});
  boxes->Answers = {IDOK, IDYES};  // the refusal of notes.txt, then the overwrite
  MainForm->btnDownClick(nullptr);

  const auto shown = NewBoxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Text, L"'notes.txt'に送信できませんでした。\r(MP3,WMA対応のファイルだけダウンロードできます。)");
  EXPECT_EQ(shown[0].Caption, L"Ravelin");
  EXPECT_EQ(shown[1].Text, L"ﾌﾗｯｼｭﾒﾓﾘには、すでに'song.mp3'ﾌｧｲﾙが存在します。\r上書きしますか？");
  EXPECT_EQ(shown[1].Caption, L"ファイルの上書きの確認");
  EXPECT_EQ(MainForm->TransferCount, 3);
  // The old "SONG.MP3" is really gone: one copy, with the new bytes.
  EXPECT_FALSE(Listed(L"SONG.MP3"));
  EXPECT_TRUE(Listed(L"song.mp3"));
  EXPECT_TRUE(Listed(L"アア.MP3"));
  EXPECT_EQ(ReadFileBytes(InPlayer(L"MUSIC", L"アア.MP3")), std::string(1000, 'a'));
  // The sent rows are the selected ones after the folder was read again.
  std::vector<std::wstring> sel = SelectedRows();
  std::sort(sel.begin(), sel.end());
  std::vector<std::wstring> want = {L"song.mp3", L"表ソ\x30C2.mp3", L"ヂヂ.MP3"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sel, want);
  EXPECT_TRUE(MainForm->Timer->Enabled());  // the poll runs again
  // For the host's check: which PC file became which player file.
  std::ofstream list((ExeFolder() + L"pcpane-sent.txt").c_str(), std::ios::binary | std::ios::app);
  list << "pcpane-pc/music/song.mp3 MUSIC/song.mp3\n";
  list << "pcpane-pc/music/" << WideToUtf8(L"表ソ\x30C2.mp3") << " MUSIC/" << WideToUtf8(L"表ソ\x30C2.mp3") << "\n";
  list << "pcpane-pc/music/" << WideToUtf8(L"ヂヂ.MP3") << " MUSIC/" << WideToUtf8(L"ヂヂ.MP3") << "\n";
}

TEST_F(PcPane, VoiceFolderTakesOnlyVoiceFiles) {
  const std::wstring voice = pcDir + L"voice\\";
  CreateDirectoryW(voice.c_str(), nullptr);
  WriteBytes(voice + L"hq.dvf", VoiceFile(1));
  WriteBytes(voice + L"shq.dvf", VoiceFile(2));
  WriteBytes(voice + L"short.dvf", std::string(300, 'v'));  // no whole block
  // A name code page 932 cannot spell: the probe gets the short name.
  WriteBytes(voice + L"\x0108\x9332\x97F3.dvf", VoiceFile(0));
  ASSERT_TRUE(CopyFileW((mediaDir + L"speech.wav").c_str(), (voice + L"speech.wav").c_str(), FALSE));
  ShowFolder(MainForm->btnFD2, 0);  // C
  ShowPc(voice, {L"hq.dvf", L"short.dvf", L"shq.dvf", L"speech.wav"});
  MainForm->btnDownClick(nullptr);
  const auto shown = NewBoxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Text, L"'short.dvf'に送信できませんでした。\r(dvf対応のファイルだけダウンロードできます。)");
  EXPECT_EQ(shown[1].Text, L"'speech.wav'に送信できませんでした。\r(dvf対応のファイルだけダウンロードできます。)");
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"hq.dvf", L"shq.dvf"}));
  // The probe takes the unspellable name's voice file; the device layer,
  // which speaks the code page only, then refuses the copy with its box.
  MarkBoxes();
  ShowPc(voice, {L"\x0108\x9332\x97F3.dvf"});
  MainForm->btnDownClick(nullptr);
  const auto refused = NewBoxes();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].Text, L"ﾌｧｲﾙ変換ｴﾗｰ");
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"hq.dvf", L"shq.dvf"}));
  std::ofstream list((ExeFolder() + L"pcpane-sent.txt").c_str(), std::ios::binary | std::ios::app);
  list << "pcpane-pc/voice/hq.dvf C/hq.dvf\npcpane-pc/voice/shq.dvf C/shq.dvf\n";
}

TEST_F(PcPane, FullFolderStopsTheBatchAndUnreadableFilesAreSkipped) {
  const std::wstring voice = pcDir + L"full\\";
  CreateDirectoryW(voice.c_str(), nullptr);
  for (const wchar_t* n : {L"a.dvf", L"b.dvf", L"c.dvf", L"d.dvf"}) WriteBytes(voice + n, VoiceFile(0));
  ShowFolder(MainForm->btnFD3, 98);
  // "a.dvf" is held open by another program without sharing: it cannot be read.
  HANDLE locked = CreateFileW((voice + L"a.dvf").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  ShowPc(voice, {L"a.dvf", L"b.dvf", L"c.dvf", L"d.dvf"});
  MainForm->btnDownClick(nullptr);
  CloseHandle(locked);
  const auto shown = NewBoxes();
  ASSERT_EQ(shown.size(), 1u);  // nothing for the unreadable file
  EXPECT_EQ(shown[0].Text, L"ﾌｧｲﾙ数が限度を超えているので、移動することできません（99ﾌｧｲﾙ)");
  EXPECT_EQ(MainForm->lvwBrin->ItemCount(), 99);
  EXPECT_TRUE(Exists(InPlayer(L"D", L"b.dvf")));
  EXPECT_FALSE(Exists(InPlayer(L"D", L"a.dvf")));
  EXPECT_FALSE(Exists(InPlayer(L"D", L"c.dvf")));
  EXPECT_FALSE(Exists(InPlayer(L"D", L"d.dvf")));
}

TEST_F(PcPane, DragFromTheShellListOntoTheDeviceList) {
  const std::wstring data = pcDir + L"drag\\";
  CreateDirectoryW(data.c_str(), nullptr);
  WriteBytes(data + L"readme.txt", "dragged");
  WriteBytes(data + L"table.csv", "1,2,3\r\n");
  ShowFolder(MainForm->btnFD5, 0);
  ShowPc(data, {L"readme.txt", L"table.csv"});
  IDataObject* carried = MainForm->ShellListView->CreateDragData();
  ASSERT_NE(carried, nullptr);
  IDropTarget* target = MainForm->DropFileTarget1->DropTarget();
  ASSERT_NE(target, nullptr);
  RECT r;
  GetWindowRect(MainForm->lvwBrin->Handle(), &r);
  POINTL at{r.left + 20, r.top + 20};
  DWORD effect = DROPEFFECT_COPY;
  ASSERT_EQ(target->DragEnter(carried, MK_LBUTTON, at, &effect), S_OK);
  effect = DROPEFFECT_COPY;
  target->DragOver(MK_LBUTTON, at, &effect);
  effect = DROPEFFECT_COPY;
  ASSERT_EQ(target->Drop(carried, 0, at, &effect), S_OK);
  carried->Release();
  EXPECT_EQ(ReadFileBytes(InPlayer(L"DATA", L"readme.txt")), "dragged");
  EXPECT_EQ(ReadFileBytes(InPlayer(L"DATA", L"table.csv")), "1,2,3\r\n");
  EXPECT_EQ(MainForm->PlaySelFiles->Count(), 2);
  std::vector<std::wstring> sel = SelectedRows();
  std::sort(sel.begin(), sel.end());
  EXPECT_EQ(sel, (std::vector<std::wstring>{L"readme.txt", L"table.csv"}));
  EXPECT_TRUE(NewBoxes().empty());
}

// ---- the player changed by other means ---------------------------------------------------------

std::vector<std::wstring> SortedRows() {
  std::vector<std::wstring> rows = Rows();
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Files put on the player or taken off it on the host show after F5, the
// refresh button and a folder button: the device list then matches the folder.
TEST_F(PcPane, RefreshReadsThePlayerAgain) {
  const std::wstring data = InPlayer(L"DATA", L"");
  ShowFolder(MainForm->btnFD5, static_cast<int>(FilesIn(data).size()));
  ASSERT_EQ(SortedRows(), FilesIn(data));

  WriteFileBytes(data + L"added by hand.txt", 300);
  WriteFileBytes(data + L"表ソ.bin", 20000);
  SendMessageW(MainForm->lvwBrin->Handle(), WM_KEYUP, VK_F5, 0xC0000001);
  EXPECT_EQ(SortedRows(), FilesIn(data));
  EXPECT_EQ(Rows().size(), FilesIn(data).size());

  ASSERT_TRUE(DeleteFileW((data + L"added by hand.txt").c_str()));
  WriteFileBytes(data + L"second.txt", 1);
  MainForm->MMCRefreshButton->Click();
  EXPECT_EQ(SortedRows(), FilesIn(data));

  ASSERT_TRUE(DeleteFileW((data + L"second.txt").c_str()));
  MainForm->btnFD5->Click();
  ASSERT_TRUE(PumpUntil([&] { return SortedRows() == FilesIn(data); }, 4000));
  EXPECT_TRUE(NewBoxes().empty());

  // A folder of 300 files: 99 rows and the limit box once, not once a file.
  const std::wstring many = InPlayer(L"B", L"");
  for (int i = 0; i < 300; ++i) WriteFileBytes(many + L"m" + std::to_wstring(1000 + i) + L".dvf", 10);
  MainForm->btnFD1->Click();
  ASSERT_TRUE(PumpUntil([] { return MainForm->lvwBrin->ItemCount() == 99; }, 8000));
  PumpFor(200);
  const auto shown = NewBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, L"ﾌｧｲﾙ数が限度を超えています。（99ﾌｧｲﾙ）");
  MarkBoxes();
  SendMessageW(MainForm->lvwBrin->Handle(), WM_KEYUP, VK_F5, 0xC0000001);
  EXPECT_EQ(NewBoxes().size(), 1u);
  EXPECT_EQ(MainForm->lvwBrin->ItemCount(), 99);
  for (const auto& name : FilesIn(many)) DeleteFileW((many + name).c_str());
  ShowFolder(MainForm->btnFD5, static_cast<int>(FilesIn(data).size()));
}

// A file put on the player by hand and not listed yet is not overwritten
// silently: the send asks first, and No keeps the player's file.
TEST_F(PcPane, SendingOverAFileNotYetListedAsksFirst) {
  const std::wstring data = InPlayer(L"DATA", L"");
  ShowFolder(MainForm->btnFD5, static_cast<int>(FilesIn(data).size()));
  WriteFileBytes(data + L"Hand.TXT", 5000, 'h');  // after the listing
  const auto shown = SendOne(pcDir + L"unlisted\\", L"hand.txt", 100, {IDNO});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, L"ﾌﾗｯｼｭﾒﾓﾘには、すでに'hand.txt'ﾌｧｲﾙが存在します。\r上書きしますか？");
  EXPECT_EQ(shown[0].Caption, L"ファイルの上書きの確認");
  EXPECT_EQ(ReadFileBytes(data + L"Hand.TXT"), std::string(5000, 'h'));
  EXPECT_TRUE(Listed(L"Hand.TXT"));  // and the list shows it now

  // Yes: replaced, one file of that name.
  ASSERT_EQ(SendOne(pcDir + L"unlisted\\", L"hand.txt", 100, {IDYES}).size(), 1u);
  EXPECT_EQ(ReadFileBytes(data + L"Hand.TXT"), std::string(100, 'n'));
  EXPECT_EQ(SortedRows(), FilesIn(data));
  DeleteFileW((data + L"Hand.TXT").c_str());
  MainForm->Device().Refresh();
}

// A player of 300 KB with 61,440 bytes free: a 70,000-byte file would fit
// by bytes once the 9,612-byte file it replaces is gone, but not in whole
// 16 KB clusters. It gets the free-space box and the old file stays.
TEST_F(PcPane, AReplaceThatCannotFitKeepsTheOldFile) {
  const std::wstring small = UseEmptyPlayer(L"pcpane-small-player");
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_CAPACITY", L"300K");
  WriteFileBytes(small + L"\\DATA\\old.bin", 9612, 'o');
  WriteFileBytes(small + L"\\DATA\\filler.bin", 14 * 16384, 'f');  // 15 of 18.75 clusters used
  ShowFolder(MainForm->btnFD5, 2);
  EXPECT_EQ(DeviceLayer().FreeSize(), 61440u);

  const auto shown = SendOne(pcDir + L"room\\", L"old.bin", 70000, {IDYES});
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Caption, L"ファイルの上書きの確認");
  EXPECT_EQ(shown[1].Text, L"ﾌﾗｯｼｭﾒﾓﾘの空き容量が足りません。");
  EXPECT_EQ(ReadFileBytes(small + L"\\DATA\\old.bin"), std::string(9612, 'o'));
  EXPECT_EQ(MainForm->TransferCount, 0);

  // Four clusters fit: three free and the one the old file frees.
  EXPECT_EQ(SendOne(pcDir + L"room\\", L"old.bin", 4 * 16384, {IDYES}).size(), 1u);
  EXPECT_EQ(ReadFileBytes(small + L"\\DATA\\old.bin"), std::string(4 * 16384, 'n'));

  SetEnvironmentVariableW(L"BRINDLE_PLAYER_CAPACITY", nullptr);
  UsePlayer(playerDir);
  ShowFolder(MainForm->btnFD5, static_cast<int>(FilesIn(InPlayer(L"DATA", L"")).size()));
}

// Files in PC folders whose names the code page cannot spell go through the
// folder's short path and keep their own long names on the player. A name
// the player cannot hold gets the transfer's box, and nothing is lost.
TEST_F(PcPane, FilesFromFoldersTheCodePageCannotSpellAreSent) {
  const std::wstring data = InPlayer(L"DATA", L"");
  ShowFolder(MainForm->btnFD5, static_cast<int>(FilesIn(data).size()));
  EXPECT_TRUE(SendOne(pcDir + L"노래\\", L"song2.txt", 700, {}).empty());
  EXPECT_EQ(ReadFileBytes(data + L"song2.txt"), std::string(700, 'n'));
  EXPECT_TRUE(SendOne(pcDir + L"Café del Mar\\", L"My Favourite Song.txt", 800, {}).empty());
  EXPECT_EQ(ReadFileBytes(data + L"My Favourite Song.txt"), std::string(800, 'n'));
  EXPECT_EQ(SortedRows(), FilesIn(data));

  const auto shown = SendOne(pcDir + L"노래\\", L"노래.txt", 10, {});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, L"ﾌｧｲﾙ変換ｴﾗｰ");
  EXPECT_EQ(SortedRows(), FilesIn(data));
  for (const wchar_t* name : {L"song2.txt", L"My Favourite Song.txt"}) DeleteFileW((data + name).c_str());
  MainForm->Device().Refresh();
}

// Masks picked one after the other from the combo's own drop-down, by a
// click on the item: the list shows the picked mask's files each time.
TEST_F(PcPane, MasksPickedFromTheDropDownApplyAtOnce) {
  const std::wstring sub = pcDir + L"picked\\";
  CreateDirectoryW(sub.c_str(), nullptr);
  for (const wchar_t* n : {L"a.mp3", L"b.wav", L"c.txt"}) WriteFileBytes(sub + n, 10);
  MainForm->ShellListView->SetPath(sub);
  const HWND frame = MainForm->Handle();
  SetWindowPos(frame, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  const HWND combo = MainForm->cmbMask->Handle();
  auto pick = [&](int index) {
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(info.hwndList) != FALSE; }, 2000));
    RECT item{};
    ASSERT_NE(SendMessageW(info.hwndList, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item)), LB_ERR);
    POINT p{item.left + 10, (item.top + item.bottom) / 2};
    ClientToScreen(info.hwndList, &p);
    SetCursorPos(p.x, p.y);
    INPUT click[2] = {};
    click[0].type = click[1].type = INPUT_MOUSE;
    click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, click, sizeof(INPUT));
    ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(info.hwndList) && MainForm->LastMaskIndex == index; }, 4000))
        << MainForm->LastMaskIndex;
  };
  pick(4);  // "*.wav"
  EXPECT_EQ(MainForm->LastMask, L"*.wav");
  EXPECT_EQ(MainForm->ShellListView->ItemNames(), (std::vector<std::wstring>{L"b.wav"}));
  pick(1);  // "*.mp3"
  EXPECT_EQ(MainForm->LastMask, L"*.mp3");
  EXPECT_EQ(MainForm->ShellListView->ItemNames(), (std::vector<std::wstring>{L"a.mp3"}));
  // The drop-down shows the longest mask whole.
  EXPECT_GE(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0), MainForm->cmbMask->LongestItemWidth());
  pick(0);
  SetWindowPos(frame, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(MainForm->ShellListView->ItemCount(), 3);
}

// ---- for a look: the whole window with both panes filled --------------------------------------

TEST_F(PcPane, DISABLED_HoldOpenForAScreenshot) {
  MainForm->SetBounds(0, 0, 900, 680);
  ShowFolder(MainForm->btnFD4, 4);
  MainForm->ShellListView->SetPath(pcDir + L"music\\");
  MainForm->ShellListView->SelectNames({L"song.mp3"});
  MainForm->GetStatistics();
  PumpFor(60000);
}

}  // namespace
