// The tag editor as its users meet it: the real explorer opened on a folder
// of MP3 files, the file clicked in its PC list, the command chosen from the
// menu bar with the keyboard, and the real dialog's fields clicked and typed
// into, saved with Enter, cancelled with Esc and the tag removed with its
// button. The file is checked here byte for byte after each round;
// translist_media.sh then reads its tags with id3v2 and decodes it with
// mpg123 on the host. Pictures of the dialog and of the transfer list with
// the files' MPEG details, for a look.
//
// The other tests' windows share the desktop and may take the foreground at
// any moment, and with it the explorer's focus: keys and clicks therefore go
// to the field they are meant for, never to "whatever has the focus".
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "RealDovrel.h"
#include "Screenshot.h"

namespace {

using namespace real_dovrel;

// ---- keys and texts of another program's windows ------------------------------------------

// A window's text, asked of its own thread (an edit keeps it there).
std::wstring TextOf(HWND w) {
  wchar_t text[256] = {};
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 20000, &got)) {
    wchar_t cls[64] = L"?";
    GetClassNameW(w, cls, 64);
    return L"<no answer from " + std::wstring(cls) + (IsWindow(w) ? L">" : L", gone>");
  }
  return std::wstring(text, got);
}

// A child window of `parent` whose text, asked of it, is `text`.
HWND ChildShowing(HWND parent, const std::wstring& text) {
  struct Search {
    const std::wstring* text;
    HWND found;
  } search{&text, nullptr};
  EnumChildWindows(
      parent,
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        if (TextOf(w) != *s->text) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A field clicked, its old text selected and typed over, one character at
// a time; true once it shows `shown` (what its limit keeps).
bool TypeOver(HWND field, const std::wstring& typed, const std::wstring& shown) {
  Click(field, 5, 5);
  PostMessageW(field, EM_SETSEL, 0, -1);
  for (wchar_t c : typed) PostMessageW(field, WM_CHAR, c, 1);
  return WaitFor([&] { return TextOf(field) == shown; }, 10000);
}

// ---- the program ---------------------------------------------------------------------------

// Text in code page 932, as the tag keeps it.
std::string Cp932(const std::wstring& text) {
  const int n = WideCharToMultiByte(932, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(size_t(n), '\0');
  WideCharToMultiByte(932, 0, text.c_str(), int(text.size()), &bytes[0], n, nullptr, nullptr);
  return bytes;
}

std::string Field(const std::wstring& text, size_t width) {
  std::string bytes = Cp932(text);
  bytes.resize(width, ' ');
  return bytes;
}

class TagEditorByHand : public ::testing::Test {
 protected:
  void SetUp() override {
    media_ = ExeFolder() + L"translist-media\\";
    ASSERT_TRUE(FileExists(media_ + L"tagged.mp3")) << "translist_media.sh make runs first";
    ASSERT_EQ(FindWindowW(L"TApplication", L"Ravelin"), nullptr) << "a copy is already running";
    // The PC folder, in the list's order: the tagged file first.
    work_ = ExeFolder() + L"tag-by-hand\\";
    pc_ = work_ + L"pc\\";
    CreateDirectoryW(work_.c_str(), nullptr);
    CreateDirectoryW(pc_.c_str(), nullptr);
    for (const auto& [from, to] : {std::make_pair(L"tagged.mp3", L"byhand.mp3"), std::make_pair(L"mono.mp3", L"mono.mp3"),
                                   std::make_pair(L"song.mp3", L"表示.mp3")})
      ASSERT_TRUE(CopyFileW((media_ + from).c_str(), (pc_ + to).c_str(), FALSE));
    file_ = pc_ + L"byhand.mp3";
    player_ = PlayerFolder(L"dovrel-tags-", "[Player]\r\n");
    OpenOnMusicNextStart(pc_);
  }
  void TearDown() override {
    app_.reset();  // a program still running after a failure is ended first
    DeleteFileW((ExeFolder() + L"Dovrel.ini").c_str());
    DeleteFileW((player_ + L"\\shortnames.idx").c_str());
    RemoveTree(player_);
  }

  // The started program's frame and its PC list, once the list shows the
  // folder's three files.
  void FindWindows() { FindPcWindows(app_->Pid(), &main_, &list_, 3); }

  // The file clicked in the PC list (unless it is still selected there and
  // the list still has the focus),
  // then "ﾂｰﾙ(&T)" and "MP3 ID3 Tag 編集(&I)..." from the keyboard; the
  // dialog that opens, or nullptr. When another program took the foreground
  // in between, the list lost the focus and the command asks for an MP3 file
  // instead: that box is answered and the user tries again.
  HWND OpenEditor() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (FocusOf(main_) != list_ || SendMessageW(list_, LVM_GETSELECTEDCOUNT, 0, 0) != 1) {
        Click(list_, 30, 30);
        WaitFor([&] { return SendMessageW(list_, LVM_GETSELECTEDCOUNT, 0, 0) == 1 && FocusOf(main_) == list_; },
                10000);
      }
      PostMessageW(main_, WM_SYSCOMMAND, SC_KEYMENU, 't');
      if (!WaitFor([&] { return VisibleWindows(L"#32768", nullptr, app_->Pid()) == 1; }, 10000)) continue;
      PostMessageW(main_, WM_CHAR, 'i', 0);
      HWND dialog = nullptr, box = nullptr;
      WaitFor(
          [&] {
            box = FindBox(L"Ravelin", app_->Pid());
            return box || VisibleWindows(L"TTAGInfoEditor", &dialog, app_->Pid()) == 1;
          },
          20000);
      if (box) {
        EXPECT_EQ(BoxText(box), L"MP3ﾌｧｲﾙを選択します。");
        PressButton(box, IDOK);
        WaitFor([&] { return !IsWindow(box); }, 10000);
        continue;
      }
      if (!dialog) break;
      EXPECT_EQ(WindowText(dialog), L"ID3 Tag 編集");
      return dialog;
    }
    ADD_FAILURE() << "no tag editor";
    return nullptr;
  }

  bool Closed() {
    return WaitFor([&] { return VisibleWindows(L"TTAGInfoEditor", nullptr, app_->Pid()) == 0; }, 20000);
  }

  // The dialog's tab stops, top to bottom and left to right: title, artist,
  // album, year, genre, comment, then the three buttons.
  static std::vector<HWND> Fields(HWND dialog) {
    std::vector<HWND> fields;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if (IsWindowVisible(c) && (GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP)) fields.push_back(c);
    std::sort(fields.begin(), fields.end(), [](HWND a, HWND b) {
      RECT ra, rb;
      GetWindowRect(a, &ra);
      GetWindowRect(b, &rb);
      return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
    });
    return fields;
  }

  static std::vector<std::wstring> Texts(const std::vector<HWND>& fields) {
    std::vector<std::wstring> texts;
    for (size_t i = 0; i < 6 && i < fields.size(); ++i) texts.push_back(TextOf(fields[i]));
    return texts;
  }

  std::wstring media_, work_, pc_, file_, player_;
  std::unique_ptr<Dovrel> app_;
  HWND main_ = nullptr, list_ = nullptr;
};

TEST_F(TagEditorByHand, EditedSavedCancelledAndRemovedByHand) {
  const std::string song = FileBytes(media_ + L"song.mp3"), tagged = FileBytes(media_ + L"tagged.mp3");
  ASSERT_EQ(tagged.size(), song.size() + 128);
  app_ = std::make_unique<Dovrel>(L"");
  FindWindows();
  if (HasFatalFailure()) return;

  // Round one: the tag id3v2 wrote is shown; new texts are typed over it.
  HWND dialog = OpenEditor();
  ASSERT_NE(dialog, nullptr);
  std::vector<HWND> fields = Fields(dialog);
  ASSERT_EQ(fields.size(), 9u);
  EXPECT_NE(ChildShowing(dialog, file_), nullptr) << "the file's path is shown";
  EXPECT_EQ(Texts(fields),
            (std::vector<std::wstring>{L"Reference", L"Host Tool", L"Fixtures", L"2026", L"SynthPop", L"made by id3v2"}));
  EXPECT_EQ(TextOf(fields[8]), L"ID3 Tag 削除");

  // The title's 30 bytes hold "A" and 14 double-byte characters: the
  // fifteenth would be split, so it is not taken.
  std::wstring longTitle = L"A";
  for (int i = 0; i < 10; ++i) longTitle += L"表示";
  const std::wstring keptTitle = longTitle.substr(0, 15);
  EXPECT_TRUE(TypeOver(fields[0], longTitle, keptTitle)) << "title shows " << TextOf(fields[0]).size() << " characters";
  EXPECT_TRUE(TypeOver(fields[1], L"手入力", L"手入力"));
  EXPECT_TRUE(TypeOver(fields[3], L"1999", L"1999"));
  Key(fields[4], VK_DOWN);  // the next name in the sorted box
  std::wstring genre;  // the reading judged is the one reported
  EXPECT_TRUE(WaitFor([&] { return (genre = TextOf(fields[4])) == L"Tango"; }, 10000)) << "genre " << genre.size();
  EXPECT_TRUE(TypeOver(fields[5], L"コメント", L"コメント"));
  screenshot::SaveScreenOf(dialog, work_ + L"tag-editor.bmp");
  Key(fields[5], VK_RETURN);  // the default button: save
  ASSERT_TRUE(Closed()) << "the dialog did not close after saving";

  // The tag written over the old one: the audio and the track byte kept.
  const std::string saved = FileBytes(file_);
  ASSERT_EQ(saved.size(), tagged.size());
  EXPECT_EQ(saved.substr(0, song.size()), song);
  const std::string wantTag = "TAG" + Field(keptTitle, 30) + Field(L"手入力", 30) + Field(L"Fixtures", 30) +
                              Field(L"1999", 4) + Field(L"コメント", 28) + tagged.substr(tagged.size() - 3, 2) +
                              std::string(1, char(113));
  EXPECT_EQ(saved.substr(song.size()), wantTag);
  // For the host's look with id3v2 and mpg123.
  CopyFileW(file_.c_str(), (work_ + L"saved.mp3").c_str(), FALSE);
  EXPECT_EQ(FindBox(L"", app_->Pid()), nullptr) << "a box after saving";

  // Round two: what was saved is read back; Esc leaves the file alone.
  dialog = OpenEditor();
  ASSERT_NE(dialog, nullptr);
  fields = Fields(dialog);
  ASSERT_EQ(fields.size(), 9u);
  EXPECT_EQ(Texts(fields), (std::vector<std::wstring>{keptTitle, L"手入力", L"Fixtures", L"1999", L"Tango", L"コメント"}));
  Key(fields[0], VK_ESCAPE);
  ASSERT_TRUE(Closed()) << "Esc did not close the dialog";
  EXPECT_EQ(FileBytes(file_), saved);

  // Round three: "ID3 Tag 削除" clicked.
  dialog = OpenEditor();
  ASSERT_NE(dialog, nullptr);
  fields = Fields(dialog);
  ASSERT_EQ(fields.size(), 9u);
  ASSERT_EQ(TextOf(fields[8]), L"ID3 Tag 削除");
  Click(fields[8], 5, 5);
  ASSERT_TRUE(Closed()) << "the dialog did not close after removing";
  EXPECT_EQ(FileBytes(file_), song) << "the tag is not cut off";
  EXPECT_EQ(FindBox(L"", app_->Pid()), nullptr) << "a box after removing";

  // The three files added to the transfer list one by one, from the
  // keyboard and the "+" button; the rows show their MPEG details.
  const HWND rows = TransferListOf(main_);
  ASSERT_NE(rows, nullptr) << "no transfer list";
  const HWND add = TransferAddButton(main_, rows);
  ASSERT_NE(add, nullptr) << "no add button";
  for (int i = 0; i < 3; ++i) {
    if (i > 0) Key(list_, VK_DOWN);
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(list_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED) == i; }, 10000));
    Click(add, 5, 5);
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(rows, LVM_GETITEMCOUNT, 0, 0) == i + 1; }, 10000)) << "row " << i;
  }
  EXPECT_TRUE(WaitFor([&] { return ChildWithText(main_, L"3 ﾌｧｲﾙ", kVisibleOnly) != nullptr; }, 10000));
  screenshot::SaveScreenOf(main_, work_ + L"transfer-list.bmp");
  EXPECT_EQ(FindBox(L"", app_->Pid()), nullptr);
  EXPECT_TRUE(app_->Close(main_));
}

}  // namespace
