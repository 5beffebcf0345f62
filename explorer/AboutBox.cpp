#include "AboutBox.h"

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(TComponent* owner) : TForm(owner, L"TAboutBox") {
  Name = L"AboutBox";
  SetBorderStyle(bsDialog);
  SetBorderIcons(biSystemMenu);
  Position = poScreenCenter;
  SetClientSize(372, 246);

  Panel1 = new TPanel(this);
  Panel1->BevelOuter = bvLowered;
  Panel1->SetBounds(12, 12, 52, 52);
  Panel1->SetParent(this);
  Image1 = new TImage(this);
  Image1->SetBounds(10, 10, 32, 32);
  Image1->Picture.LoadFromResourceName(GetModuleHandleW(nullptr), L"PLAYER");
  Image1->Transparent = true;
  Image1->SetParent(Panel1);
  Image2 = new TImage(this);
  Image2->SetBounds(12, 76, 52, 32);
  Image2->Center = true;
  Image2->Picture.LoadFromResourceName(GetModuleHandleW(nullptr), L"ARROWDOWN");
  Image2->SetParent(this);
  Image3 = new TImage(this);
  Image3->SetBounds(12, 112, 32, 32);
  Image3->SetVisible(false);
  Image3->SetParent(this);

  auto label = [this](int left, int top, int width) {
    auto* l = new TLabel(this);
    l->SetAutoSize(false);
    l->SetBounds(left, top, width, 14);
    l->SetParent(this);
    return l;
  };
  Label2 = label(80, 14, 280);
  Label3 = label(80, 32, 280);
  Label1 = label(80, 50, 280);
  lblFirmware = label(80, 68, 280);
  lblFirmware->SetCaption(L"Firmware Version :");
  Bevel1 = new TBevel(this);
  Bevel1->Shape = bsTopLine;
  Bevel1->SetBounds(80, 92, 280, 2);
  Bevel1->SetParent(this);
  Label4 = label(80, 102, 280);
  Label8 = label(80, 120, 280);
  StaticText1 = new TStaticText(this);
  StaticText1->SetBounds(80, 144, 280, 44);
  StaticText1->SetParent(this);
  Label5 = label(80, 190, 100);
  Label6 = label(80, 190, 100);
  Label7 = label(80, 190, 100);
  for (TLabel* l : {Label5, Label6, Label7}) l->SetVisible(false);

  btnOK = new TButton(this);
  btnOK->SetBounds(148, 206, 75, 25);
  btnOK->ModalResult = mrOk;
  btnOK->SetDefault(true);
  btnOK->SetCancel(true);
  btnOK->SetParent(this);

  OnCreate = bind(this, &TAboutBox::FormCreate);
}

void TAboutBox::FormCreate(TObject*) {
  Font.SetName(L"ＭＳ Ｐゴシック");
  Font.SetSize(9);
  SetCaption(L"Ravelinについて");
  btnOK->SetCaption(L"OK");
  Label1->SetCaption(L"Version 2.00");
  Label3->SetCaption(L"File Manager for DVR");
  Label2->SetCaption(L"Ravelin for Windows 98/2000/ME/XP");
  Label4->SetCaption(L"本ソフトウェアの無断複製を禁じます。");
  Label8->SetCaption(L"Brindle プレーヤー専用のソフトウェアです。");
  StaticText1->SetCaption(L"MPEG Layer-3 audio decoding technology licensed from its patent holders.");
}
