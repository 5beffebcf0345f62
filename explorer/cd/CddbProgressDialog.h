// TCDDBProgress: the small window shown while the disc-database lookup runs:
// the client's state, a gauge that cycles once a second, and a cancel button
// (or Esc) that aborts the lookup.
#pragma once

#include "cd/CddbClient.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TCDDBProgress : public TForm {
 public:
  TCDDBProgress(TComponent* owner, TMMCDDB* client);

  TLabel* Label1;
  TGauge* Gauge;
  TBevel* Bevel1;
  TButton* btnCancel;
  TTimer* Timer;

  void FormCreate(TObject* Sender);
  void FormDestroy(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormHide(TObject* Sender);
  void TimerTimer(TObject* Sender);
  void btnCancelClick(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);

 private:
  TMMCDDB* client_;
};

// The progress window while a lookup runs, else null.
extern TCDDBProgress* CDDBProgress;
