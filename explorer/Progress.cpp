#include "Progress.h"

#include "main.h"
#include "vcl/dialogs.h"

TProgDlg* ProgDlg = nullptr;
std::wstring TransferPath;
bool TransferToDevice = true;
std::wstring TransferDeviceName;
bool TransferOK = false;

TProgDlg::TProgDlg(TComponent* owner) : TForm(owner, L"TProgDlg"), run_(DeviceLayer(), *this) {
  Name = L"ProgDlg";
  SetBorderStyle(bsDialog);
  SetBorderIcons(0);
  Position = poScreenCenter;
  SetClientSize(352, 116);

  imgDown = new TImage(this);
  imgDown->SetBounds(12, 12, 32, 32);
  imgDown->Picture.LoadFromResourceName(GetModuleHandleW(nullptr), L"ARROWDOWN");
  imgDown->SetParent(this);
  imgUp = new TImage(this);
  imgUp->SetBounds(12, 12, 32, 32);
  imgUp->Picture.LoadFromResourceName(GetModuleHandleW(nullptr), L"ARROWUP");
  imgUp->SetVisible(false);
  imgUp->SetParent(this);

  StaticText1 = new TStaticText(this);
  StaticText1->SetBounds(56, 12, 284, 16);
  StaticText1->SetParent(this);
  StaticText2 = new TStaticText(this);
  StaticText2->SetBounds(56, 32, 284, 16);
  StaticText2->SetParent(this);

  Panel1 = new TPanel(this);
  Panel1->BevelOuter = bvLowered;
  Panel1->SetBounds(56, 54, 284, 18);
  Panel1->SetParent(this);
  Gauge = new TGauge(this);
  Gauge->ForeColor = clNavy;
  Gauge->BorderStyleSingle = false;
  Gauge->SetAlign(alClient);
  Gauge->SetParent(Panel1);

  CancelBtn = new TButton(this);
  CancelBtn->SetBounds(139, 82, 75, 25);
  CancelBtn->SetCancel(true);
  CancelBtn->OnClick = bind(this, &TProgDlg::CancelBtnClick);
  CancelBtn->SetParent(this);

  TimerDelay = new TTimer(this);
  TimerDelay->SetEnabled(false);
  TimerDelay->SetInterval(100);
  TimerDelay->OnTimer = bind(this, &TProgDlg::TimerDelayTimer);

  Messages(this, {{dovrel::kTransferMessage, &TProgDlg::WMTransferProgress}});
  OnCreate = bind(this, &TProgDlg::FormCreate);
  OnShow = bind(this, &TProgDlg::FormShow);
  OnCloseQuery = bind(this, &TProgDlg::FormCloseQuery);
}

void TProgDlg::FormCreate(TObject*) {
  Font.SetName(L"ＭＳ Ｐゴシック");
  Font.SetSize(9);
  SetCaption(L"転送");
  StaticText2->Font.SetName(L"ＭＳ Ｐゴシック");
  StaticText2->Font.SetSize(9);
  StaticText2->SetCaption(L"USBケーブルを外さないでください。");
  CancelBtn->SetCaption(L"ｷｬﾝｾﾙ");
  if (MainForm) {
    StaticText1->Font.SetName(MainForm->lvwBrin->Font.Name());
    StaticText1->Font.SetHeight(MainForm->lvwBrin->Font.Height());
  }
}

void TProgDlg::FormShow(TObject*) {
  Gauge->SetProgress(0);
  run_.Prepare(TransferPath, TransferToDevice, TransferDeviceName);
  run_.Shown();
  TransferOK = false;
  TimerDelay->SetEnabled(true);
}

void TProgDlg::FormCloseQuery(TObject*, bool& CanClose) {
  // A copy in progress ends through Ostrel's last message, never by closing.
  if (run_.State() != dovrel::TransferRun::Phase::Idle) run_.Cancel();
  CanClose = run_.State() == dovrel::TransferRun::Phase::Idle;
  TransferOK = run_.Ok();
}

void TProgDlg::TimerDelayTimer(TObject*) {
  run_.DelayElapsed();
  TransferOK = run_.Ok();
}

void TProgDlg::CancelBtnClick(TObject*) {
  run_.Cancel();
  TransferOK = false;
}

void TProgDlg::WMTransferProgress(TMessage& Message) {
  run_.Progress(static_cast<int>(Message.WParam), static_cast<long>(Message.LParam));
  TransferOK = run_.Ok();
}

void TProgDlg::TransferErrorMsg() {
  if (MainForm) MainForm->ForceFGWindow();
  ShowMessageBox(Handle(), L"ﾌｧｲﾙ変換ｴﾗｰ", L"Ravelin", MB_OK | MB_ICONWARNING);
}
