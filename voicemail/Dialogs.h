// The three dialogs that the program creates at start beside the main
// window: the voice effect dialog, the mail program dialog and the about box.
// Here they hold what the main window reads and sets of them.
#pragma once

#include "vcl/vcl.h"

// The voice effect dialog: the effect (0 to 16) and the level slider (0 to
// 127; the level played is 127 minus it).
class TVOPDlg : public TForm {
 public:
  explicit TVOPDlg(TComponent* owner);
  TRadioGroup* RGEffMode;
  TGroupBox* GroupBox1;
  TLabel *Label11, *Label10;  // the strong and the weak end of the slider
  TTrackBar* SLEffLevel;
  TButton *OKBtn, *CancelBtn;
  // Both limited to their ranges (0 to 16, 0 to 127).
  void SetEffect(int index, int slider);
  void FormShow(TObject* Sender);
  void EffChange(TObject* Sender);
};

// The mail program dialog: which mail program takes the voice letters, and
// whether it is started first.
class TMailDlg : public TForm {
 public:
  explicit TMailDlg(TComponent* owner);
  TGroupBox* GroupBox;
  TRadioButton *radExchange, *radIM, *radOutlook, *radOutExp, *radNetscape;
  TImage *Image1, *Image2, *Image3, *Image4, *Image5;  // each mail program's icon, beside its button
  TCheckBox* cbxMRun;
  TButton *OKBtn, *CancelBtn;
  int GetProgIndex();
  void SetProgIndex(int index);  // 0 to 4; any other value changes nothing
  void FormCreate(TObject* Sender);
};

class TAboutBox : public TForm {
 public:
  explicit TAboutBox(TComponent* owner);
  TPanel* Panel1;
  TImage* Image1;
  TLabel *Label1, *Label2, *Label3, *Label5;
  TBevel* Bevel1;
  TStaticText* StaticText1;
  TButton* btnOK;
};

// Set by any choice in the effect dialog while it is shown.
extern bool EffChanged;

extern TVOPDlg* VOPDlg;
extern TMailDlg* MailDlg;
extern TAboutBox* AboutBox;
