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

// What the dialog asks of the main window: the explorer's own format step,
// and the device pane's state after it.
class FormatHost {
 public:
  virtual ~FormatHost() = default;
  virtual int G_FATFormat() = 0;  // 0 when the memory could not be formatted
  // After the format step: the pane's rows emptied and its formatted state
  // set; when it failed, the flash label says the memory is unformatted.
  virtual void FlashFormatted(bool formatted) = 0;
};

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

  // The main window, which the program's start-up connects.
  FormatHost* Host = nullptr;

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
  void ScanFailed();

  bool formatDone_ = false;
  int quietTicks_ = 0;
};

extern TFormatDlg* FormatDlg;
