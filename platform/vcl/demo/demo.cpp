// A small program built on the class-library layer: a main window with a
// menu, panels, speed buttons, a device-style list, a transfer list, a
// gauge and a status bar, and a modal transfer dialog fed by a worker thread
// through a message method. Run it to see the layer at work.
//
//   vcl_demo [title]   the application title (default "VCL Demo")
#include <windows.h>
#include <shellapi.h>

#include <thread>

#include "vcl/vcl.h"

namespace {

constexpr UINT WM_TRANSFER_PROGRESS = 9964;

// The transfer dialog: a worker thread reports through message 9964.
class TDemoProgDlg : public TForm {
 public:
  TLabel* StaticText1;
  TGauge* Gauge;
  TButton* CancelBtn;
  TTimer* TimerDelay;
  bool cancelled = false;

  explicit TDemoProgDlg(TComponent* owner) : TForm(owner, L"TDemoProgDlg") {
    SetBorderStyle(bsDialog);
    SetBorderIcons(0);
    SetClientSize(320, 110);
    Position = poScreenCenter;
    SetCaption(L"転送");
    StaticText1 = new TLabel(this);
    StaticText1->SetParent(this);
    StaticText1->SetBounds(12, 10, 296, 16);
    StaticText1->SetCaption(L"USBケーブルを外さないでください。");
    Gauge = new TGauge(this);
    Gauge->SetParent(this);
    Gauge->SetBounds(12, 36, 296, 20);
    Gauge->ForeColor = clNavy;
    CancelBtn = new TButton(this);
    CancelBtn->SetParent(this);
    CancelBtn->SetBounds(122, 72, 75, 25);
    CancelBtn->SetCaption(L"ｷｬﾝｾﾙ");
    CancelBtn->SetCancel(true);
    CancelBtn->OnClick = bind(this, &TDemoProgDlg::CancelBtnClick);
    TimerDelay = new TTimer(this);
    TimerDelay->SetEnabled(false);
    TimerDelay->SetInterval(100);
    TimerDelay->OnTimer = bind(this, &TDemoProgDlg::TimerDelayTimer);
    OnShow = bind(this, &TDemoProgDlg::FormShow);
    Messages(this, {{WM_TRANSFER_PROGRESS, &TDemoProgDlg::WMTransferProgress}});
  }

  void FormShow(TObject*) {
    cancelled = false;
    Gauge->SetProgress(0);
    TimerDelay->SetEnabled(true);
  }

  void TimerDelayTimer(TObject*) {
    TimerDelay->SetEnabled(false);
    HWND wnd = Handle();
    bool* stop = &cancelled;
    std::thread([wnd, stop] {
      PostMessageW(wnd, WM_TRANSFER_PROGRESS, 0, 0);
      for (int p = 0; p <= 100 && !*stop; p += 5) {
        PostMessageW(wnd, WM_TRANSFER_PROGRESS, 1, p);
        Sleep(40);
      }
      PostMessageW(wnd, WM_TRANSFER_PROGRESS, *stop ? 3 : 2, 0);
    }).detach();
  }

  void CancelBtnClick(TObject*) { cancelled = true; }

  void WMTransferProgress(TMessage& Msg) {
    if (Msg.WParam == 1) Gauge->SetProgress(static_cast<int>(Msg.LParam));
    if (Msg.WParam == 2) SetModalResult(mrOk);
    if (Msg.WParam == 3) SetModalResult(mrCancel);
  }
};

TDemoProgDlg* ProgDlg = nullptr;

class TDemoForm : public TForm {
 public:
  TMainMenu* MainMenu1;
  TMenuItem *File1, *mnuDown, *Exit1, *Help1, *About1;
  TPanel* Panel1;
  TSpeedButton* btnFD[6];
  TLabel* StaticText1;
  TLabel* lblState;
  TSplitter* Splitter1;
  TListBox* lbxTrans;
  TListView* lvwBrin;
  TPanel* Panel2;
  TButton* btnDown;
  TProgressBar* ProgressBar;
  TStatusBar* StatusBar;
  TPopupMenu* lvwBrinPopupMenu;
  TMenuItem* pumDelete;

  explicit TDemoForm(TComponent* owner) : TForm(owner, L"TDemoForm") {
    SetClientSize(630, 420);
    Position = poScreenCenter;

    MainMenu1 = new TMainMenu(this);
    File1 = NewItem(MainMenu1->Items(), L"ﾌｧｲﾙ(&F)");
    mnuDown = NewItem(File1, L"ﾌﾗｯｼｭﾒﾓﾘにﾀﾞｳﾝﾛｰﾄﾞ(&D)");
    mnuDown->SetShortCut(ShortCut(VK_F11, 0));
    mnuDown->OnClick = bind(this, &TDemoForm::btnDownClick);
    NewItem(File1, L"-");
    Exit1 = NewItem(File1, L"終了(&X)");
    Exit1->OnClick = bind(this, &TDemoForm::Exit1Click);
    Help1 = NewItem(MainMenu1->Items(), L"ﾍﾙﾌﾟ(&H)");
    About1 = NewItem(Help1, L"Ravelinについて(&A)...");
    About1->OnClick = bind(this, &TDemoForm::About1Click);
    SetMenu(MainMenu1);

    Panel1 = new TPanel(this);
    Panel1->SetParent(this);
    Panel1->SetHeight(36);
    Panel1->SetAlign(alTop);
    static const wchar_t* const folders[6] = {L"A", L"B", L"C", L"D", L"MP3", L"Data"};
    for (int i = 0; i < 6; ++i) {
      btnFD[i] = new TSpeedButton(this);
      btnFD[i]->SetParent(Panel1);
      btnFD[i]->SetBounds(8 + i * 44, 6, 42, 24);
      btnFD[i]->SetCaption(folders[i]);
      btnFD[i]->GroupIndex = 1;
      btnFD[i]->Tag = i;
      btnFD[i]->OnClick = bind(this, &TDemoForm::btnFDClick);
    }
    btnFD[0]->SetDown(true);
    StaticText1 = new TLabel(this);
    StaticText1->SetParent(Panel1);
    StaticText1->SetBounds(290, 10, 120, 16);
    StaticText1->SetCaption(L"ﾌﾗｯｼｭﾒﾓﾘ");
    lblState = new TLabel(this);
    lblState->SetParent(Panel1);
    lblState->SetBounds(400, 10, 200, 16);
    lblState->SetCaption(L"ﾌﾟﾚｰﾔｰが接続されていません");
    lblState->Font.SetColor(clMaroon);

    StatusBar = new TStatusBar(this);
    StatusBar->SetParent(this);
    StatusBar->AddPanel(158)->SetText(L"0 ﾌｧｲﾙ");
    StatusBar->AddPanel(320)->SetText(L"ﾒﾓﾘの空き容量: 1,024KB");
    StatusBar->AddPanel(50);

    Panel2 = new TPanel(this);
    Panel2->SetParent(this);
    Panel2->SetHeight(40);
    Panel2->SetAlign(alBottom);
    Panel2->BevelOuter = bvNone;
    btnDown = new TButton(this);
    btnDown->SetParent(Panel2);
    btnDown->SetBounds(8, 8, 180, 25);
    btnDown->SetCaption(L"ﾀﾞｳﾝﾛｰﾄﾞ");
    btnDown->SetHint(L"ﾌﾗｯｼｭﾒﾓﾘにﾀﾞｳﾝﾛｰﾄﾞ");
    btnDown->OnClick = bind(this, &TDemoForm::btnDownClick);
    ProgressBar = new TProgressBar(this);
    ProgressBar->SetParent(Panel2);
    ProgressBar->SetBounds(200, 12, 200, 16);
    ProgressBar->SetPosition(37);

    lbxTrans = new TListBox(this);
    lbxTrans->SetParent(this);
    lbxTrans->SetWidth(200);
    lbxTrans->SetAlign(alLeft);
    for (const wchar_t* s : {L"C:\\音楽\\表示.mp3", L"C:\\録音\\음성편지.dvf", L"C:\\Data\\ﾒﾓ.txt"}) lbxTrans->Items.Add(s);
    Splitter1 = new TSplitter(this);
    Splitter1->SetParent(this);
    Splitter1->SetAlign(alLeft);
    Splitter1->MinSize = 60;

    lvwPopup();
    lvwBrin = new TListView(this);
    lvwBrin->SetParent(this);
    lvwBrin->MultiSelect = true;
    lvwBrin->SetAlign(alClient);
    lvwBrin->PopupMenu = lvwBrinPopupMenu;
    lvwBrin->AddColumn(L"名前", 260);
    lvwBrin->AddColumn(L"ｻｲｽﾞ", 90, taRightJustify);
    static const struct {
      const wchar_t* name;
      long long kb;
    } files[] = {{L"表示テスト.mp3", 4096}, {L"ソフト.wma", 1024}, {L"DVR0001.dvf", 12}, {L"メモ.txt", 1}};
    for (const auto& f : files) {
      TListItem* it = lvwBrin->AddItem();
      it->SetCaption(f.name);
      it->SubItems.Add(Trim(Format(L"%16.0n", {static_cast<double>(f.kb)})) + L"KB");
    }

    OnCreate = bind(this, &TDemoForm::FormCreate);
    OnCloseQuery = bind(this, &TDemoForm::FormCloseQuery);
  }

  TMenuItem* NewItem(TMenuItem* parent, const std::wstring& caption) {
    auto* item = new TMenuItem(this);
    item->SetCaption(caption);
    parent->Add(item);
    return item;
  }

  void lvwPopup() {
    lvwBrinPopupMenu = new TPopupMenu(this);
    pumDelete = NewItem(lvwBrinPopupMenu->Items(), L"削除(&D)");
  }

  void FormCreate(TObject*) {
    SetCaption(Application->Title());
    Font.SetName(L"ＭＳ Ｐゴシック");
    Font.SetSize(9);
  }

  void FormCloseQuery(TObject*, bool& CanClose) { CanClose = true; }

  void btnFDClick(TObject* Sender) {
    auto* b = static_cast<TSpeedButton*>(Sender);
    StatusBar->Panels(0)->SetText(L"ﾌｫﾙﾀﾞ " + b->Caption());
  }

  void btnDownClick(TObject*) {
    TModalResult r = ProgDlg->ShowModal();
    StatusBar->Panels(1)->SetText(r == mrOk ? L"転送しました" : L"ｷｬﾝｾﾙ");
  }

  void About1Click(TObject*) {
    Application->MessageBox(L"Ravelin for Windows\r\nVersion 2.00", L"Ravelinについて", MB_OK | MB_ICONINFORMATION);
  }

  void Exit1Click(TObject*) { Close(); }
};

TDemoForm* DemoForm = nullptr;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  Application->SetTitle(argc > 1 ? argv[1] : L"VCL Demo");
  LocalFree(argv);
  Application->Initialize();
  Application->CreateForm(DemoForm);
  Application->CreateForm(ProgDlg);
  Application->Run();
  return 0;
}
