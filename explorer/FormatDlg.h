// TFormatDlg: formats the player's flash memory. After a confirmation the
// explorer's own format step runs, then the bad-cluster scan, which really
// formats the memory; the dialog follows the scan's messages with a gauge.
#pragma once

#include <cstdint>

#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

// The running scan's cluster total (never 0) and the bad clusters counted.
extern int64_t ScanTotal;
extern int BadCount;

class TFormatDlg : public TForm {
 public:
  explicit TFormatDlg(TComponent* owner);

  TStaticText* StaticText2;  // instruction and state line
  TPanel* Panel1;
  TGauge* Gauge;
  TStaticText *StaticText1, *stxTotal, *StaticText4, *stxBad;  // hidden
  TCheckBox* cbxBad;                                           // hidden, checked
  TButton *StartBtn, *CloseBtn;  // CloseBtn->Tag is 1 while a format runs
  TImage* imgDown;
  TBevel* Bevel1;
  // Watches a running scan: when its messages stop coming, the close
  // button is given back so that the user can end the wait.
  TTimer* TimerQuiet;
  int QuietSeconds = 30;

  bool FormatDone() const { return formatDone_; }

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void StartBtnClick(TObject* Sender);
  void CloseBtnClick(TObject* Sender);
  void TimerQuietTimer(TObject* Sender);
  void WMScanProgress(TMessage& Message);
  void OrgBtn();
  void FormatOK();

 private:
  void Warning(const std::wstring& text);

  bool formatDone_ = false;
  int quietTicks_ = 0;
};

extern TFormatDlg* FormatDlg;
