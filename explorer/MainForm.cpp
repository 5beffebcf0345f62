#include "MainForm.h"

#include <windows.h>
#include <shellapi.h>

#include <climits>
#include <cwchar>
#include <tuple>
#include <utility>

#include "AboutBox.h"
#include "DialogParts.h"
#include "device/OstrelLink.h"
#include "Instance.h"
#include "transfer/TransferAddThread.h"
#include "vcl/inifiles.h"

TMainForm* MainForm = nullptr;

namespace {

const wchar_t kTitle[] = L"Ravelin";
const wchar_t kSection[] = L"Main";

// Dovrel.ini's section "Main" through TIniFile.
class IniMain : public dovrel::IniSection {
 public:
  explicit IniMain(const std::wstring& path) : ini_(path) {}
  std::wstring ReadString(const std::wstring& k, const std::wstring& d) override {
    return ini_.ReadString(kSection, k, d);
  }
  int ReadInteger(const std::wstring& k, int d) override {
    const long long v = ini_.ReadInteger(kSection, k, d);
    return v < INT_MIN || v > INT_MAX ? d : static_cast<int>(v);
  }
  bool ReadBool(const std::wstring& k, bool d) override { return ini_.ReadBool(kSection, k, d); }
  void WriteString(const std::wstring& k, const std::wstring& v) override { ini_.WriteString(kSection, k, v); }
  void WriteInteger(const std::wstring& k, int v) override { ini_.WriteInteger(kSection, k, v); }
  void WriteBool(const std::wstring& k, bool v) override { ini_.WriteBool(kSection, k, v); }

 private:
  TIniFile ini_;
};

}  // namespace

// ---- layout ------------------------------------------------------------------------------

TMainForm::TMainForm(TComponent* owner) : TForm(owner, L"TMainForm") {
  Name = L"MainForm";
  // Making the MPEG source loads Ambrel32; without a usable library it
  // raises before any control is made, the window cannot be made and the program ends.
  MpegFile = new TMMMPEGFile(this);
  MpegFile->Name = L"MpegFile";
  SetBounds(0, 0, 630, 470);
  Position = poScreenCenter;
  CreateMenus();
  CreateTop();
  CreateBottom();  // the bottom panes claim their space before the middle fills the rest
  CreateMiddle();
  WireDeviceCommands();

  Timer = new TTimer(this);
  Timer->Name = L"Timer";
  Timer->SetEnabled(false);
  Timer->SetInterval(1000);
  Timer->OnTimer = bind(this, &TMainForm::TimerTimer);
  TimerFirst = new TTimer(this);
  TimerFirst->Name = L"TimerFirst";
  TimerFirst->SetEnabled(false);
  TimerFirst->SetInterval(250);
  TimerFirst->OnTimer = bind(this, &TMainForm::TimerFirstTimer);
  CreateStorage();
  FontDialog = new TFontDialog(this);
  SaveDialog = new TSaveDialog(this);
  SaveDialog->DefaultExt = L"m3u";
  DropFileTarget1 = new TDropFileTarget(this);
  DropFileTarget1->Name = L"DropFileTarget1";
  DropFileTarget1->OnDrop = bind(this, &TMainForm::DropFileTarget1Drop);
  DropFileTarget2 = new TDropFileTarget(this);
  DropFileTarget2->Name = L"DropFileTarget2";
  DropFileTarget3 = new TDropFileTarget(this);
  DropFileTarget3->Name = L"DropFileTarget3";
  DropFileTarget3->OnDrop = bind(this, &TMainForm::DropFileTarget3Drop);
  ConnectPlayer();

  pane_ = std::make_unique<dovrel::DevicePane>(DeviceLayer(), static_cast<dovrel::DevicePaneView&>(*this));
  pane_->SetNumberStyle({ThousandSeparator(), DecimalSeparator()});

  OnCreate = bind(this, &TMainForm::FormCreate);
  OnShow = bind(this, &TMainForm::FormShow);
  OnCloseQuery = bind(this, &TMainForm::FormCloseQuery);
  OnDestroy = bind(this, &TMainForm::FormDestroy);
  OnResize = bind(this, &TMainForm::FormResize);
}

TMainForm::~TMainForm() {
  ShutDownTransAdds();
  if (measureDc_) DeleteDC(measureDc_);
  // The lists live as long as the window: a refused close or an ended
  // session must not leave them freed while handlers still use them.
  delete SelFiles;
  delete PlaySelFiles;
  delete SentFiles;
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::CreateMenus() {
  auto item = [this](TMenuItem* parent, const wchar_t* name) {
    auto* m = new TMenuItem(this);
    m->Name = name;
    parent->Add(m);
    return m;
  };
  MainMenu1 = new TMainMenu(this);
  File1 = item(MainMenu1->Items(), L"File1");
  mnuFormatFlash = item(File1, L"mnuFormatFlash");
  mnuWAVSC4SP = item(File1, L"mnuWAVSC4SP");
  mnuWAVSC4SP->OnClick = bind(this, &TMainForm::mnuWAVSC4Click);
  mnuWAVSC4HQ = item(File1, L"mnuWAVSC4HQ");
  mnuWAVSC4HQ->OnClick = bind(this, &TMainForm::mnuWAVSC4Click);
  mnuWAVSC4SHQ = item(File1, L"mnuWAVSC4SHQ");
  mnuWAVSC4SHQ->OnClick = bind(this, &TMainForm::mnuWAVSC4Click);
  mnuSC4WAV = item(File1, L"mnuSC4WAV");
  mnuSC4WAV->OnClick = bind(this, &TMainForm::mnuSC4WAVClick);
  N1 = item(File1, L"N1");
  N1->SetCaption(L"-");
  Exit1 = item(File1, L"Exit1");
  Exit1->OnClick = bind(this, &TMainForm::Exit1Click);
  T1 = item(MainMenu1->Items(), L"T1");
  mnuDown = item(T1, L"mnuDown");
  mnuDown->SetShortCut(ShortCut(VK_F11, 0));
  mnuDown->OnClick = bind(this, &TMainForm::btnDownClick);
  mnuUp = item(T1, L"mnuUp");
  mnuUp->SetShortCut(ShortCut(VK_F12, 0));
  mnuOption = item(MainMenu1->Items(), L"mnuOption");
  mnuOption->SetVisible(false);
  mnuEncoder = item(mnuOption, L"mnuEncoder");
  T2 = item(MainMenu1->Items(), L"T2");
  mnuFind = item(T2, L"mnuFind");
  mnuFind->OnClick = bind(this, &TMainForm::mnuFindClick);
  mnuID3Tag = item(T2, L"mnuID3Tag");
  mnuID3Tag->SetShortCut(ShortCut('3', scAlt));
  mnuID3Tag->OnClick = bind(this, &TMainForm::mnuID3TagClick);
  Help1 = item(MainMenu1->Items(), L"Help1");
  About1 = item(Help1, L"About1");
  About1->OnClick = bind(this, &TMainForm::About1Click);
  SetMenu(MainMenu1);

  lvwBrinPopupMenu = new TPopupMenu(this);
  lvwBrinPopupMenu->OnPopup = bind(this, &TMainForm::lvwBrinPopupMenuPopup);
  pumDelete = item(lvwBrinPopupMenu->Items(), L"pumDelete");
  pumUp = item(lvwBrinPopupMenu->Items(), L"pumUp");
  N2 = item(lvwBrinPopupMenu->Items(), L"N2");
  N2->SetCaption(L"-");
  pumFormat = item(lvwBrinPopupMenu->Items(), L"pumFormat");
}

TSpeedButton* TMainForm::NewButton(TWinControl* parent, const wchar_t* name, int left, int top, int width) {
  auto* b = new TSpeedButton(this);
  b->Name = name;
  b->Flat = true;
  b->SetBounds(left, top, width, 22);
  b->SetParent(parent);
  return b;
}

void TMainForm::CreateTop() {
  Panel1 = new TPanel(this);
  Panel1->Name = L"Panel1";
  Panel1->BevelOuter = bvNone;
  Panel1->SetHeight(56 + 26 + 24);
  Panel1->SetAlign(alTop);
  Panel1->SetParent(this);

  // The player panel: its transport, displays and sound settings.
  MMPanel2 = new TPanel(this);
  MMPanel2->Name = L"MMPanel2";
  MMPanel2->BevelOuter = bvLowered;
  MMPanel2->SetHeight(56);
  MMPanel2->SetAlign(alTop);
  MMPanel2->SetParent(Panel1);
  lblEQ = new TLabel(this);
  lblEQ->Name = L"lblEQ";
  lblEQ->SetBounds(8, 8, 60, 14);
  lblEQ->SetParent(MMPanel2);
  lblRev = new TLabel(this);
  lblRev->Name = L"lblRev";
  lblRev->SetBounds(8, 30, 60, 14);
  lblRev->SetParent(MMPanel2);
  CreatePlayer();
  CreateSoundSettings();
  CreateCDDB();

  Panel4 = new TPanel(this);
  Panel4->Name = L"Panel4";
  Panel4->BevelOuter = bvNone;
  Panel4->SetHeight(26);
  Panel4->SetAlign(alTop);
  Panel4->SetParent(Panel1);
  ParentButton = NewButton(Panel4, L"ParentButton", 2, 2);
  PropertiesButton = NewButton(Panel4, L"PropertiesButton", 25, 2);
  RefreshButton = NewButton(Panel4, L"RefreshButton", 48, 2);
  DeleteButton = NewButton(Panel4, L"DeleteButton", 77, 2);
  CutButton = NewButton(Panel4, L"CutButton", 100, 2);
  CopyButton = NewButton(Panel4, L"CopyButton", 123, 2);
  PasteButton = NewButton(Panel4, L"PasteButton", 146, 2);
  btnNew = NewButton(Panel4, L"btnNew", 175, 2);
  SpeedButton1 = NewButton(Panel4, L"SpeedButton1", 204, 2);
  SpeedButton2 = NewButton(Panel4, L"SpeedButton2", 227, 2);
  SpeedButton3 = NewButton(Panel4, L"SpeedButton3", 250, 2);
  SpeedButton4 = NewButton(Panel4, L"SpeedButton4", 273, 2);
  for (TSpeedButton* b : {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4}) b->GroupIndex = 2;
  SpeedButton4->SetDown(true);  // report view
  SpeedButton5 = NewButton(Panel4, L"SpeedButton5", 302, 2);
  SpeedButton5->SetVisible(false);
  StaticText3 = new TStaticText(this);
  StaticText3->Name = L"StaticText3";
  StaticText3->SetBounds(486, 6, 40, 16);
  StaticText3->SetParent(Panel4);
  cmbMask = new TComboBox(this);
  cmbMask->Name = L"cmbMask";
  cmbMask->SetBounds(530, 2, 43, 22);
  cmbMask->SetParent(Panel4);

  for (TSpeedButton* b : {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4})
    b->OnClick = bind(this, &TMainForm::SpeedButton1Click);
  SpeedButton1->Tag = 0;
  SpeedButton2->Tag = 1;
  SpeedButton3->Tag = 2;
  SpeedButton4->Tag = 3;
  ParentButton->OnClick = bind(this, &TMainForm::ParentButtonClick);
  PropertiesButton->OnClick = bind(this, &TMainForm::PropertiesButtonClick);
  RefreshButton->OnClick = bind(this, &TMainForm::RefreshButtonClick);
  DeleteButton->OnClick = bind(this, &TMainForm::DeleteButtonClick);
  CutButton->OnClick = bind(this, &TMainForm::CutButtonClick);
  CopyButton->OnClick = bind(this, &TMainForm::CopyButtonClick);
  PasteButton->OnClick = bind(this, &TMainForm::PasteButtonClick);
  btnNew->OnClick = bind(this, &TMainForm::btnNewClick);
  SpeedButton5->OnClick = bind(this, &TMainForm::SpeedButton5Click);
  const struct {
    TSpeedButton* button;
    const wchar_t* glyph;
  } glyphs[] = {{ParentButton, L"SHPARENT"}, {PropertiesButton, L"SHPROPERTIES"}, {RefreshButton, L"SHREFRESH"},
                {DeleteButton, L"SHDELETE"},  {CutButton, L"SHCUT"},            {CopyButton, L"SHCOPY"},
                {PasteButton, L"SHPASTE"},    {btnNew, L"SHNEWFOLDER"},         {SpeedButton1, L"SHLARGE"},
                {SpeedButton2, L"SHSMALL"},   {SpeedButton3, L"SHLIST"},        {SpeedButton4, L"SHREPORT"}};
  for (const auto& g : glyphs) g.button->Glyph.LoadFromResourceName(GetModuleHandleW(nullptr), g.glyph);

  for (const wchar_t* mask : {L"*", L"*.mp3", L"*.wma", L"*.mp2", L"*.wav", L"*.mp3;*.mp2;*.wma", L"*.mp3;*.mp2;*.wav",
                              L"*.wma;*.wav", L"*.m3u", L"*.dvf", L"*.dvf;*.wav", L"*.dvf;*.mp3;*.mp2;*.wma"})
    cmbMask->Items.Add(mask);
  cmbMask->DropDownCount = 12;
  cmbMask->SetText(L"*");
  cmbMask->OnChange = bind(this, &TMainForm::cmbMaskChange);
  cmbMask->OnExit = bind(this, &TMainForm::cmbMaskExit);
  cmbMask->OnKeyUp = bind(this, &TMainForm::cmbMaskKeyUp);

  JamShellLink = new TJamShellLink(this);
  JamShellLink->Name = L"JamShellLink";
  ShellCombo = new TJamShellCombo(this);
  ShellCombo->Name = L"ShellCombo";
  ShellCombo->SetShellLink(JamShellLink);
  ShellCombo->SetBounds(2, 0, 300, 22);
  ShellCombo->SetAlign(alTop);
  ShellCombo->OnKeyUp = bind(this, &TMainForm::ShellComboKeyUp);
  ShellCombo->SetParent(Panel1);
}

void TMainForm::CreateMiddle() {
  // The PC pane: shell tree on the left, the folder's files on the right.
  ShellTree = new TJamShellTree(this);
  ShellTree->Name = L"ShellTree";
  ShellTree->SetShellLink(JamShellLink);
  ShellTree->SetWidth(150);
  ShellTree->SetAlign(alLeft);
  ShellTree->OnEnter = bind(this, &TMainForm::ShellListViewPopulated);
  ShellTree->OnKeyUp = bind(this, &TMainForm::ShellTreeKeyUp);
  ShellTree->SetParent(this);
  Splitter1 = new TSplitter(this);
  Splitter1->Name = L"Splitter1";
  Splitter1->SetWidth(3);
  Splitter1->SetAlign(alLeft);
  Splitter1->OnCanResize = bind(this, &TMainForm::Splitter1CanResize);
  Splitter1->SetParent(this);
  ShellListView = new TJamShellList(this);
  ShellListView->Name = L"ShellListView";
  ShellListView->SetShellLink(JamShellLink);
  ShellListView->SetAlign(alClient);
  ShellListView->OnPopulated = bind(this, &TMainForm::ShellListViewPopulated);
  ShellListView->OnMouseUp = bind(this, &TMainForm::ShellListViewMouseUp);
  ShellListView->OnKeyUp = bind(this, &TMainForm::ShellListViewKeyUp);
  ShellListView->SetParent(this);
}

void TMainForm::CreateBottom() {
  Panel2 = new TPanel(this);
  Panel2->Name = L"Panel2";
  Panel2->BevelOuter = bvNone;
  Panel2->SetHeight(150);
  Panel2->SetAlign(alBottom);
  Panel2->SetParent(this);
  Splitter2 = new TSplitter(this);
  Splitter2->Name = L"Splitter2";
  Splitter2->SetHeight(3);
  Splitter2->SetAlign(alBottom);
  Splitter2->OnCanResize = bind(this, &TMainForm::Splitter2CanResize);
  Splitter2->OnMoved = bind(this, &TMainForm::Splitter2Moved);
  Splitter2->SetParent(this);

  StatusBar = new TStatusBar(this);
  StatusBar->Name = L"StatusBar";
  StatusBar->AddPanel(118);
  StatusBar->AddPanel(320);
  StatusBar->AddPanel(50);
  StatusBar->SetAlign(alBottom);
  StatusBar->SetParent(Panel2);
  // The memory use sits on the status bar's right end.
  stxUsedMem = new TLabel(this);
  stxUsedMem->Name = L"stxUsedMem";
  stxUsedMem->SetBounds(0, 4, 44, 13);
  stxUsedMem->SetParent(StatusBar);
  ProgressBar = new TProgressBar(this);
  ProgressBar->Name = L"ProgressBar";
  ProgressBar->SetBounds(0, 5, 74, 12);
  ProgressBar->SetParent(StatusBar);

  // The transfer list.
  Panel5 = new TPanel(this);
  Panel5->Name = L"Panel5";
  Panel5->BevelOuter = bvNone;
  Panel5->SetWidth(220);
  Panel5->SetAlign(alLeft);
  Panel5->SetParent(Panel2);
  CreateTransferPane();

  Splitter3 = new TSplitter(this);
  Splitter3->Name = L"Splitter3";
  Splitter3->SetWidth(3);
  Splitter3->SetAlign(alLeft);
  Splitter3->OnCanResize = bind(this, &TMainForm::Splitter1CanResize);
  Splitter3->SetParent(Panel2);

  Panel3 = new TPanel(this);
  Panel3->Name = L"Panel3";
  Panel3->BevelOuter = bvNone;
  Panel3->SetAlign(alClient);
  Panel3->SetParent(Panel2);
  CreateDevicePane();
}

void TMainForm::CreateDevicePane() {
  Panel6 = new TPanel(this);
  Panel6->Name = L"Panel6";
  Panel6->BevelOuter = bvNone;
  Panel6->SetHeight(50);
  Panel6->SetAlign(alTop);
  Panel6->SetParent(Panel3);
  Panel6->OnResize = bind(this, &TMainForm::Panel6Resize);

  btnDown = NewButton(Panel6, L"btnDown", 2, 2);
  btnUp = NewButton(Panel6, L"btnUp", 25, 2);
  MMCDeleteButton = NewButton(Panel6, L"MMCDeleteButton", 52, 2);
  MMCRefreshButton = NewButton(Panel6, L"MMCRefreshButton", 75, 2);
  MMCRefreshButton->OnClick = bind(this, &TMainForm::MMCRefreshButtonClick);
  btnPrint = NewButton(Panel6, L"btnPrint", 98, 2);
  const struct {
    TSpeedButton* button;
    const wchar_t* glyph;
  } glyphs[] = {{btnDown, L"BTNDOWN"}, {btnUp, L"BTNUP"}, {MMCDeleteButton, L"BTNDELETE"},
                {MMCRefreshButton, L"BTNREFRESH"}, {btnPrint, L"BTNPRINT"}};
  for (const auto& g : glyphs) g.button->Glyph.LoadFromResourceName(GetModuleHandleW(nullptr), g.glyph);

  struct Folder {
    TSpeedButton** field;
    const wchar_t* name;
    const wchar_t* caption;
    int left, width;
  } folders[] = {
      {&btnFD0, L"btnFD0", L"A", 127, 23},      {&btnFD1, L"btnFD1", L"B", 150, 23},
      {&btnFD2, L"btnFD2", L"C", 173, 23},      {&btnFD3, L"btnFD3", L"D", 196, 23},
      {&btnFD4, L"btnFD4", L"MP3", 219, 34},    {&btnFD5, L"btnFD5", L"Data", 253, 34},
  };
  for (int i = 0; i < 6; ++i) {
    TSpeedButton* b = NewButton(Panel6, folders[i].name, folders[i].left, 2, folders[i].width);
    b->SetCaption(folders[i].caption);
    b->GroupIndex = 1;
    b->Tag = i;
    b->OnClick = bind(this, &TMainForm::btnFMC0Click);
    // The first three show once the program has started.
    if (i < 3) b->SetVisible(false);
    *folders[i].field = b;
  }
  btnFD4->SetHint(L"MP3, WMA");
  btnFD0->SetDown(true);

  // Card buttons of earlier players, kept hidden; they share the folder handler.
  struct Hidden {
    TSpeedButton** field;
    const wchar_t* name;
    int tag;
  } hidden[] = {{&btnFMC0, L"btnFMC0", 0}, {&btnFMC1, L"btnFMC1", 1}, {&btnFMC0U, L"btnFMC0U", 0},
                {&btnFMC1U, L"btnFMC1U", 1}, {&btnMoveUp, L"btnMoveUp", 0}, {&btnMoveDown, L"btnMoveDown", 0}};
  for (const auto& h : hidden) {
    TSpeedButton* b = NewButton(Panel6, h.name, 290, 2);
    b->Tag = h.tag;
    b->SetVisible(false);
    *h.field = b;
  }
  for (TSpeedButton* b : {btnFMC0, btnFMC1, btnFMC0U, btnFMC1U}) {
    b->GroupIndex = 3;
    b->OnClick = bind(this, &TMainForm::btnFMC0Click);
  }

  Bevel2 = new TBevel(this);
  Bevel2->Name = L"Bevel2";
  Bevel2->SetBounds(1, 26, 300, 22);
  Bevel2->SetParent(Panel6);
  Led = new TLedAuto(this);
  Led->Name = L"Led";
  Led->SetBounds(6, 29, 15, 15);
  Led->SetParent(Panel6);
  StaticText1 = new TStaticText(this);
  StaticText1->Name = L"StaticText1";
  StaticText1->SetBounds(26, 30, 118, 15);
  StaticText1->SetParent(Panel6);
  StaticText2 = new TStaticText(this);
  StaticText2->Name = L"StaticText2";
  StaticText2->SetBounds(148, 30, 240, 15);
  StaticText2->SetParent(Panel6);

  lvwBrin = new TListView(this);
  lvwBrin->Name = L"lvwBrin";
  lvwBrin->MultiSelect = true;
  lvwBrin->ReadOnly = true;
  lvwBrin->AddColumn(L"", 260);
  lvwBrin->AddColumn(L"", 90, taRightJustify);
  lvwBrin->SetAlign(alClient);
  lvwBrin->PopupMenu = lvwBrinPopupMenu;
  lvwBrin->OnEnter = bind(this, &TMainForm::lvwBrinEnter);
  lvwBrin->OnMouseUp = bind(this, &TMainForm::lvwBrinMouseUp);
  lvwBrin->OnKeyUp = bind(this, &TMainForm::lvwBrinKeyUp);
  lvwBrin->SetParent(Panel3);
  btnDown->OnClick = bind(this, &TMainForm::btnDownClick);
}

// The window's placement and six settings of the panes, kept in section
// "Main" beside the explorer's own keys.
void TMainForm::CreateStorage() {
  FormStorage1 = new TFormStorage(this);
  settings_.OnFailure = [this] { Warning(L"設定を保存できませんでした。\r" + SettingsPath); };
  FormStorage1->OnSaveError = [this] { settings_.Failed(); };
  // Below this the panes have no room for their buttons and lists.
  FormStorage1->MinWidth = 480;
  FormStorage1->MinHeight = 360;
  auto size = [](TControl* c, bool height, int low) {
    return std::make_pair([c, height] { return IntToStr(height ? c->Height() : c->Width()); },
                          [c, height, low](const std::wstring& v) {
                            const long long n = StrToIntDef(v, -1);
                            if (n < low || n > 4000) return;  // a damaged value changes nothing
                            if (height) c->SetHeight(static_cast<int>(n));
                            else c->SetWidth(static_cast<int>(n));
                          });
  };
  static const wchar_t* const kStyles[] = {L"vsIcon", L"vsSmallIcon", L"vsList", L"vsReport"};
  FormStorage1->AddStoredValue(
      L"ShellListView.ViewStyle", [this] { return std::wstring(kStyles[ShellListView->ViewStyle()]); },
      [this](const std::wstring& v) {
        for (int i = 0; i < 4; ++i)
          if (v == kStyles[i]) ShellListView->SetViewStyle(static_cast<TViewStyle>(i));
      });
  FormStorage1->AddStoredValue(
      L"cmbMask.Text", [this] { return cmbMask->Text(); }, [this](const std::wstring& v) { cmbMask->SetText(v); });
  // The folder is only taken here; FormShow shows it once it is checked.
  // The file is ANSI: a folder the code page cannot spell is kept by its
  // short path, and read back long.
  FormStorage1->AddStoredValue(
      L"ShellListView.Path",
      [this] {
        std::string ansi;
        return AnsiPath(ShellListView->Path(), ansi) ? AnsiToWide(ansi) : ShellListView->Path();
      },
      [this](const std::wstring& v) { storedPath_ = LongPathName(v); });
  for (auto [key, control, height] : {std::make_tuple(L"ShellTree.Width", static_cast<TControl*>(ShellTree), false),
                                      std::make_tuple(L"Panel2.Height", static_cast<TControl*>(Panel2), true),
                                      std::make_tuple(L"Panel5.Width", static_cast<TControl*>(Panel5), false)}) {
    auto [get, set] = size(control, height, 60);
    FormStorage1->AddStoredValue(key, get, set);
  }
}

// ---- create, show, close -----------------------------------------------------------------

void TMainForm::FormCreate(TObject*) {
  ExeDir = ExtractFilePath(Application->ExeName());
  SettingsPath = ExeDir + L"Dovrel.ini";
  FormStorage1->IniFileName = SettingsPath;
  FormStorage1->SetActive(true);

  if (!SelFiles) SelFiles = new TStringList;
  if (!PlaySelFiles) PlaySelFiles = new TStringList;
  SentFiles = new TStringList;

  // Files dropped on the device list are sent; the player panel's and the
  // transfer list's targets get their handlers with those panes.
  DropFileTarget1->Register(lvwBrin);
  DropFileTarget2->Register(MMPanel2);
  DropFileTarget3->Register(lbxTrans);
  ShellListDropTarget->Register(ShellListView);

  SetCaption(kTitle);
  for (TSpeedButton* b : {btnFD0, btnFD1, btnFD2}) b->SetVisible(true);
  Font.SetName(L"ＭＳ Ｐゴシック");
  Font.SetSize(9);

  for (TControl* c : std::initializer_list<TControl*>{lvwBrin, lbxTrans, stxMSelect}) dialogparts::UseListFont(c->Font);

  SetCaptions();
  // Labels captioned before their windows exist take their size now.
  for (TLabel* l : {Label9, Label8, Label10, lblTLFCount, stxUsedMem, lblEQ, lblRev}) l->SetAutoSize(true);
  StatusBar->Panels(0)->SetWidth(StatusBar->Panels(0)->Width() + 40);
  StaticText3->SetLeft(StaticText3->Left() - 6);
  stxMSelect->SetLeft(stxMSelect->Left() - 28);
  stxMFree->SetLeft(stxMFree->Left() - 28);
  lblTLFCount->SetLeft(lblTLFCount->Left() + 2);
  SaveDialog->Filter = L"再生ﾘｽﾄ (*.m3u)|*.m3u";
  SetUpPlayer();

  MP3Dir = ExeDir + L"MP3";
  CreateDirectoryW(MP3Dir.c_str(), nullptr);  // an existing folder is fine
  MP3Dir = IncludeTrailingBackslash(MP3Dir);
  CDDBDir = ExeDir + L"CDDB";
  CreateDirectoryW(CDDBDir.c_str(), nullptr);
  CDDBDir = IncludeTrailingBackslash(CDDBDir);

  ReverbIniPath = ExeDir + L"Reverb.ini";
  ReverbNames = TMMReverb::PresetNames(ReverbIniPath);
  BuildPresetPopups();

  // Device rows show the PC's icon for their extension.
  lvwBrin->SetImageLists(shell::SystemImages(true), shell::SystemImages(false));
}

void TMainForm::SetCaptions() {
  File1->SetCaption(L"ﾌｧｲﾙ(&F)");
  mnuFormatFlash->SetCaption(L"ﾌﾗｯｼｭﾒﾓﾘの初期化(&M)...");
  pumFormat->SetCaption(L"ﾌﾗｯｼｭﾒﾓﾘの初期化(&M)...");
  Exit1->SetCaption(L"終了(&X)");
  mnuWAVSC4SP->SetCaption(L"WAVﾌｧｲﾙをDVFﾌｧｲﾙに変換(SP Mode)(&S)");
  mnuWAVSC4HQ->SetCaption(L"WAVﾌｧｲﾙをDVFﾌｧｲﾙに変換(HQ Mode)(&H)");
  mnuWAVSC4SHQ->SetCaption(L"WAVﾌｧｲﾙをDVFﾌｧｲﾙに変換(SHQ Mode)(&Q)");
  mnuSC4WAV->SetCaption(L"DVFﾌｧｲﾙをWAVﾌｧｲﾙに変換(&D)");
  T1->SetCaption(L"転送(&S)");
  mnuDown->SetCaption(L"ﾌﾗｯｼｭﾒﾓﾘにﾀﾞｳﾝﾛｰﾄﾞ(&D)");
  mnuUp->SetCaption(L"ｺﾝﾋﾟｭｰﾀにｱｯﾌﾟﾛｰﾄﾞ(&U)");
  pumUp->SetCaption(L"ｺﾝﾋﾟｭｰﾀにｱｯﾌﾟﾛｰﾄﾞ(&U)");
  mnuOption->SetCaption(L"ｵﾌﾟｼｮﾝ(&O)");
  mnuEncoder->SetCaption(L"MP3ｴﾝｺｰﾄﾞｵﾌﾟｼｮﾝ(&E)...");
  T2->SetCaption(L"ﾂｰﾙ(&T)");
  mnuFind->SetCaption(L"ﾌｧｲﾙ/ﾌｫﾙﾀﾞの検索(&F)...");
  mnuID3Tag->SetCaption(L"MP3 ID3 Tag 編集(&I)...");
  Help1->SetCaption(L"ﾍﾙﾌﾟ(&H)");
  About1->SetCaption(L"Ravelinについて(&A)...");
  pumDelete->SetCaption(L"削除(&D)");

  ParentButton->SetHint(L"上へ");
  PropertiesButton->SetHint(L"ﾌﾟﾛﾊﾟﾃｨ");
  RefreshButton->SetHint(L"最新の情報に更新");
  DeleteButton->SetHint(L"削除");
  CutButton->SetHint(L"切り取り");
  CopyButton->SetHint(L"ｺﾋﾟｰ");
  PasteButton->SetHint(L"貼り付け");
  SpeedButton1->SetHint(L"大きいｱｲｺﾝ");
  SpeedButton2->SetHint(L"小さいｱｲｺﾝ");
  SpeedButton3->SetHint(L"一覧");
  SpeedButton4->SetHint(L"詳細");
  btnNew->SetHint(L"新しいフォルダ");
  StaticText3->SetCaption(L"ﾌｨﾙﾀｰ:");

  StaticText1->SetCaption(L"ﾌﾗｯｼｭﾒﾓﾘ");
  MMCRefreshButton->SetHint(L"最新の情報に更新");
  MMCDeleteButton->SetHint(L"削除");
  btnDown->SetHint(L"ﾌﾗｯｼｭﾒﾓﾘにﾀﾞｳﾝﾛｰﾄﾞ");
  btnUp->SetHint(L"ｺﾝﾋﾟｭｰﾀにｱｯﾌﾟﾛｰﾄﾞ");
  btnFMC0->SetHint(L"ﾌﾗｯｼｭﾒﾓﾘ 1");
  btnFMC1->SetHint(L"ﾌﾗｯｼｭﾒﾓﾘ 2");
  btnFMC0U->SetHint(L"内部のﾒﾓﾘ");
  btnFMC1U->SetHint(L"外部のﾒﾓﾘ (MMC)");
  btnFD0->SetHint(L"A");
  btnFD1->SetHint(L"B");
  btnFD2->SetHint(L"C");
  btnFD3->SetHint(L"D");
  btnFD5->SetHint(L"Data");
  lvwBrin->Columns(0)->SetCaption(L"名前");
  lvwBrin->Columns(1)->SetCaption(L"ｻｲｽﾞ");
  stxUsedMem->SetCaption(L"ﾒﾓﾘ使用");
  ProgressBar->SetHint(L"ﾌﾗｯｼｭﾒﾓﾘ使用: 0%");
  btnPrint->SetHint(L"印刷");
  btnMoveDown->SetHint(L"ﾌｧｲﾙを下に移動");
  btnMoveUp->SetHint(L"ﾌｧｲﾙを上に移動");

  Label9->SetCaption(L"必要なﾒﾓﾘ容量:");
  Label8->SetCaption(L"ﾒﾓﾘの空き容量:");
  Label10->SetCaption(L"ﾀﾞｳﾝﾛｰﾄﾞﾘｽﾄ:");
  lblTLFCount->SetCaption(L"0 ﾌｧｲﾙ");
  stxMSelect->SetCaption(L"0");
  stxMFree->SetCaption(L"0");

  SetTransferCaptions();

  lblEQ->SetHint(L"ｲｺﾗｲｻﾞﾓｰﾄﾞ");
  lblRev->SetHint(L"ｻｳﾝﾄﾞの効果");
}

void TMainForm::FormShow(TObject*) {
  // The LED and the state texts sit on the bevel, the memory use on the
  // status bar.
  for (TControl* c : std::initializer_list<TControl*>{Led, StaticText1, StaticText2, stxUsedMem, ProgressBar})
    c->BringToFront();
  IniMain ini(SettingsPath);
  const dovrel::Settings s = dovrel::LoadSettings(ini, lvwBrin->Font.Name(), lvwBrin->Font.Height(),
                                                  static_cast<int>(ReverbNames.size()));
  ApplySettings(s);
  Sound.ApplyAtStart();
  // A network path, or a folder that has gone since the last run, gives way
  // to the first drive.
  if (storedPath_.empty() || storedPath_[0] == L'\\' || !FolderExists(storedPath_)) storedPath_ = L"C:\\";
  ShellListView->SetPath(storedPath_);
  ShellListView->SetFocus();
  LastMaskIndex = cmbMask->ItemIndex();
  LastMask = cmbMask->Text();
  ShellListView->SetFilter(LastMask);
  // The combo is narrow; its drop-down shows every mask whole.
  cmbMask->SetDropDownWidth(cmbMask->LongestItemWidth());
  TSpeedButton* views[] = {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4};
  views[ShellListView->ViewStyle()]->SetDown(true);
  SaveDialog->InitialDir = ShellListView->Path();
  SaveDialog->FileName = L"Default.m3u";
  FitPanes();
  FormResize(this);
  TimerFirst->SetEnabled(true);
  PlayCommandLineFile();
}

void TMainForm::ApplySettings(const dovrel::Settings& s) {
  kept_ = s;
  Sound.SetStored(s.eqMode, s.revMode, s.spMode, s.mtMode);
  CDDB->Server = WideToAnsi(s.cddbServer);
  CDDB->Port = s.cddbPort;

  TSpeedButton* folders[] = {btnFD0, btnFD1, btnFD2, btnFD3, btnFD4, btnFD5};
  folders[s.cardNum]->SetDown(true);

  FontDialog->Font.SetName(s.fontName);
  FontDialog->Font.SetHeight(s.fontHeight);
  FontDialog->Font.SetStyle((s.fontBold ? fsBold : 0) | (s.fontItalic ? fsItalic : 0));
  DeviceLayer().SetFont(s.fontName, FontDialog->Font.Size(), s.fontItalic, s.fontBold);

  for (int i = 0; i < dovrel::kShellColumns; ++i)
    if (dovrel::UsableColumnWidth(s.colWidth[i])) ShellListView->Columns(i)->SetWidth(s.colWidth[i]);
  for (int i = 0; i < dovrel::kDeviceColumns; ++i)
    if (dovrel::UsableColumnWidth(s.colWidthM[i])) lvwBrin->Columns(i)->SetWidth(s.colWidthM[i]);
}

dovrel::Settings TMainForm::CollectSettings() {
  dovrel::Settings s = kept_;
  s.eqMode = EQMode;
  s.spMode = SPMode;
  s.mtMode = MTMode;
  s.revMode = RevMode;
  s.fontName = FontDialog->Font.Name();
  s.fontHeight = FontDialog->Font.Height();
  s.fontBold = (FontDialog->Font.Style() & fsBold) != 0;
  s.fontItalic = (FontDialog->Font.Style() & fsItalic) != 0;
  s.cardNum = CardNumber();
  for (int i = 0; i < dovrel::kShellColumns; ++i) s.colWidth[i] = ShellListView->Columns(i)->Width();
  for (int i = 0; i < dovrel::kDeviceColumns; ++i) s.colWidthM[i] = lvwBrin->Columns(i)->Width();
  return s;
}

void TMainForm::FormCloseQuery(TObject*, bool& CanClose) {
  CanClose = true;  // never refused
  Timer->SetEnabled(false);
  TimerFirst->SetEnabled(false);
  ShutDownTransAdds();
  // A settings file that cannot be written (read-only, a full disk) costs
  // the settings, never the close.
  settings_.Write([this] {
    IniMain ini(SettingsPath);
    dovrel::SaveSettings(ini, CollectSettings());
  });
  pane_->Shutdown();
  ShutDownPlayer();
}

void TMainForm::FormDestroy(TObject*) {
  Timer->SetEnabled(false);
  TimerFirst->SetEnabled(false);
  ShellListDropTarget->Unregister();
  DropFileTarget3->Unregister();
  DropFileTarget2->Unregister();
  DropFileTarget1->Unregister();
}

// Sizes stored on a larger screen would push panes out of this window: each
// is fitted so that every pane shows with at least its least size.
void TMainForm::FitPanes() {
  using namespace dovrel;
  const int rows = ClientHeight() - Panel1->Height() - Splitter2->Height();
  Panel2->SetHeight(FitPaneSize(Panel2->Height(), rows, kBottomLeastHeight, kMiddleLeastHeight));
  ShellTree->SetWidth(FitPaneSize(ShellTree->Width(), ClientWidth() - Splitter1->Width(), kTreeLeastWidth,
                                  kFileListLeastWidth));
  Panel5->SetWidth(FitPaneSize(Panel5->Width(), Panel2->Width() - Splitter3->Width(), kTransferLeastWidth,
                               kDeviceLeastWidth));
}

// ---- frame handlers ----------------------------------------------------------------------

void TMainForm::FormResize(TObject*) {
  const int w = Panel2->Width();
  const int barTop = StatusBar->Height();
  ProgressBar->SetBounds(w - 80, barTop - 15, ProgressBar->Width(), ProgressBar->Height());
  stxUsedMem->SetBounds(w - 127, barTop - 14, stxUsedMem->Width(), stxUsedMem->Height());
  StatusBar->Panels(1)->SetWidth(w - 292);
  int mask = Panel1->Width() - 557;
  mask = mask < 30 ? 30 : mask > 150 ? 150 : mask;
  cmbMask->SetWidth(mask);
}

void TMainForm::Splitter1CanResize(TObject*, int& NewSize, bool& Accept) {
  if (NewSize < 60) Accept = false;
}

void TMainForm::Splitter2CanResize(TObject*, int& NewSize, bool& Accept) {
  if (NewSize < 60) Accept = false;
}

void TMainForm::Splitter2Moved(TObject* Sender) { FormResize(Sender); }

void TMainForm::Panel6Resize(TObject*) { Bevel2->SetWidth(Panel6->Width() - 3); }

void TMainForm::Exit1Click(TObject*) { Close(); }

void TMainForm::About1Click(TObject*) { AboutBox->ShowModal(); }

void TMainForm::ConnectDialogs() { FormatDlg->Host = this; }

void TMainForm::ForceFGWindow() { dialogparts::BringProgramToFront(); }
