#include "device/ProgressDialog.h"

#include "DialogParts.h"
#include "device/OstrelLink.h"
#include "vcl/dialogs.h"

TProgDlg* ProgDlg = nullptr;
std::wstring TransferPath;
bool TransferToDevice = true;
std::wstring TransferDeviceName;
bool TransferOK = false;

TProgDlg::TProgDlg(TComponent* owner) : TForm(owner, L"TProgDlg"), run_(DeviceLayer(), *this) {
  Name = L"ProgDlg";
  using namespace dialogparts;
  FixedDialog(this, 352, 116);
  imgDown = ResourceImage(this, L"ARROWDOWN", 12, 12);
  imgUp = ResourceImage(this, L"ARROWUP", 12, 12, false);
  StaticText1 = Text(this, 56, 12, 284, 16);
  StaticText2 = Text(this, 56, 32, 284, 16);
  Gauge = SunkenGauge(this, &Panel1, 56, 54, 284, 18);
  CancelBtn = Button(this, 139, 82, 75, bind(this, &TProgDlg::CancelBtnClick), true);
  TimerDelay = StoppedTimer(this, 100, bind(this, &TProgDlg::TimerDelayTimer));

  Messages(this, {{dovrel::kTransferMessage, &TProgDlg::WMTransferProgress}});
  OnCreate = bind(this, &TProgDlg::FormCreate);
  OnShow = bind(this, &TProgDlg::FormShow);
  OnCloseQuery = bind(this, &TProgDlg::FormCloseQuery);
}

bool TProgDlg::Execute(const std::wstring& caption, const std::wstring& fileLine, const std::wstring& path,
                       const std::wstring& deviceName, bool toDevice) {
  Gauge->SetProgress(0);
  SetCaption(caption);
  StaticText1->SetCaption(fileLine);
  TransferPath = path;
  TransferDeviceName = deviceName;
  TransferToDevice = toDevice;
  imgDown->SetVisible(toDevice);
  imgUp->SetVisible(!toDevice);
  ShowModal();
  TransferDeviceName.clear();
  return TransferOK;
}

void TProgDlg::FormCreate(TObject*) {
  Font.SetName(L"ＭＳ Ｐゴシック");
  Font.SetSize(9);
  SetCaption(L"転送");
  StaticText2->Font.SetName(L"ＭＳ Ｐゴシック");
  StaticText2->Font.SetSize(9);
  StaticText2->SetCaption(L"USBケーブルを外さないでください。");
  CancelBtn->SetCaption(L"ｷｬﾝｾﾙ");
  dialogparts::UseListFont(StaticText1->Font);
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
  dialogparts::BringProgramToFront();
  ShowMessageBox(Handle(), L"ﾌｧｲﾙ変換ｴﾗｰ", L"Ravelin", MB_OK | MB_ICONWARNING);
}
