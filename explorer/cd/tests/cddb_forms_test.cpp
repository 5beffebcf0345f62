// The explorer's side of the disc database with its forms in this process:
// a lookup behind the progress dialog, the chooser pressed with the mouse
// or cancelled with Esc, the error boxes, and the cache files written and
// read back. The dialogs are photographed for the host (bmp2png.py).
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <map>

#include "cd/CddbProgressDialog.h"
#include "cd/CddbSelectDialog.h"
#include "CddbPeer.h"
#include "FormsHarness.h"
#include "MainForm.h"

using namespace formsharness;

namespace {

TRecordingResponder* boxes = nullptr;

class CddbFormsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    UseEmptyPlayer(L"cddb-player");
    boxes = StartExplorerOnPlayer();
  }
  void TearDown() override { RemoveSettings(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CddbFormsEnvironment);

// The window as painted now, for the host to look at.
void Shoot(HWND window, const std::wstring& file) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  screenshot::SaveScreenOf(window, file);
}

// What happens on the screen while a lookup runs: called from a timer on
// the window thread, as a user's actions would come.
std::function<bool()> onTick;
void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
  if (onTick && onTick()) {
    KillTimer(nullptr, id);
    onTick = nullptr;
  }
}
void WhileLookingUp(std::function<bool()> action) {
  onTick = std::move(action);
  SetTimer(nullptr, 0, 30, Tick);
}

// The chooser on the screen, if it is there.
TCDDBSelectDlg* Chooser() {
  for (int i = 0; i < MainForm->ComponentCount(); ++i) {
    if (auto* d = dynamic_cast<TCDDBSelectDlg*>(MainForm->Components(i))) {
      if (IsWindowVisible(d->Handle())) return d;
    }
  }
  return nullptr;
}

void PressAt(HWND control, int x, int y) {
  PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

class CddbForms : public ::testing::Test {
 protected:
  void SetUp() override {
    ports_ = cddbpeer::Ports();
    ASSERT_FALSE(ports_.empty());
    cacheDir_ = MainForm->CDDBDir;
    MainForm->CDDB->CDReader = &disc_;
    MainForm->CDDB->Server = "127.0.0.1";
    MainForm->CDDB->SetConnectTimeOut(5000);
    boxes->Boxes.clear();
    boxes->DefaultAnswer = IDOK;
  }
  void TearDown() override {
    onTick = nullptr;
    MainForm->CDDB->CDReader = MainForm->CDDBDisc.get();
  }
  bool Lookup(const char* mode, std::vector<dovrel::cddb::TocTrack> toc) {
    disc_.toc = std::move(toc);
    MainForm->CDDB->Port = ports_.at(mode);
    return MainForm->LookupCDTitles();
  }
  std::vector<std::wstring> BoxTexts() const {
    std::vector<std::wstring> t;
    for (const auto& b : boxes->Boxes) t.push_back(b.Text);
    return t;
  }

  std::map<std::string, int> ports_;
  cddbpeer::Disc disc_;
  std::wstring cacheDir_;
};

TEST_F(CddbForms, ProgressDialogShowsStateAndWritesTheCache) {
  const std::wstring cache = cacheDir_ + L"84008450.cdb";
  DeleteFileW(cache.c_str());
  std::wstring caption, state;
  bool shot = false, othersDisabled = false;
  WhileLookingUp([&] {
    if (!CDDBProgress || !IsWindowVisible(CDDBProgress->Handle())) return false;
    caption = CDDBProgress->Caption();
    state = CDDBProgress->Label1->Caption();
    othersDisabled = !IsWindowEnabled(MainForm->Handle());
    if (!shot && CDDBProgress->Gauge->Progress() >= 20) {
      Shoot(CDDBProgress->Handle(), ExeFolder() + L"cddb-progress.bmp");
      shot = true;
    }
    return shot;
  });
  ASSERT_TRUE(Lookup("slow", cddbpeer::Tracks({22350, 13500})));
  EXPECT_TRUE(shot) << "the slow peer left time for the gauge to move";
  EXPECT_EQ(caption, L"127.0.0.1に接続中...");
  EXPECT_FALSE(state.empty());
  EXPECT_TRUE(othersDisabled);
  EXPECT_TRUE(IsWindowEnabled(MainForm->Handle()));
  EXPECT_EQ(CDDBProgress, nullptr);
  EXPECT_EQ(MainForm->CDDiscID, 0x0501DE02u);
  EXPECT_EQ(ReadFileBytes(cache),
            "Artist A / Album B\r\nAlbum B\r\nArtist A\r\nrock\r\nSong One\r\nSong Two, continued\r\n");

  // Read back for the track display, after the client forgot everything.
  MainForm->CDDB->Clear();
  MainForm->CDDiscID = 0;
  ASSERT_TRUE(ReadCDDBCache(MainForm->CDDB));
  EXPECT_EQ(MainForm->CDDiscID, 0x0501DE02u);
  EXPECT_EQ(MainForm->CDDB->Artist, "Artist A");
  EXPECT_EQ(MainForm->CDDB->TrackTitles, (std::vector<std::string>{"Song One", "Song Two, continued"}));
}

TEST_F(CddbForms, ChooserPressedOnASecondLineReadsThatDisc) {
  std::wstring caption, label, sections;
  int items = 0;
  bool progressHidden = false;
  WhileLookingUp([&] {
    TCDDBSelectDlg* dlg = Chooser();
    if (!dlg) return false;
    caption = dlg->Caption();
    label = dlg->Label1->Caption();
    sections = dlg->Header->SectionText(0) + L"|" + dlg->Header->SectionText(1);
    items = dlg->ListBox->Items.Count();
    progressHidden = CDDBProgress && !IsWindowVisible(CDDBProgress->Handle());
    Shoot(dlg->Handle(), ExeFolder() + L"cddb-chooser.bmp");
    const RECT second = dlg->ListBox->ItemRect(1);
    PressAt(dlg->ListBox->Handle(), second.left + 20, second.top + 3);
    return true;
  });
  ASSERT_TRUE(Lookup("normal", cddbpeer::Tracks({9000, 9000, 9000})));
  EXPECT_EQ(caption, L"不適切な相手を見つけました。");
  EXPECT_EQ(label, L"ｱｰﾃｨｽﾄの変更します。");
  EXPECT_EQ(sections, L"ｱｰﾃｨｽﾄ|ｱﾙﾊﾞﾑ");
  EXPECT_EQ(items, 3);
  EXPECT_TRUE(progressHidden);
  EXPECT_EQ(MainForm->CDDB->Category, "jazz");
  EXPECT_EQ(MainForm->CDDB->TrackTitles, (std::vector<std::string>{"J1", "J2", "J3"}));
  EXPECT_EQ(ReadFileBytes(cacheDir_ + L"251750403.cdb"),
            "Inexact Two - Second Album\r\nSecond Album\r\nInexact Two\r\njazz\r\nJ1\r\nJ2\r\nJ3\r\n");
  EXPECT_TRUE(boxes->Boxes.empty());
}

TEST_F(CddbForms, ChooserCancelledOrPressedBelowTheLastLineReadsNothing) {
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how == 0 ? "Esc" : "below the last line");
    const std::wstring cache = cacheDir_ + L"251750403.cdb";
    DeleteFileW(cache.c_str());
    WhileLookingUp([&] {
      TCDDBSelectDlg* dlg = Chooser();
      if (!dlg) return false;
      if (how == 0) {
        PostMessageW(dlg->ListBox->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
      } else {
        const RECT last = dlg->ListBox->ItemRect(2);
        PressAt(dlg->ListBox->Handle(), last.left + 20, last.bottom + 10);
      }
      return true;
    });
    EXPECT_FALSE(Lookup("normal", cddbpeer::Tracks({9000, 9000, 9000})));
    EXPECT_TRUE(MainForm->CDDB->TrackTitles.empty());
    EXPECT_FALSE(Exists(cache));
    EXPECT_TRUE(boxes->Boxes.empty());
    EXPECT_EQ(Chooser(), nullptr);
  }
}

TEST_F(CddbForms, EscInTheProgressDialogAbortsQuietly) {
  WhileLookingUp([&] {
    if (!CDDBProgress || !IsWindowVisible(CDDBProgress->Handle())) return false;
    PostMessageW(CDDBProgress->btnCancel->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
    return true;
  });
  const DWORD started = GetTickCount();
  EXPECT_FALSE(Lookup("silent", cddbpeer::Tracks({22350, 13500})));
  EXPECT_LT(GetTickCount() - started, 4000u);
  EXPECT_TRUE(boxes->Boxes.empty());
  EXPECT_EQ(CDDBProgress, nullptr);
  EXPECT_TRUE(IsWindowEnabled(MainForm->Handle()));
}

TEST_F(CddbForms, ErrorsShowTheirTextWithoutTheCode) {
  EXPECT_FALSE(Lookup("normal", cddbpeer::Tracks({45000})));
  EXPECT_FALSE(Lookup("refuse", cddbpeer::Tracks({22350, 13500})));
  ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{L"不適切です。", L"接続に失敗です。"}));
  EXPECT_EQ(boxes->Boxes[0].Caption, L"Ravelin");
  EXPECT_EQ(boxes->Boxes[0].Flags & MB_ICONMASK, UINT(MB_ICONINFORMATION));
  EXPECT_FALSE(Exists(cacheDir_ + L"33708033.cdb"));
}

// The lookup command on a PC without a CD-ROM drive says so, and asks no
// server.
TEST_F(CddbForms, LookupWithoutACdDriveSaysSo) {
  wchar_t roots[256] = {};
  GetLogicalDriveStringsW(255, roots);
  for (const wchar_t* root = roots; *root; root += wcslen(root) + 1)
    if (GetDriveTypeW(root) == DRIVE_CDROM) GTEST_SKIP() << "this prefix has a CD-ROM drive";
  MainForm->ShellListView->SetPath(L"C:\\");
  MainForm->CDDB->Port = ports_.at("normal");
  MainForm->btnCDDBClick(nullptr);
  EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"CD-ROMﾄﾞﾗｲﾌﾞの選択します。"}));
  EXPECT_EQ(boxes->Boxes.at(0).Caption, L"Ravelin");
  EXPECT_EQ(CDDBProgress, nullptr);
  EXPECT_FALSE(IsWindowVisible(MainForm->btnCDDB->Handle()));
  EXPECT_EQ(MainForm->btnCDDB->Hint(), L"CCDBからCDの情報を入手");
}

TEST_F(CddbForms, CacheFilesOfOtherDiscsAndEditors) {
  // A disc changed while its lookup ran keeps no file under either id.
  disc_.toc = cddbpeer::Tracks({22350, 13500});
  MainForm->CDDB->Port = ports_.at("normal");
  std::wstring text;
  MainForm->CDDB->LookupDisc(text);
  ASSERT_FALSE(MainForm->CDDB->TrackTitles.empty());
  DeleteFileW((cacheDir_ + L"84008450.cdb").c_str());
  disc_.toc = cddbpeer::Tracks({45000});
  EXPECT_FALSE(WriteCDDBCache(MainForm->CDDB));
  EXPECT_FALSE(Exists(cacheDir_ + L"84008450.cdb"));
  EXPECT_FALSE(Exists(cacheDir_ + L"33708033.cdb"));

  // A file with only its four header lines: no titles, the header loaded.
  const std::wstring headerOnly = cacheDir_ + L"33708033.cdb";
  {
    HANDLE f = CreateFileW(headerOnly.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const char bytes[] = "D\r\nT\r\nA\r\nC\r\n";
    DWORD n;
    WriteFile(f, bytes, sizeof bytes - 1, &n, nullptr);
    CloseHandle(f);
  }
  MainForm->CDDiscID = 7;
  EXPECT_FALSE(ReadCDDBCache(MainForm->CDDB));
  EXPECT_EQ(MainForm->CDDiscID, 0u);
  EXPECT_EQ(MainForm->CDDB->DTitle + MainForm->CDDB->Category, "DC");
  DeleteFileW(headerOnly.c_str());

  // A disc whose id has the top bit set: a ten-digit name. Values with line
  // breaks in them keep to their line.
  disc_.toc.clear();
  for (uint32_t i = 0; i < 10; ++i) disc_.toc.push_back({150 + i * 20063, 20063, true});
  TMMCDDB* c = MainForm->CDDB;
  c->QueriedId = c->ComputeDiscId();
  ASSERT_EQ(c->QueriedId, 0x820A730Au);
  c->DTitle = "Two\r\nLines";
  c->DiscTitle = "Lines";
  c->Artist = "Two";
  c->Category = "misc";
  c->TrackTitles = {"a\rb", "c\nd", ""};
  ASSERT_TRUE(WriteCDDBCache(c));
  EXPECT_EQ(ReadFileBytes(cacheDir_ + L"2181722890.cdb"), "Two  Lines\r\nLines\r\nTwo\r\nmisc\r\na b\r\nc d\r\n\r\n");
  c->Clear();
  ASSERT_TRUE(ReadCDDBCache(c));
  EXPECT_EQ(MainForm->CDDiscID, 0x820A730Au);
  EXPECT_EQ(c->TrackTitles, (std::vector<std::string>{"a b", "c d", ""}));
  // Never under the id 0 of no disc.
  c->QueriedId = 0;
  disc_.toc.clear();
  EXPECT_FALSE(WriteCDDBCache(c));
  EXPECT_FALSE(Exists(cacheDir_ + L"0.cdb"));
}

// A cache file longer than any of ours counts as missing, whatever it
// holds, and is not read whole; one of the longest length is read.
TEST_F(CddbForms, CacheFilesPastTheCapCountAsMissing) {
  disc_.toc = cddbpeer::Tracks({45000});
  const std::wstring path = cacheDir_ + L"33708033.cdb";
  std::string text = "D\r\nT\r\nA\r\nC\r\n";
  const std::string title(1000, 'x');
  while (text.size() + title.size() + 2 <= dovrel::cddb::kMaxCacheText) text += title + "\r\n";
  text.append(dovrel::cddb::kMaxCacheText - text.size(), 'y');
  for (bool longer : {false, true}) {
    SCOPED_TRACE(longer ? "one byte past the cap" : "at the cap");
    ASSERT_TRUE(real_boxes::PutFile(path, longer ? text + "z" : text));
    MainForm->CDDiscID = 7;
    EXPECT_EQ(ReadCDDBCache(MainForm->CDDB), !longer);
    EXPECT_EQ(MainForm->CDDiscID, longer ? 0u : 33708033u);
    EXPECT_EQ(MainForm->CDDB->TrackTitles.size(), longer ? 0u : (dovrel::cddb::kMaxCacheText - 12) / 1002 + 1);
  }
  DeleteFileW(path.c_str());
}

}  // namespace
