// What the windows show: disabled buttons that look disabled, the mail
// program dialog's icons, the about box's icon drawn with its transparent
// parts, and a status bar without a size grip on a window that cannot be
// resized. The pictures are kept in the build folder for a look.
#include "FormsFixture.h"

#include <commctrl.h>

#include "vcl/tests/screen_pixels.h"

using namespace formsfixture;
using screen_pixels::Rgb;
using screen_pixels::Shot;
using screen_pixels::Take;

namespace {

const COLORREF kMagenta = RGB(255, 0, 255);

// The main window on the screen for a look at it, put back afterwards.
class PelloriPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* f = form();
    StopAndSettle();
    f->Doc.Modified = false;
    f->NewClick(f);
    left_ = f->Left();
    f->SetLeft(0);
    f->Show();
    UpdateWindow(f->Handle());
    Pump(100);
  }
  void TearDown() override {
    auto* f = form();
    f->Doc.CurMode = pellori::ModeHQ;
    f->BtnEnableAllRec();
    f->SetLeft(left_);
    f->NewClick(f);
  }
  static Shot Button(TSpeedButton* b, const std::string& name) {
    UpdateWindow(b->Handle());
    return Take(b->Handle(), "pellori-" + name);
  }
  int left_ = 0;
};

TEST_F(PelloriPictures, DisabledButtonsAreEngravedWithoutTheirColours) {
  auto* f = form();
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  // At start play is disabled and stop enabled; both glyphs are black.
  ASSERT_FALSE(f->SBPlay->Enabled());
  ASSERT_TRUE(f->SBStop->Enabled());
  const Shot play = Button(f->SBPlay, "play-disabled"), stop = Button(f->SBStop, "stop-enabled");
  EXPECT_GT(stop.Count(RGB(0, 0, 0)), 40);
  EXPECT_EQ(play.Count(RGB(0, 0, 0)), 0) << "the disabled play button still draws its black glyph";
  EXPECT_GT(play.Count(shadow), 20);
  // After a recording in HQ only the HQ record button stays enabled: its
  // red dot; the other two show the dot's outline without the red.
  f->Doc.CurMode = pellori::ModeHQ;
  f->RecBtnRefresh();
  ASSERT_TRUE(f->SBRec2->Enabled());
  ASSERT_FALSE(f->SBRec->Enabled());
  const Shot hq = Button(f->SBRec2, "record-enabled"), sp = Button(f->SBRec, "record-disabled");
  const int red = hq.Count(RGB(255, 0, 0));
  EXPECT_GT(red, 20);
  EXPECT_EQ(sp.Count(RGB(255, 0, 0)) + sp.Count(RGB(128, 0, 0)), 0);
  EXPECT_EQ(sp.Count(kMagenta), 0);
  // Engraved: the dot's pixels in the shadow colour, its lit edge below
  // and right of it.
  EXPECT_GE(sp.Count(shadow), red);
  bool litEdge = false;
  for (int y = 1; y < sp.height; ++y)
    for (int x = 1; x < sp.width; ++x)
      litEdge |= sp.At(x, y) == Rgb(highlight) && sp.At(x - 1, y - 1) == Rgb(shadow);
  EXPECT_TRUE(litEdge);
}

TEST_F(PelloriPictures, NoSizeGripOnAWindowThatKeepsItsSize) {
  auto* f = form();
  EXPECT_EQ(f->BorderStyle(), bsSingle);
  EXPECT_FALSE(GetWindowLongW(f->StatusBar->Handle(), GWL_STYLE) & SBARS_SIZEGRIP);
}

// Each of the mail program dialog's radio buttons has its program's icon
// beside it, drawn with its transparent parts in the dialog's colour.
TEST_F(PelloriPictures, MailProgramDialogShowsAnIconBesideEachProgram) {
  TImage* images[] = {MailDlg->Image1, MailDlg->Image2, MailDlg->Image3, MailDlg->Image4, MailDlg->Image5};
  TRadioButton* radios[] = {MailDlg->radExchange, MailDlg->radIM, MailDlg->radOutlook, MailDlg->radOutExp,
                            MailDlg->radNetscape};
  std::vector<Shot> shots;
  WithDialog([&] {
    for (int i = 0; i < 5; ++i) {
      UpdateWindow(images[i]->Handle());
      shots.push_back(Take(images[i]->Handle(), "pellori-mail-icon" + std::to_string(i + 1)));
    }
    Press(MailDlg->CancelBtn);
  });
  const int index = MailDlg->GetProgIndex();
  form()->mnuMailProgClick(form());
  EXPECT_EQ(MailDlg->GetProgIndex(), index);
  ASSERT_EQ(shots.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i + 1);
    TImage* image = images[i];
    EXPECT_EQ(image->Parent(), MailDlg->GroupBox);
    EXPECT_FALSE(image->Icon.Empty());
    EXPECT_LE(image->Left() + image->Width(), radios[i]->Left());
    EXPECT_LT(std::abs((image->Top() + image->Height() / 2) - (radios[i]->Top() + radios[i]->Height() / 2)), 8);
    const Shot& s = shots[i];
    const COLORREF face = ColorToRGB(MailDlg->GroupBox->Color());
    EXPECT_EQ(s.Count(kMagenta), 0);
    EXPECT_GT(s.width * s.height - s.Count(face), 200) << "a picture drawn";
    EXPECT_EQ(s.At(0, 0), Rgb(face)) << "a see-through corner";
  }
}

// The about box shows the program's own icon: the one of its windows, drawn
// with its transparency, no coloured square behind it.
TEST_F(PelloriPictures, AboutBoxShowsTheProgramIconWithItsTransparency) {
  Shot icon;
  WithDialog([&] {
    UpdateWindow(AboutBox->Image1->Handle());
    icon = Take(AboutBox->Image1->Handle(), "pellori-about-icon");
    RedrawWindow(AboutBox->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Take(AboutBox->Handle(), "pellori-about");
    Press(AboutBox->btnOK);
  });
  form()->A1Click(form());
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  EXPECT_EQ(icon.Count(kMagenta), 0);
  EXPECT_GT(icon.Count(RGB(255, 255, 0)), 40) << "the icon's yellow speaker";
  EXPECT_EQ(icon.At(0, 0), Rgb(ColorToRGB(AboutBox->Panel1->Color()))) << "a see-through corner";
  EXPECT_TRUE(LoadIconW(GetModuleHandleW(nullptr), L"MAINICON")) << "the program's own icon";
}

}  // namespace
