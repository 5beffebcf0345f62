/*
 * Builds three dialog forms in code: a voice effect picker with 17 effects and a level slider, a
 * choice among five mail programs with a run-on-send option, and an about box. Controls are
 * created owned by and parented to their form or one of its panels. Callers set values with
 * SetEffect or SetProgIndex before showing a dialog and read the results afterwards; the effect
 * dialog also reports through the EffChanged flag.
 */
#include "Dialogs.h"

#include <algorithm>
#include <string>

// Null until a caller creates the dialogs.
TVOPDlg* VOPDlg = nullptr;
TMailDlg* MailDlg = nullptr;
TAboutBox* AboutBox = nullptr;

namespace {
// Every dialog button is 75 by 25 pixels, and result becomes the button's ModalResult.
TButton* DialogButton(TForm* form, const wchar_t* caption, int left, int top, TModalResult result) {
  auto* b = new TButton(form);
  b->SetParent(form);
  b->SetBounds(left, top, 75, 25);
  b->SetCaption(caption);
  b->ModalResult = result;
  return b;
}

void SetKoreanFont(TForm* form) {
  form->Font.SetName(L"굴림");
  form->Font.SetSize(9);
}
}  // namespace

// ---- voice effect dialog ---------------------------------------------------------------------

bool EffChanged = false;

// Builds every control and starts with effect 0 at level 80.
TVOPDlg::TVOPDlg(TComponent* owner) : TForm(owner, L"TVOPDlg") {
  SetBorderStyle(bsDialog);
  SetBorderIcons(biSystemMenu);
  SetClientSize(268, 408);
  Position = poScreenCenter;
  SetKoreanFont(this);
  SetCaption(L"목소리 효과");
  RGEffMode = new TRadioGroup(this);
  RGEffMode->SetParent(this);
  RGEffMode->SetBounds(8, 8, 162, 392);
  RGEffMode->SetCaption(L"효과모드");
  for (const wchar_t* caption :
       {L"사용 안함", L"리버브 (방)", L"리버브 (무대)", L"리버브 (홀)", L"리버브 (경기장)", L"에코", L"플레인지",
        L"역 플레인지", L"코러스", L"로보트 보이스", L"피치 벤드 코러스", L"Morgrave", L"3도 올림",
        L"1옥타브 올림", L"헬륨 보이스", L"작아지는 에코", L"커지는 에코"})
    RGEffMode->Items.Add(caption);
  // Both the mode list and the level slider mark the effect as changed.
  RGEffMode->OnClick = bind(this, &TVOPDlg::EffChange);
  GroupBox1 = new TGroupBox(this);
  GroupBox1->SetParent(this);
  GroupBox1->SetBounds(178, 8, 82, 312);
  GroupBox1->SetCaption(L"효과레벨");
  Label11 = new TLabel(this);
  Label11->SetParent(GroupBox1);
  Label11->SetBounds(28, 20, 24, 14);
  Label11->SetCaption(L"강");
  SLEffLevel = new TTrackBar(this);
  SLEffLevel->Orientation = trVertical;
  SLEffLevel->TickMarks = tmBoth;
  SLEffLevel->Frequency = 4;
  SLEffLevel->SetParent(GroupBox1);
  SLEffLevel->SetBounds(16, 38, 50, 248);
  // Levels run from 0 to 127, with a tick mark every 4 steps on both sides.
  SLEffLevel->SetRange(0, 127);
  SLEffLevel->OnChange = bind(this, &TVOPDlg::EffChange);
  Label10 = new TLabel(this);
  Label10->SetParent(GroupBox1);
  Label10->SetBounds(28, 290, 24, 14);
  Label10->SetCaption(L"약");
  OKBtn = DialogButton(this, L"확인", 182, 336, mrOk);
  OKBtn->SetDefault(true);
  CancelBtn = DialogButton(this, L"취소", 182, 372, mrCancel);
  CancelBtn->SetCancel(true);
  OnShow = bind(this, &TVOPDlg::FormShow);
  SetEffect(0, 80);
}

// Clears the change flag each time the dialog appears, so it reports only what the user changed
// while the dialog was shown, not values set beforehand.
void TVOPDlg::FormShow(TObject*) {
  EffChanged = false;
  if (RGEffMode->CanFocus()) RGEffMode->SetFocus();
}

void TVOPDlg::EffChange(TObject*) { EffChanged = true; }

// Out-of-range values are clamped to the 17 effects and to the slider range. For example,
// SetEffect(20, 200) selects effect 16 at level 127.
void TVOPDlg::SetEffect(int index, int slider) {
  RGEffMode->SetItemIndex(std::clamp(index, 0, 16));
  SLEffLevel->SetPosition(std::clamp(slider, 0, 127));
}

// ---- mail program dialog ---------------------------------------------------------------------

TMailDlg::TMailDlg(TComponent* owner) : TForm(owner, L"TMailDlg") {
  SetBorderStyle(bsDialog);
  SetClientSize(304, 335);
  Position = poScreenCenter;
  GroupBox = new TGroupBox(this);
  GroupBox->SetParent(this);
  GroupBox->SetBounds(12, 12, 280, 230);
  // Pointer tables let one loop create the five icon and radio button pairs, 40 pixels apart, and
  // store each control in its field.
  TRadioButton** radios[] = {&radExchange, &radIM, &radOutlook, &radOutExp, &radNetscape};
  TImage** images[] = {&Image1, &Image2, &Image3, &Image4, &Image5};
  for (int i = 0; i < 5; ++i) {
    auto* image = new TImage(this);
    image->SetParent(GroupBox);
    image->SetBounds(10, 20 + i * 40, 32, 32);
    // Icons come from resources MAIL0 to MAIL4 of the program's own module.
    image->Icon.LoadFromResourceName(GetModuleHandleW(nullptr), L"MAIL" + std::to_wstring(i));
    *images[i] = image;
    auto* r = new TRadioButton(this);
    r->SetParent(GroupBox);
    r->SetBounds(48, 24 + i * 40, 220, 24);
    *radios[i] = r;
  }
  // The fourth program is checked by default, which GetProgIndex reports as 3.
  radOutExp->SetChecked(true);
  cbxMRun = new TCheckBox(this);
  cbxMRun->SetParent(this);
  cbxMRun->SetBounds(35, 254, 260, 20);
  OKBtn = DialogButton(this, L"OK", 64, 294, mrOk);
  OKBtn->SetDefault(true);
  CancelBtn = DialogButton(this, L"Cancel", 164, 294, mrCancel);
  CancelBtn->SetCancel(true);
  // FormCreate fills in the captions, replacing the English button captions set above.
  OnCreate = bind(this, &TMailDlg::FormCreate);
}

void TMailDlg::FormCreate(TObject*) {
  SetKoreanFont(this);
  SetCaption(L"메일 프로그램 선택");
  GroupBox->SetCaption(L"메일(E-Mail) 프로그램");
  radExchange->SetCaption(L"익스체인지 (받은 편지함)");
  radIM->SetCaption(L"인터넷 메일");
  radOutlook->SetCaption(L"아웃룩");
  radOutExp->SetCaption(L"아웃룩 익스프레스");
  radNetscape->SetCaption(L"넷스케이프 (음성편지 수동 첨부)");
  cbxMRun->SetCaption(L"음성편지 보낼 때 메일 프로그램 수행(&R)");
  OKBtn->SetCaption(L"확인");
  CancelBtn->SetCaption(L"취소");
}

// Tests only the first four buttons, so 4 is returned both when the fifth is checked and when none
// is.
int TMailDlg::GetProgIndex() {
  TRadioButton* radios[] = {radExchange, radIM, radOutlook, radOutExp};
  for (int i = 0; i < 4; ++i)
    if (radios[i]->Checked()) return i;
  return 4;
}

void TMailDlg::SetProgIndex(int index) {
  TRadioButton* radios[] = {radExchange, radIM, radOutlook, radOutExp, radNetscape};
  // Indexes outside 0 to 4 leave the selection as it is; otherwise exactly one button ends up
  // checked.
  if (index < 0 || index > 4) return;
  for (int i = 0; i < 5; ++i) radios[i]->SetChecked(i == index);
}

// ---- about box -----------------------------------------------------------------------------------

TAboutBox::TAboutBox(TComponent* owner) : TForm(owner, L"TAboutBox") {
  SetBorderStyle(bsDialog);
  SetClientSize(347, 179);
  Position = poScreenCenter;
  SetKoreanFont(this);
  SetCaption(L"Quillon 정보");
  Panel1 = new TPanel(this);
  Panel1->SetParent(this);
  Panel1->SetBounds(8, 8, 331, 128);
  Image1 = new TImage(this);
  Image1->SetParent(Panel1);
  Image1->SetBounds(12, 12, 32, 32);
  Image1->Icon.LoadFromResourceName(GetModuleHandleW(nullptr), L"MAINICON");
  // Creates a 16-pixel-high label inside the panel.
  auto label = [this](int left, int top, int width, const wchar_t* caption) {
    auto* l = new TLabel(this);
    l->SetParent(Panel1);
    l->SetBounds(left, top, width, 16);
    l->SetCaption(caption);
    return l;
  };
  Label2 = label(60, 12, 260, L"Quillon for Windows 98/2000/ME/XP");
  Label1 = label(60, 32, 260, L"Version 1.01");
  Label5 = label(60, 52, 260, L"");
  Bevel1 = new TBevel(this);
  Bevel1->SetParent(Panel1);
  Bevel1->SetBounds(12, 74, 307, 2);
  StaticText1 = new TStaticText(this);
  StaticText1->SetParent(Panel1);
  StaticText1->SetBounds(60, 82, 200, 16);
  StaticText1->SetCaption(L"VAZ Edarar");
  Label3 = label(60, 102, 260, L"음성편지, 음성메모 프로그램");
  btnOK = DialogButton(this, L"확인", 136, 146, mrOk);
  // As both the default and the cancel button, it is pressed by Enter and by Escape alike.
  btnOK->SetDefault(true);
  btnOK->SetCancel(true);
}
