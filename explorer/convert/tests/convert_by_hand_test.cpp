// The voice conversions as their users meet them, onto targets the user
// made read-only (convert_read_only.sh make, on the host): the real explorer
// opened on the folder, a file chosen in its PC list with the mouse and the
// keys, the command chosen from the File menu with the keyboard, and the
// boxes answered from outside. The overwrite question is answered Yes; the
// write then fails with its one box and the read-only file is left as it
// was. convert_read_only.sh check then compares it byte for byte and reads
// its mode on the host.
//
// The other tests' windows share the desktop and may take the foreground at
// any moment, and with it the explorer's focus: a command that finds the PC
// list without the focus asks for a file instead, and is chosen again.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "PcFiles.h"
#include "RealDovrel.h"

namespace {

using namespace real_dovrel;

class ConvertByHand : public RealDovrelTest {
 protected:
  void SetUp() override {
    RealDovrelTest::SetUp();
    if (HasFatalFailure()) return;
    pc_ = ExeFolder() + L"convert-read-only\\";
    ASSERT_EQ(FilesIn(pc_), (std::vector<std::wstring>{L"a.dvf", L"a.wav", L"b.wav"}))
        << "convert_read_only.sh make runs first";
    for (const wchar_t* name : {L"a.dvf", L"b.wav"})
      ASSERT_NE(GetFileAttributesW((pc_ + name).c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "made read-only";
    Player(L"dovrel-convert-ro-", "[Player]\r\n");
    OpenOnMusicNextStart(pc_);
  }

  // The PC list's row `row` selected, by a click on the first row and the
  // Down key.
  bool SelectRow(int row) {
    Click(list_, 30, 30);
    if (!WaitFor([&] { return Selected() == 0 && FocusOf(main_) == list_; }, 10000)) return false;
    for (int i = 0; i < row; ++i) PressKey(list_, VK_DOWN);
    return WaitFor([&] { return Selected() == row; }, 10000);
  }
  int Selected() { return int(SendMessageW(list_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); }

  // The File menu's item with accelerator `key` chosen from the keyboard for
  // row `row`, until `done` holds. When the PC list lost the focus
  // meanwhile, the command asks for a file (`select`) instead: that box is
  // answered and the user tries again.
  bool Command(int row, wchar_t key, const std::wstring& select, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if ((FocusOf(main_) != list_ || Selected() != row) && !SelectRow(row)) continue;
      PostMessageW(main_, WM_SYSCOMMAND, SC_KEYMENU, 'f');
      if (!WaitFor([&] { return VisibleWindows(L"#32768", nullptr, app_->Pid()) == 1; }, 10000)) continue;
      PostMessageW(main_, WM_CHAR, key, 0);
      HWND box = nullptr;
      WaitFor(
          [&] {
            box = FindBox(L"Ravelin", app_->Pid());
            return (box && BoxText(box) == select) || done();
          },
          30000);
      if (box && BoxText(box) == select) {
        PressButton(box, IDOK);
        WaitFor([&] { return !IsWindow(box); }, 10000);
        continue;
      }
      return done();
    }
    return false;
  }

  // The conversion dialog `dialogClass` closed and no box of the program on
  // show.
  bool Idle(const wchar_t* dialogClass) {
    return WaitFor(
        [&] { return VisibleWindows(dialogClass, nullptr, app_->Pid()) == 0 && !FindBox(L"", app_->Pid()); },
        20000);
  }

  // The box of the program captioned "Ravelin": its text, after OK was
  // pressed; "" without one.
  std::wstring AnswerBox() {
    const HWND box = WaitForBox(L"Ravelin", app_->Pid(), 20000);
    if (!box) return L"";
    const std::wstring text = BoxText(box);
    PressButton(box, IDOK);
    WaitFor([&] { return !IsWindow(box); }, 10000);
    return text;
  }

  std::wstring pc_;
  Dovrel* app_ = nullptr;
  HWND main_ = nullptr, list_ = nullptr;
};

TEST_F(ConvertByHand, ReadOnlyTargetsStayWithOneBox) {
  const std::string dvf = FileBytes(pc_ + L"a.dvf"), wav = FileBytes(pc_ + L"b.wav");
  ASSERT_EQ(dvf.size(), 15360u);
  ASSERT_EQ(wav.size(), 16044u);
  app_ = &Start();
  FindPcWindows(app_->Pid(), &main_, &list_, 3);
  if (HasFatalFailure()) return;

  // A voice file to convert back: b.wav, read-only itself, is read as any
  // source. The new file is the list's selection afterwards.
  ASSERT_TRUE(Command(2, L's', L"WAVﾌｧｲﾙを選択します。", [&] { return Rows(list_) == 4; }))
      << "b.dvf was not made";
  ASSERT_TRUE(Idle(L"TXmrDlg"));
  EXPECT_TRUE(FileBytes(pc_ + L"b.wav") == wav);
  const std::string voice = FileBytes(pc_ + L"b.dvf");
  ASSERT_GT(voice.size(), 0u);
  ASSERT_EQ(voice.size() % 512, 0u);

  const struct {
    const char* what;
    int row;  // in the list: a.dvf, a.wav, b.dvf, b.wav
    wchar_t key;
    const wchar_t *select, *target, *dialog;
    const std::string* old;
  } cases[] = {
      {"WAV to voice (SP)", 1, L's', L"WAVﾌｧｲﾙを選択します。", L"a.dvf", L"TXmrDlg", &dvf},
      {"voice to WAV", 2, L'd', L"DVFﾌｧｲﾙを選択します。", L"b.wav", L"TWavDlg", &wav},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND question = nullptr;
    ASSERT_TRUE(Command(c.row, c.key, c.select,
                        [&] { return (question = FindBox(L"ファイルの上書きの確認", app_->Pid())) != nullptr; }))
        << "no overwrite question";
    EXPECT_EQ(BoxText(question),
              std::wstring(L"このﾌｫﾙﾀﾞは、ﾌｧｲﾙ名'") + c.target + L"'はすでに存在します。\r上書きしますか？");
    PressButton(question, IDYES);
    EXPECT_EQ(AnswerBox(), std::wstring(L"Write error! (") + c.target + L")");
    EXPECT_TRUE(Idle(c.dialog)) << "a second box or the dialog stays";
    const std::string now = FileBytes(pc_ + c.target);
    EXPECT_TRUE(now == *c.old) << "replaced: " << now.size() << " bytes";
    EXPECT_NE(GetFileAttributesW((pc_ + c.target).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  }
  EXPECT_EQ(FilesIn(pc_), (std::vector<std::wstring>{L"a.dvf", L"a.wav", L"b.dvf", L"b.wav"}))
      << "no temporary is left";
  EXPECT_TRUE(FileBytes(pc_ + L"b.dvf") == voice);
  EXPECT_TRUE(app_->Close(main_));
}

}  // namespace
