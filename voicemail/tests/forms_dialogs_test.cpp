// Pellori's voice effect dialog, driven from inside its modal loop: OK marks
// only a self-playing document as changed, Cancel restores the effect.
#include "FormsFixture.h"

#include <vector>

using namespace formsfixture;

namespace {

// The radio button of one effect, clicked as the user clicks it.
void ClickEffect(int index) {
  std::vector<HWND> buttons;
  EnumChildWindows(
      VOPDlg->RGEffMode->Handle(),
      [](HWND w, LPARAM p) {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&buttons));
  ASSERT_GT(buttons.size(), static_cast<size_t>(index));
  SendMessageW(buttons[index], BM_CLICK, 0, 0);
}

TEST(PelloriEffects, OkMarksOnlyASelfPlayingDocumentAndCancelRestores) {
  auto* f = form();
  struct Case {
    const wchar_t* name;
    bool touch;
    bool ok;
    bool modified;  // afterwards
    int effect;
  };
  const Case cases[] = {
      {L"", true, true, false, 5},                     // a new document stores no effect
      {L"C:\\memo\\a.dvf", true, true, false, 9},      // nor does a voice file
      {L"C:\\memo\\a.EXE", true, true, true, 14},      // a self-playing file does
      {L"C:\\memo\\a.exe", false, true, false, 80},    // OK untouched changes nothing
      {L"C:\\memo\\a.exe", true, false, false, 80},    // Cancel restores
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.name, c.name + wcslen(c.name))));
    VOPDlg->SetEffect(0, 80);
    f->Doc.Modified = false;
    f->OpenDialog->FileName = c.name;
    WithDialog([&] {
      EXPECT_EQ(VOPDlg->Caption(), L"목소리 효과");
      if (c.touch) {
        ClickEffect(c.effect == 80 ? 12 : c.effect);
        VOPDlg->SLEffLevel->SetPosition(20);
        VOPDlg->SLEffLevel->OnChange(VOPDlg->SLEffLevel);
      }
      Press(c.ok ? VOPDlg->OKBtn : VOPDlg->CancelBtn);
    });
    f->VoiceClick(f);
    EXPECT_EQ(f->Doc.Modified, c.modified);
    if (c.ok && c.touch) {
      EXPECT_EQ(VOPDlg->RGEffMode->ItemIndex(), c.effect);
      EXPECT_EQ(VOPDlg->SLEffLevel->Position(), 20);
    } else {
      EXPECT_EQ(VOPDlg->RGEffMode->ItemIndex(), 0);
      EXPECT_EQ(VOPDlg->SLEffLevel->Position(), 80);
    }
  }
  VOPDlg->SetEffect(40, 300);  // limited to the controls' ranges
  EXPECT_EQ(VOPDlg->RGEffMode->ItemIndex(), 16);
  EXPECT_EQ(VOPDlg->SLEffLevel->Position(), 127);
  VOPDlg->SetEffect(0, 80);
  f->OpenDialog->FileName.clear();
  f->Doc.Modified = false;
}

}  // namespace
