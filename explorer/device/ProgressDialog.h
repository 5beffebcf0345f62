// TProgDlg: the modal dialog that runs one file copy between the PC and the
// player, 100 ms after it shows, and follows its progress messages.
#pragma once

#include <string>

#include "device/TransferRun.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

// Set by the callers before the dialog shows; TransferOK is the result.
extern std::wstring TransferPath;  // the PC file: source when sending, destination when fetching
extern bool TransferToDevice;
// The file's name on the player when it is not the PC file's own name
// (a file replaced under the name the player lists); empty otherwise.
extern std::wstring TransferDeviceName;
extern bool TransferOK;

class TProgDlg : public TForm, private dovrel::TransferView {
 public:
  explicit TProgDlg(TComponent* owner);

  TStaticText* StaticText1;  // the file line, set by the callers
  TStaticText* StaticText2;  // the fixed warning
  TPanel* Panel1;
  TGauge* Gauge;
  TImage *imgDown, *imgUp;
  TButton* CancelBtn;
  TTimer* TimerDelay;

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void TimerDelayTimer(TObject* Sender);
  void CancelBtnClick(TObject* Sender);
  void WMTransferProgress(TMessage& Message);
  void TransferErrorMsg();

  // One copy, as the sending and fetching commands run it: the dialog's
  // caption and file line, the PC file, its name on the player when that
  // differs (empty otherwise) and the direction; answers TransferOK.
  bool Execute(const std::wstring& caption, const std::wstring& fileLine, const std::wstring& path,
               const std::wstring& deviceName, bool toDevice);

  const dovrel::TransferRun& Run() const { return run_; }

 private:
  void* Window() override { return Handle(); }
  int GaugePosition() override { return Gauge->Progress(); }
  void SetGaugePosition(int percent) override { Gauge->SetProgress(percent); }
  void StopDelay() override { TimerDelay->SetEnabled(false); }
  void ErrorBox() override { TransferErrorMsg(); }
  void CloseDialog() override { Close(); }

  dovrel::TransferRun run_;
};

extern TProgDlg* ProgDlg;
