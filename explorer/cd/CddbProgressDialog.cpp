#include "cd/CddbProgressDialog.h"

#include "DialogParts.h"

TCDDBProgress* CDDBProgress = nullptr;

TCDDBProgress::TCDDBProgress(TComponent* owner, TMMCDDB* client)
    : TForm(owner, L"TCDDBProgress"), client_(client) {
  Name = L"CDDBProgress";
  SetBorderStyle(bsDialog);
  SetBorderIcons(biSystemMenu);
  Position = poScreenCenter;
  SetClientSize(291, 83);

  Label1 = new TLabel(this);
  Label1->SetAutoSize(false);
  Label1->SetBounds(16, 12, 259, 14);
  Label1->SetParent(this);
  Gauge = new TGauge(this);
  Gauge->ShowText = false;
  Gauge->ForeColor = clNavy;
  Gauge->SetBounds(16, 30, 259, 12);
  Gauge->SetParent(this);
  btnCancel = new TButton(this);
  btnCancel->SetBounds(108, 54, 75, 23);
  btnCancel->SetCancel(true);
  btnCancel->OnClick = bind(this, &TCDDBProgress::btnCancelClick);
  btnCancel->SetParent(this);
  // Made last, the frame lies beneath the text and the gauge.
  Bevel1 = new TBevel(this);
  Bevel1->SetBounds(8, 6, 275, 44);
  Bevel1->SetParent(this);
  Timer = new TTimer(this);
  Timer->SetEnabled(false);
  Timer->SetInterval(50);
  Timer->OnTimer = bind(this, &TCDDBProgress::TimerTimer);

  OnCreate = bind(this, &TCDDBProgress::FormCreate);
  OnDestroy = bind(this, &TCDDBProgress::FormDestroy);
  OnShow = bind(this, &TCDDBProgress::FormShow);
  OnHide = bind(this, &TCDDBProgress::FormHide);
  OnClose = bind(this, &TCDDBProgress::FormClose);
}

void TCDDBProgress::FormCreate(TObject*) {
  dialogparts::UseListFont(Font);
  SetCaption(AnsiToWide(client_->Server) + L"に接続中...");
  btnCancel->SetCaption(L"ｷｬﾝｾﾙ");
}

void TCDDBProgress::FormDestroy(TObject*) {
  if (CDDBProgress == this) CDDBProgress = nullptr;
}

void TCDDBProgress::FormShow(TObject*) { Timer->SetEnabled(true); }

void TCDDBProgress::FormHide(TObject*) { Timer->SetEnabled(false); }

void TCDDBProgress::TimerTimer(TObject*) {
  if (Gauge->Progress() >= 100) Gauge->SetProgress(0);
  Gauge->SetProgress(Gauge->Progress() + 5);
}

void TCDDBProgress::btnCancelClick(TObject*) { Close(); }

void TCDDBProgress::FormClose(TObject*, TCloseAction&) { client_->Aborted = true; }
