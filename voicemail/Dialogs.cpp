#include "Dialogs.h"

TVOPDlg* VOPDlg = nullptr;
TMailDlg* MailDlg = nullptr;
TAboutBox* AboutBox = nullptr;

namespace {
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

TVOPDlg::TVOPDlg(TComponent* owner) : TForm(owner, L"TVOPDlg") {
  SetBorderStyle(bsDialog);
  SetClientSize(304, 330);
  Position = poScreenCenter;
  SetKoreanFont(this);
  RGEffMode = new TRadioGroup(this);
  RGEffMode->SetParent(this);
  RGEffMode->SetBounds(8, 8, 288, 240);
  RGEffMode->Columns = 2;
  for (int i = 0; i <= 16; ++i) RGEffMode->Items.Add(std::to_wstring(i));
  SLEffLevel = new TTrackBar(this);
  SLEffLevel->SetParent(this);
  SLEffLevel->SetBounds(8, 256, 288, 30);
  SLEffLevel->SetRange(0, 127);
  OKBtn = DialogButton(this, L"확인", 64, 296, mrOk);
  OKBtn->SetDefault(true);
  CancelBtn = DialogButton(this, L"취소", 164, 296, mrCancel);
  CancelBtn->SetCancel(true);
  SetEffect(0, 80);
}

void TVOPDlg::SetEffect(int index, int slider) {
  RGEffMode->SetItemIndex(index);
  SLEffLevel->SetPosition(slider);
}

// ---- mail program dialog ---------------------------------------------------------------------

TMailDlg::TMailDlg(TComponent* owner) : TForm(owner, L"TMailDlg") {
  SetBorderStyle(bsDialog);
  SetClientSize(304, 335);
  Position = poScreenCenter;
  GroupBox = new TGroupBox(this);
  GroupBox->SetParent(this);
  GroupBox->SetBounds(12, 12, 280, 230);
  TRadioButton** radios[] = {&radExchange, &radIM, &radOutlook, &radOutExp, &radNetscape};
  for (int i = 0; i < 5; ++i) {
    auto* r = new TRadioButton(this);
    r->SetParent(GroupBox);
    r->SetBounds(48, 24 + i * 40, 220, 24);
    *radios[i] = r;
  }
  radOutExp->SetChecked(true);
  cbxMRun = new TCheckBox(this);
  cbxMRun->SetParent(this);
  cbxMRun->SetBounds(35, 254, 260, 20);
  OKBtn = DialogButton(this, L"OK", 64, 294, mrOk);
  OKBtn->SetDefault(true);
  CancelBtn = DialogButton(this, L"Cancel", 164, 294, mrCancel);
  CancelBtn->SetCancel(true);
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

int TMailDlg::GetProgIndex() {
  TRadioButton* radios[] = {radExchange, radIM, radOutlook, radOutExp};
  for (int i = 0; i < 4; ++i)
    if (radios[i]->Checked()) return i;
  return 4;
}

void TMailDlg::SetProgIndex(int index) {
  TRadioButton* radios[] = {radExchange, radIM, radOutlook, radOutExp, radNetscape};
  if (index < 0 || index > 4) return;
  for (int i = 0; i < 5; ++i) radios[i]->SetChecked(i == index);
}

// ---- about box -----------------------------------------------------------------------------------

TAboutBox::TAboutBox(TComponent* owner) : TForm(owner, L"TAboutBox") {
  SetBorderStyle(bsDialog);
  SetClientSize(260, 120);
  Position = poScreenCenter;
  SetCaption(L"Quillon");
  ProductName = new TLabel(this);
  ProductName->SetParent(this);
  ProductName->SetBounds(16, 16, 228, 20);
  ProductName->SetCaption(L"Quillon: Voice Mail && Voice Memo");
  OKButton = DialogButton(this, L"OK", 92, 80, mrOk);
  OKButton->SetDefault(true);
  OKButton->SetCancel(true);
}
