// TAboutBox: the program's name and version, and the player's firmware
// version once a player has answered.
#pragma once

#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TAboutBox : public TForm {
 public:
  explicit TAboutBox(TComponent* owner);

  TLabel *Label1, *Label2, *Label3, *lblFirmware;
  TLabel *Label4, *Label8;
  TLabel *Label5, *Label6, *Label7;
  TBevel* Bevel1;
  TPanel* Panel1;
  TImage *Image1, *Image2, *Image3;
  TStaticText* StaticText1;
  TButton* btnOK;

  void FormCreate(TObject* Sender);
};

extern TAboutBox* AboutBox;
