// The tag editor as its users meet it: the real explorer opened on a folder
// of MP3 files, the file clicked in its PC list, the command chosen from the
// menu bar with the keyboard, and the real dialog typed into, saved,
// cancelled and removed with keys sent to whatever has the focus. The file is
// checked here byte for byte after each round; translist_media.sh then reads
// its tags with id3v2 and decodes it with mpg123 on the host. Pictures of the
// dialog and of the transfer list with the files' MPEG details, for a look.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "RealDovrel.h"
#include "Screenshot.h"

namespace {

using namespace real_dovrel;

// ---- keys, sent as a keyboard would send them to the focused window ------------------------

// The window of the program's thread that has the keyboard focus.
HWND FocusOf(HWND anyWindow) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(anyWindow, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

void Key(HWND to, UINT vk) {
  const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  PostMessageW(to, WM_KEYDOWN, vk, 1 | (scan << 16));
  PostMessageW(to, WM_KEYUP, vk, 1 | (scan << 16) | 0xC0000000u);
}

// A window's text, asked of its own thread (an edit keeps it there).
std::wstring TextOf(HWND w) {
  wchar_t text[256] = {};
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &got))
    return L"<no answer>";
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

// The field with the focus: its old text selected and typed over, one
// character at a time; true once it shows `shown` (what its limit keeps).
bool TypeOver(HWND field, const std::wstring& typed, const std::wstring& shown) {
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
    RemovePlayerFolder(player_);
  }

  // The started program's frame and its PC list, once the list shows the
  // folder's three files.
  void FindWindows() {
    ASSERT_TRUE(WaitFor([&] { return VisibleWindows(L"TMainForm", &main_, app_->Pid()) == 1; }, 30000));
    ASSERT_TRUE(WaitFor(
        [&] {
          const std::vector<HWND> lists = Children(main_, L"SysListView32");
          list_ = lists.empty() ? nullptr : lists[0];
          return list_ && SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0) == 3;
        },
        30000))
        << "the PC list does not show the folder";
  }

  // "ﾂｰﾙ(&T)" and then "MP3 ID3 Tag 編集(&I)..." from the keyboard; the
  // dialog that opens, or nullptr.
  HWND OpenEditor() {
    PostMessageW(main_, WM_SYSCOMMAND, SC_KEYMENU, 't');
    if (!WaitFor([&] { return VisibleWindows(L"#32768", nullptr, app_->Pid()) == 1; }, 10000)) {
      ADD_FAILURE() << "the tools menu did not open";
      return nullptr;
    }
    PostMessageW(main_, WM_CHAR, 'i', 0);
    HWND dialog = nullptr;
    if (!WaitFor([&] { return VisibleWindows(L"TTAGInfoEditor", &dialog, app_->Pid()) == 1; }, 20000)) {
      ADD_FAILURE() << "no tag editor";
      return nullptr;
    }
    EXPECT_EQ(WindowText(dialog), L"ID3 Tag 編集");
    return dialog;
  }

  bool Closed() {
    return WaitFor([&] { return VisibleWindows(L"TTAGInfoEditor", nullptr, app_->Pid()) == 0; }, 20000);
  }

  // Tab from the focused field to the next; the field then focused.
  HWND Tab(HWND from) {
    Key(from, VK_TAB);
    HWND next = nullptr;
    WaitFor([&] { return (next = FocusOf(main_)) != from && next; }, 10000);
    return next;
  }

  // The texts of the six fields in tab order, read by tabbing through them
  // from the title; the comment field keeps the focus.
  std::vector<std::wstring> FieldTexts(HWND title, HWND* comment) {
    std::vector<std::wstring> texts{TextOf(title)};
    HWND at = title;
    for (int i = 0; i < 5; ++i) texts.push_back(TextOf(at = Tab(at)));
    *comment = at;
    return texts;
  }

  std::wstring media_, work_, pc_, file_, player_;
  std::unique_ptr<Dovrel> app_;
  HWND main_ = nullptr, list_ = nullptr;
};

TEST_F(TagEditorByHand, EditedSavedCancelledAndRemovedFromTheKeyboard) {
  const std::string song = FileBytes(media_ + L"song.mp3"), tagged = FileBytes(media_ + L"tagged.mp3");
  ASSERT_EQ(tagged.size(), song.size() + 128);
  app_ = std::make_unique<Dovrel>(L"");
  FindWindows();
  if (HasFatalFailure()) return;

  // The file clicked in the PC list; the list has the focus the command asks for.
  Click(list_, 30, 30);
  ASSERT_TRUE(WaitFor([&] { return SendMessageW(list_, LVM_GETSELECTEDCOUNT, 0, 0) == 1 && FocusOf(main_) == list_; },
                      10000));

  // Round one: the tag id3v2 wrote is shown; new texts are typed over it.
  HWND dialog = OpenEditor();
  ASSERT_NE(dialog, nullptr);
  HWND title = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (title = FocusOf(dialog)) && GetAncestor(title, GA_ROOT) == dialog; }, 10000));
  EXPECT_NE(ChildShowing(dialog, file_), nullptr) << "the file's path is shown";
  HWND comment = nullptr;
  EXPECT_EQ(FieldTexts(title, &comment),
            (std::vector<std::wstring>{L"Reference", L"Host Tool", L"Fixtures", L"2026", L"SynthPop", L"made by id3v2"}));
  // Back round to the title: comment, save, cancel, remove, title.
  HWND at = comment;
  for (int i = 0; i < 4; ++i) at = Tab(at);
  ASSERT_EQ(at, title);

  // The title's 30 bytes hold "A" and 14 double-byte characters: the
  // fifteenth would be split, so it is not taken.
  std::wstring longTitle = L"A";
  for (int i = 0; i < 10; ++i) longTitle += L"表示";
  const std::wstring keptTitle = longTitle.substr(0, 15);
  EXPECT_TRUE(TypeOver(title, longTitle, keptTitle)) << "title shows " << TextOf(title).size() << " characters";
  HWND artist = Tab(title);
  EXPECT_TRUE(TypeOver(artist, L"手入力", L"手入力"));
  HWND year = Tab(Tab(artist));
  EXPECT_TRUE(TypeOver(year, L"1999", L"1999"));
  HWND genre = Tab(year);
  Key(genre, VK_DOWN);  // the next name in the sorted box
  EXPECT_TRUE(WaitFor([&] { return TextOf(genre) == L"Tango"; }, 10000)) << "genre " << TextOf(genre).size();
  comment = Tab(genre);
  EXPECT_TRUE(TypeOver(comment, L"コメント", L"コメント"));
  screenshot::SaveScreenOf(dialog, work_ + L"tag-editor.bmp");
  Key(comment, VK_RETURN);  // the default button: save
  ASSERT_TRUE(Closed()) << "the dialog did not close after saving";
  // The focus is back in the list, where the command was given.
  EXPECT_TRUE(WaitFor([&] { return FocusOf(main_) == list_; }, 10000)) << "focus on " << FocusOf(main_);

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
  ASSERT_TRUE(WaitFor([&] { return (title = FocusOf(dialog)) && GetAncestor(title, GA_ROOT) == dialog; }, 10000));
  EXPECT_EQ(FieldTexts(title, &comment),
            (std::vector<std::wstring>{keptTitle, L"手入力", L"Fixtures", L"1999", L"Tango", L"コメント"}));
  Key(comment, VK_ESCAPE);
  ASSERT_TRUE(Closed()) << "Esc did not close the dialog";
  EXPECT_EQ(FileBytes(file_), saved);

  // Round three: tabbed round to "ID3 Tag 削除" and pressed with Enter.
  dialog = OpenEditor();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(WaitFor([&] { return (at = FocusOf(dialog)) && GetAncestor(at, GA_ROOT) == dialog; }, 10000));
  for (int i = 0; i < 12 && TextOf(at) != L"ID3 Tag 削除"; ++i) at = Tab(at);
  ASSERT_EQ(TextOf(at), L"ID3 Tag 削除");
  Key(at, VK_RETURN);
  ASSERT_TRUE(Closed()) << "the dialog did not close after removing";
  EXPECT_EQ(FileBytes(file_), song) << "the tag is not cut off";
  EXPECT_EQ(FindBox(L"", app_->Pid()), nullptr) << "a box after removing";

  // The three files added to the transfer list one by one, from the
  // keyboard and the "+" button; the rows show their MPEG details.
  HWND rows = nullptr;
  EnumChildWindows(
      main_,
      [](HWND w, LPARAM p) -> BOOL {
        wchar_t cls[32];
        if (GetClassNameW(w, cls, 32) && wcscmp(cls, L"SysListView32") == 0 &&
            (GetWindowLongW(w, GWL_STYLE) & LVS_OWNERDRAWFIXED))
          *reinterpret_cast<HWND*>(p) = w;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&rows));
  ASSERT_NE(rows, nullptr) << "no transfer list";
  // Its "+" just above it (the player's volume has one too).
  RECT under;
  GetWindowRect(rows, &under);
  HWND add = nullptr;
  for (HWND b : Children(main_, L"TSpeedButton")) {
    RECT r;
    GetWindowRect(b, &r);
    if (WindowText(b) == L"+" && r.bottom <= under.top && r.bottom > under.top - 40) add = b;
  }
  ASSERT_NE(add, nullptr) << "no add button";
  for (int i = 0; i < 3; ++i) {
    if (i > 0) Key(list_, VK_DOWN);
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(list_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED) == i; }, 10000));
    Click(add, 5, 5);
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(rows, LVM_GETITEMCOUNT, 0, 0) == i + 1; }, 10000)) << "row " << i;
  }
  EXPECT_TRUE(WaitFor([&] { return VisibleChildWithText(main_, L"3 ﾌｧｲﾙ") != nullptr; }, 10000));
  screenshot::SaveScreenOf(main_, work_ + L"transfer-list.bmp");
  EXPECT_EQ(FindBox(L"", app_->Pid()), nullptr);
  EXPECT_TRUE(app_->Close(main_));
}

}  // namespace
