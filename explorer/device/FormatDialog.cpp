#include "device/FormatDialog.h"

#include "device/OstrelLink.h"
#include "device/ReceiveRules.h"
#include "DialogParts.h"
#include "vcl/dialogs.h"

TFormatDlg* FormatDlg = nullptr;
int64_t ScanTotal = 1;
int BadCount = 0;

TFormatDlg::TFormatDlg(TComponent* owner) : TForm(owner, L"TFormatDlg") {
  Name = L"FormatDlg";
  using namespace dialogparts;
  FixedDialog(this, 330, 150);
  imgDown = ResourceImage(this, L"ARROWDOWN", 12, 12);
  StaticText2 = Text(this, 56, 14, 262, 30);
  Gauge = SunkenGauge(this, &Panel1, 56, 50, 262, 18);
  StaticText1 = Text(this, 56, 76, 90, 16, false);
  stxTotal = Text(this, 150, 76, 80, 16, false);
  StaticText4 = Text(this, 56, 94, 90, 16, false);
  stxBad = Text(this, 150, 94, 80, 16, false);
  cbxBad = new TCheckBox(this);
  cbxBad->SetBounds(56, 76, 200, 16);
  cbxBad->SetChecked(true);
  cbxBad->SetVisible(false);
  cbxBad->SetParent(this);

  Bevel1 = new TBevel(this);
  Bevel1->SetBounds(8, 108, 314, 2);
  Bevel1->SetParent(this);
  StartBtn = Button(this, 152, 118, 80, bind(this, &TFormatDlg::StartBtnClick));
  CloseBtn = Button(this, 240, 118, 80, bind(this, &TFormatDlg::CloseBtnClick), true);
  TimerQuiet = StoppedTimer(this, 1000, bind(this, &TFormatDlg::TimerQuietTimer));

  Messages(this, {{dovrel::kScanMessage, &TFormatDlg::WMScanProgress}});
  OnCreate = bind(this, &TFormatDlg::FormCreate);
  OnShow = bind(this, &TFormatDlg::FormShow);
  OnCloseQuery = bind(this, &TFormatDlg::FormCloseQuery);
}

void TFormatDlg::FormCreate(TObject*) {
  Font.SetName(L"ＭＳ Ｐゴシック");
  Font.SetSize(9);
  SetCaption(L"初期化 - ﾌﾗｯｼｭﾒﾓﾘ");
  cbxBad->SetCaption(L"破損ｸﾗｽﾀの修正");
  StaticText1->SetCaption(L"ｸﾗｽﾀの合計:");
  StaticText4->SetCaption(L"破損ｸﾗｽﾀ:");
  StartBtn->SetCaption(L"開始");
  StaticText1->SetLeft(StaticText1->Left() + 16);
  StaticText4->SetLeft(StaticText4->Left() + 16);
}

void TFormatDlg::FormShow(TObject*) {
  formatDone_ = false;
  Gauge->SetProgress(0);
  OrgBtn();
  for (TControl* c : std::initializer_list<TControl*>{StaticText1, StaticText4, stxTotal, stxBad}) c->SetVisible(false);
  if (StartBtn->CanFocus()) StartBtn->SetFocus();
  Gauge->ShowText = false;
  Gauge->Invalidate();
  StaticText2->SetCaption(L"'開始'ﾎﾞﾀﾝをｸﾘｯｸすると、ﾌｫｰﾏｯﾄします。");
}

void TFormatDlg::FormCloseQuery(TObject*, bool& CanClose) {
  // While a scan runs the dialog stays: its messages still have to come.
  CanClose = CloseBtn->Tag != 1;
}

void TFormatDlg::OrgBtn() {
  TimerQuiet->SetEnabled(false);
  StartBtn->SetEnabled(true);
  CloseBtn->SetEnabled(true);
  cbxBad->SetEnabled(true);
  CloseBtn->SetCaption(L"閉じる");
  if (CloseBtn->CanFocus()) CloseBtn->SetFocus();
  CloseBtn->Tag = 0;
}

void TFormatDlg::FormatOK() { StaticText2->SetCaption(L"初期化に成功しました。"); }

void TFormatDlg::Warning(const std::wstring& text) {
  ShowMessageBox(Handle(), text, L"Ravelin", MB_OK | MB_ICONWARNING);
}

void TFormatDlg::StartBtnClick(TObject*) {
  if (ShowMessageBox(Handle(),
                     L"ﾌﾗｯｼｭﾒﾓﾘを初期化しますか？\r(初期化すると、ﾌﾗｯｼｭﾒﾓﾘのすべてのﾃﾞｰﾀが削除されます)", L"Ravelin",
                     MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  StaticText2->SetCaption(L"ﾌｫｰﾏｯﾄしている間、USBｹｰﾌﾞﾙを外さないでください。");
  StaticText2->Repaint();
  Gauge->ShowText = true;
  formatDone_ = true;
  Gauge->SetProgress(0);
  Gauge->Invalidate();
  cbxBad->SetEnabled(false);
  StartBtn->SetEnabled(false);
  CloseBtn->SetEnabled(false);
  CloseBtn->Tag = 1;

  if (Host->G_FATFormat() == 0) {
    formatDone_ = false;
    Host->FlashFormatted(false);
    Warning(L"初期化できません。（読込み/書込みｴﾗｰ）");
    OrgBtn();
    StaticText2->SetCaption(L"");
    return;
  }
  Host->FlashFormatted(true);

  if (!cbxBad->Checked()) {
    Gauge->SetProgress(100);
    FormatOK();
    OrgBtn();
    return;
  }
  BadCount = 0;
  stxTotal->SetCaption(L"0");
  stxBad->SetCaption(L"0");
  quietTicks_ = 0;
  TimerQuiet->SetEnabled(true);
  if (!DeviceLayer().ScanCard(Handle())) ScanFailed();
}

// One failure, one box: the transport may both answer failure and post
// SCAN_ERROR for it. The dialog is idle before the box shows, so that the
// message, handled while the box is open or later, finds no scan running.
void TFormatDlg::ScanFailed() {
  OrgBtn();
  StaticText2->SetCaption(L"");
  Warning(L"Format Error");
}

void TFormatDlg::CloseBtnClick(TObject*) {
  if (CloseBtn->Tag == 1) {
    DeviceLayer().ScanCardCancel();
    OrgBtn();
    StaticText2->SetCaption(L"ｸﾗｽﾀのﾁｪｯｸをｷｬﾝｾﾙしました。");
  } else {
    Close();
  }
}

void TFormatDlg::TimerQuietTimer(TObject*) {
  if (CloseBtn->Tag != 1) {
    TimerQuiet->SetEnabled(false);
    return;
  }
  if (++quietTicks_ >= QuietSeconds) {
    // The scan has gone quiet: the close button ends the wait.
    CloseBtn->SetEnabled(true);
    if (CloseBtn->CanFocus()) CloseBtn->SetFocus();
  }
}

void TFormatDlg::WMScanProgress(TMessage& Message) {
  quietTicks_ = 0;
  const int64_t value = static_cast<int64_t>(static_cast<int32_t>(Message.LParam));
  switch (static_cast<int>(Message.WParam)) {
    case dovrel::kScanTotal:
      ScanTotal = value > 0 ? value : 1;
      stxTotal->SetCaption(std::to_wstring(ScanTotal));
      break;
    case dovrel::kScanProgress: {
      const int percent = dovrel::ScanPercent(value, ScanTotal);
      if (percent != Gauge->Progress()) Gauge->SetProgress(percent);
      break;
    }
    case dovrel::kScanBadCluster:
      ++BadCount;
      stxBad->SetCaption(std::to_wstring(BadCount));
      break;
    case dovrel::kScanDone:
      if (CloseBtn->Tag == 1) FormatOK();
      OrgBtn();
      dialogparts::BringProgramToFront();
      break;
    case dovrel::kScanError:
      if (CloseBtn->Tag != 1) break;  // the failure was told already
      dialogparts::BringProgramToFront();
      ScanFailed();
      break;
    default:
      break;
  }
}
