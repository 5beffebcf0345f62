// Forms, controls, messages, modal runs, menus, timers and the error box,
// driven through real windows under wine.
#include <gtest/gtest.h>

#include <thread>

#include <ws2tcpip.h>

#include "pump.h"
#include "real_boxes.h"
#include "vcl/vcl.h"

namespace {

constexpr UINT WM_TEST_PROGRESS = 9964;

class TTestForm : public TForm {
 public:
  TPanel* Panel1;
  TLabel* Label1;
  TButton* btnOK;
  TButton* btnCancel;
  TButton* btnFail;
  TEdit* Edit1;
  TListView* lvwFiles;
  TStatusBar* StatusBar;
  TSpeedButton* SpeedButton1;
  TSpeedButton* SpeedButton2;
  TMainMenu* MainMenu1;
  TMenuItem* File1;
  TMenuItem* Exit1;

  std::vector<std::pair<WPARAM, LPARAM>> progress;
  int clicks = 0;
  int createCount = 0;
  bool allowClose = true;
  std::vector<std::wstring> events;

  explicit TTestForm(TComponent* owner) : TForm(owner, L"TTestForm") {
    SetCaption(L"テスト");
    SetClientSize(400, 300);
    Position = poScreenCenter;
    MainMenu1 = new TMainMenu(this);
    File1 = new TMenuItem(this);
    File1->SetCaption(L"ﾌｧｲﾙ(&F)");
    MainMenu1->Items()->Add(File1);
    Exit1 = new TMenuItem(this);
    Exit1->SetCaption(L"終了(&X)");
    Exit1->SetShortCut(ShortCut(VK_F11, 0));
    Exit1->OnClick = bind(this, &TTestForm::Exit1Click);
    File1->Add(Exit1);
    SetMenu(MainMenu1);

    Panel1 = new TPanel(this);
    Panel1->SetParent(this);
    Panel1->SetHeight(40);
    Panel1->SetAlign(alTop);
    Label1 = new TLabel(this);
    Label1->SetParent(Panel1);
    Label1->SetBounds(8, 8, 100, 16);
    Label1->SetCaption(L"ﾌﾗｯｼｭﾒﾓﾘ");
    SpeedButton1 = new TSpeedButton(this);
    SpeedButton1->SetParent(Panel1);
    SpeedButton1->SetBounds(200, 8, 23, 22);
    SpeedButton1->GroupIndex = 1;
    SpeedButton2 = new TSpeedButton(this);
    SpeedButton2->SetParent(Panel1);
    SpeedButton2->SetBounds(224, 8, 23, 22);
    SpeedButton2->GroupIndex = 1;

    StatusBar = new TStatusBar(this);
    StatusBar->SetParent(this);
    StatusBar->AddPanel(118);
    StatusBar->AddPanel(320);

    lvwFiles = new TListView(this);
    lvwFiles->SetParent(this);
    lvwFiles->MultiSelect = true;
    lvwFiles->SetAlign(alClient);
    lvwFiles->AddColumn(L"名前", 260);
    lvwFiles->AddColumn(L"ｻｲｽﾞ", 90, taRightJustify);

    Edit1 = new TEdit(this);
    Edit1->SetParent(Panel1);
    Edit1->SetBounds(120, 8, 70, 21);

    btnOK = new TButton(this);
    btnOK->SetParent(Panel1);
    btnOK->SetBounds(260, 8, 40, 25);
    btnOK->SetCaption(L"OK");
    btnOK->ModalResult = mrOk;
    btnOK->SetDefault(true);
    btnOK->OnClick = bind(this, &TTestForm::btnOKClick);
    btnCancel = new TButton(this);
    btnCancel->SetCancel(true);  // before it has a parent: registered when its window is made
    btnCancel->SetParent(Panel1);
    btnCancel->SetBounds(304, 8, 40, 25);
    btnCancel->SetCaption(L"ｷｬﾝｾﾙ");
    btnCancel->ModalResult = mrCancel;
    btnFail = new TButton(this);
    btnFail->SetParent(Panel1);
    btnFail->SetBounds(348, 8, 40, 25);
    btnFail->OnClick = bind(this, &TTestForm::btnFailClick);

    OnCreate = bind(this, &TTestForm::FormCreate);
    OnShow = [this](TObject*) { events.push_back(L"show"); };
    OnCloseQuery = [this](TObject*, bool& canClose) {
      events.push_back(L"closequery");
      canClose = allowClose;
    };
    OnClose = [this](TObject*, TCloseAction&) { events.push_back(L"close"); };
    OnDestroy = [this](TObject*) { events.push_back(L"destroy"); };
    Messages(this, {{WM_TEST_PROGRESS, &TTestForm::WMTransferProgress}});
  }

  void FormCreate(TObject*) { ++createCount; }
  void btnOKClick(TObject*) { ++clicks; }
  void btnFailClick(TObject*) { throw EInOutError(L"ﾌｧｲﾙ変換ｴﾗｰ"); }
  void Exit1Click(TObject*) { events.push_back(L"exit"); }
  void WMTransferProgress(TMessage& Msg) {
    progress.push_back({Msg.WParam, Msg.LParam});
    Msg.Result = 7;
  }
};

class VclForms : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Initialize();
    responder_.DefaultAnswer = IDOK;
    scope_ = std::make_unique<TResponderScope>(&responder_);
    form_ = NewForm<TTestForm>(Application);
  }
  void TearDown() override {
    Free(form_);
    scope_.reset();
  }
  TRecordingResponder responder_;
  std::unique_ptr<TResponderScope> scope_;
  TTestForm* form_ = nullptr;
};

TEST_F(VclForms, WindowClassIsTheFormsClassNameAndCreateFiresOnce) {
  EXPECT_EQ(form_->createCount, 1);
  wchar_t cls[64];
  GetClassNameW(form_->Handle(), cls, 64);
  EXPECT_STREQ(cls, L"TTestForm");
  EXPECT_EQ(GetWindow(form_->Handle(), GW_OWNER), Application->Handle());
  wchar_t caption[64];
  GetWindowTextW(form_->Handle(), caption, 64);
  EXPECT_STREQ(caption, L"テスト");
  // The client size asked for, although the menu bar came after it.
  RECT r;
  GetClientRect(form_->Handle(), &r);
  EXPECT_EQ(r.right, 400);
  EXPECT_EQ(r.bottom, 300);
}

TEST_F(VclForms, PostedMessagesFromAThreadReachTheMessageMethod) {
  form_->Show();
  HWND wnd = form_->Handle();
  std::thread worker([wnd] {
    PostMessageW(wnd, WM_TEST_PROGRESS, 0, 0);
    PostMessageW(wnd, WM_TEST_PROGRESS, 1, 42);
    PostMessageW(wnd, WM_TEST_PROGRESS, 2, 0);
  });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return form_->progress.size() == 3; }));
  EXPECT_EQ(form_->progress[1], std::make_pair(WPARAM(1), LPARAM(42)));
  // The method's result goes back to a sender.
  EXPECT_EQ(SendMessageW(wnd, WM_TEST_PROGRESS, 3, 0), 7);
}

TEST_F(VclForms, ClicksReachOnClickAndTheMenu) {
  form_->Show();
  SendMessageW(form_->btnOK->Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(form_->clicks, 1);
  // A menu command by its number, as Windows sends it.
  SendMessageW(form_->Handle(), WM_COMMAND, MAKEWPARAM(0, 0), 0);  // unknown: ignored
  form_->Exit1->Click();
  EXPECT_EQ(form_->events.back(), L"exit");
  // The short-cut key through the message loop.
  form_->events.clear();
  PostMessageW(form_->lvwFiles->Handle(), WM_KEYDOWN, VK_F11, 0);
  ASSERT_TRUE(PumpUntil([&] { return !form_->events.empty(); }));
  EXPECT_EQ(form_->events.back(), L"exit");
}

TEST_F(VclForms, SpeedButtonsOfAGroupExcludeEachOther) {
  form_->Show();
  int clicks = 0;
  form_->SpeedButton2->OnClick = [&](TObject*) { ++clicks; };
  HWND b2 = form_->SpeedButton2->Handle();
  SendMessageW(b2, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(b2, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(form_->SpeedButton2->Down());
  form_->SpeedButton1->SetDown(true);
  EXPECT_FALSE(form_->SpeedButton2->Down());
  // Released outside the button: no click.
  SendMessageW(b2, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(b2, WM_LBUTTONUP, 0, MAKELPARAM(500, 5));
  EXPECT_EQ(clicks, 1);
}

TEST_F(VclForms, ShowModalReturnsTheButtonsModalResult) {
  struct Case {
    TButton* TTestForm::*button;
    TModalResult expected;
  };
  for (Case c : {Case{&TTestForm::btnOK, mrOk}, Case{&TTestForm::btnCancel, mrCancel}}) {
    form_->events.clear();
    PostMessageW((form_->*c.button)->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(form_->ShowModal(), c.expected);
    EXPECT_FALSE(IsWindowVisible(form_->Handle()));
    EXPECT_EQ(form_->events, (std::vector<std::wstring>{L"show", L"closequery", L"close"}));
  }
  // Esc reaches the cancel button through the message loop.
  PostMessageW(form_->Edit1->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(form_->ShowModal(), mrCancel);
}

TEST_F(VclForms, ShowModalDisablesTheOtherFormsAndHonoursCloseQuery) {
  TTestForm* other = NewForm<TTestForm>(Application);
  other->Show();
  bool disabledWhileModal = false;
  form_->allowClose = false;
  TTimer* t = new TTimer(form_);
  t->SetInterval(20);
  int ticks = 0;
  t->OnTimer = [&](TObject*) {
    ++ticks;
    disabledWhileModal = !IsWindowEnabled(other->Handle());
    if (ticks == 1) form_->SetModalResult(mrOk);  // refused by OnCloseQuery
    if (ticks == 3) {
      form_->allowClose = true;
      form_->SetModalResult(mrAbort);
    }
  };
  EXPECT_EQ(form_->ShowModal(), mrAbort);
  EXPECT_GE(ticks, 3);
  EXPECT_TRUE(disabledWhileModal);
  EXPECT_TRUE(IsWindowEnabled(other->Handle()));
  Free(t);
  Free(other);
}

TEST_F(VclForms, AfterAModalDialogTheFocusGoesBackWhereItWas) {
  TTestForm* other = NewForm<TTestForm>(Application);
  other->Show();
  other->btnFail->SetFocus();  // not the form's first control
  ASSERT_EQ(GetFocus(), other->btnFail->Handle());
  PostMessageW(form_->btnCancel->Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(form_->ShowModal(), mrCancel);
  EXPECT_EQ(GetFocus(), other->btnFail->Handle());
  Free(other);
}

TEST_F(VclForms, AnExceptionInAHandlerBecomesAnErrorBoxAndTheProgramGoesOn) {
  Application->SetTitle(L"Ravelin");
  form_->Show();
  SendMessageW(form_->btnFail->Handle(), BM_CLICK, 0, 0);
  ASSERT_EQ(responder_.Boxes.size(), 1u);
  EXPECT_EQ(responder_.Boxes[0].Caption, L"Ravelin");
  EXPECT_EQ(responder_.Boxes[0].Text, L"ﾌｧｲﾙ変換ｴﾗｰ.");
  EXPECT_EQ(responder_.Boxes[0].Flags & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
  // A timer's handler and a message method too; the window keeps working.
  TTimer* t = new TTimer(form_);
  t->SetInterval(10);
  t->OnTimer = [t](TObject*) {
    t->SetEnabled(false);
    throw std::runtime_error("timer failed");
  };
  ASSERT_TRUE(PumpUntil([&] { return responder_.Boxes.size() == 2; }));
  EXPECT_EQ(responder_.Boxes[1].Text, L"timer failed.");
  form_->Messages(form_, {{WM_USER + 5, &TTestForm::WMTransferProgress}});
  form_->OnResize = [](TObject*) { Abort(); };  // EAbort: silent
  form_->SetWidth(form_->Width() + 10);
  EXPECT_EQ(responder_.Boxes.size(), 2u);
  SendMessageW(form_->btnOK->Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(form_->clicks, 1);
  Free(t);
}

TEST(VclScreen, TheTitleBarSymbolFontIsInstalled) {
  // Windows (and wine) draw the caption buttons with Marlett; without it
  // they come out as the letters "0 1 r" in every screenshot.
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  wcscpy(lf.lfFaceName, L"Marlett");
  bool found = false;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(
      dc, &lf, [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM p) -> int {
        *reinterpret_cast<bool*>(p) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  EXPECT_TRUE(found) << "no Marlett in this wine prefix";
}

TEST_F(VclForms, WithoutARecorderBoxesAreRealWindows) {
  // The program's own responder: the boxes Windows shows, found and answered
  // from another thread as a user would.
  TResponderScope real(nullptr);
  Application->SetTitle(L"Quillon");
  const DWORD pid = GetCurrentProcessId();
  const struct {
    UINT flags;
    int press;
    const wchar_t* text;
  } cases[] = {
      {MB_YESNOCANCEL | MB_ICONQUESTION, IDNO, L"변경된 파일을 저장하시겠습니까?"},
      {MB_OK | MB_ICONWARNING, IDOK, L"DVRが見つかりません。\r(USBｹｰﾌﾞﾙ)"},
      {MB_YESNO, IDYES, L"Yes?"},
  };
  for (const auto& c : cases) {
    std::wstring seen;
    std::thread user([&] {
      HWND box = real_boxes::WaitForBox(L"Real box", pid, 10000);
      if (!box) return;
      seen = real_boxes::BoxText(box);
      real_boxes::PressButton(box, c.press);
    });
    const int answer = Application->MessageBox(c.text, L"Real box", c.flags);
    user.join();
    EXPECT_EQ(answer, c.press) << c.press;
    EXPECT_EQ(seen, c.text);
  }
  // The class library's message dialog and the error box go the same way.
  std::wstring seen;
  std::thread user([&] {
    HWND box = real_boxes::WaitForBox(L"Quillon", pid, 10000);
    if (!box) return;
    seen = real_boxes::BoxText(box);
    real_boxes::PressButton(box, IDOK);
  });
  Application->ShowException(L"Timer failed");
  user.join();
  EXPECT_EQ(seen, L"Timer failed.");
  EXPECT_TRUE(responder_.Boxes.empty());
}

// A close from outside (the close box, the taskbar, End task) while a
// command waits for the answer of its box or modal dialog is not acted on:
// the box comes forward, and the form closes only when asked again after
// the command.
TEST_F(VclForms, ACloseWhileACommandsBoxOrDialogIsUpWaitsForIt) {
  TResponderScope real(nullptr);
  const DWORD pid = GetCurrentProcessId();
  TTestForm* other = NewForm<TTestForm>(Application);  // another window the user works in
  other->SetCaption(L"other");
  other->Show();
  form_->Show();
  const HWND wnd = form_->Handle(), otherWnd = other->Handle();

  // A box of the form's own, behind the other window when the close comes.
  bool forward = false;
  std::thread user([&] {
    HWND box = real_boxes::WaitForBox(L"Real box", pid, 10000);
    if (!box) return;
    SetForegroundWindow(otherWnd);
    if (real_boxes::WaitFor([&] { return GetForegroundWindow() == otherWnd; }, 5000)) {
      PostMessageW(wnd, WM_CLOSE, 0, 0);
      forward = real_boxes::WaitFor([&] { return GetForegroundWindow() == box; }, 5000);
    }
    real_boxes::PressButton(box, IDNO);
  });
  form_->events.clear();
  EXPECT_EQ(ShowMessageBox(wnd, L"변경된 파일을 저장하시겠습니까?", L"Real box", MB_YESNOCANCEL), IDNO);
  user.join();
  EXPECT_TRUE(forward) << "the box did not come forward";
  Application->ProcessMessages();
  EXPECT_TRUE(form_->events.empty()) << testing::PrintToString(form_->events);
  EXPECT_TRUE(IsWindowVisible(wnd));

  // A modal dialog keeps the form disabled: the same. The close is posted
  // before the click that ends the dialog, and so is handled first.
  TTestForm* dlg = NewForm<TTestForm>(Application);
  dlg->SetCaption(L"modal");
  const HWND dlgWnd = dlg->Handle(), cancel = dlg->btnCancel->Handle();
  // The dialog is ended either way, so that a form left enabled fails
  // here instead of hanging in the dialog's loop.
  bool disabled = false;
  std::thread user2([&] {
    disabled = real_boxes::WaitFor([&] { return IsWindowVisible(dlgWnd) && !IsWindowEnabled(wnd); }, 10000);
    if (disabled) PostMessageW(wnd, WM_CLOSE, 0, 0);
    PostMessageW(cancel, BM_CLICK, 0, 0);
  });
  EXPECT_EQ(dlg->ShowModal(), mrCancel);
  user2.join();
  EXPECT_TRUE(disabled) << "the form was not disabled under the dialog";
  Application->ProcessMessages();
  EXPECT_TRUE(form_->events.empty()) << testing::PrintToString(form_->events);
  EXPECT_TRUE(IsWindowVisible(wnd));

  // Once the command is over, a close closes.
  PostMessageW(wnd, WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(wnd); }));
  EXPECT_EQ(form_->events, (std::vector<std::wstring>{L"closequery", L"close"}));
  Free(dlg);
  Free(other);
}

TEST_F(VclForms, TheSeamRecordsBoxesAndAnswers) {
  Application->SetTitle(L"Quillon");
  responder_.Answers = {IDNO};
  EXPECT_EQ(Application->MessageBox(L"변경된 파일을 저장하시겠습니까?", L"확인", MB_YESNOCANCEL | MB_ICONQUESTION),
            IDNO);
  EXPECT_EQ(MessageDlg(L"Unable to save Playlist!", mtError, mbOK), IDOK);
  Application->MessageBox(L"메일");
  ASSERT_EQ(responder_.Boxes.size(), 3u);
  EXPECT_EQ(responder_.Boxes[0].Caption, L"확인");
  EXPECT_EQ(responder_.Boxes[0].Text, L"변경된 파일을 저장하시겠습니까?");
  EXPECT_EQ(responder_.Boxes[1].Caption, L"Error");
  EXPECT_EQ(responder_.Boxes[2].Caption, L"Quillon");
  // Common dialogs are answered by the responder as well.
  TOpenDialog* dlg = new TOpenDialog(form_);
  EXPECT_FALSE(dlg->Execute());
  responder_.OnDialog = [](TCommonDialog& d) {
    static_cast<TOpenDialog&>(d).FileName = L"C:\\音声.dvf";
    return true;
  };
  EXPECT_TRUE(dlg->Execute());
  EXPECT_EQ(dlg->FileName, L"C:\\音声.dvf");
}

TEST_F(VclForms, CloseQueryCanRefuseAndStayOnTopKeepsTheWindow) {
  form_->Show();
  form_->allowClose = false;
  SendMessageW(form_->Handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindowVisible(form_->Handle()));
  form_->allowClose = true;
  SendMessageW(form_->Handle(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(form_->Handle()));

  form_->Show();
  HWND before = form_->Handle();
  form_->SetFormStyle(fsStayOnTop);
  EXPECT_EQ(form_->Handle(), before);
  EXPECT_TRUE(GetWindowLongW(before, GWL_EXSTYLE) & WS_EX_TOPMOST);
  form_->SetFormStyle(fsNormal);
  EXPECT_EQ(form_->Handle(), before);
  EXPECT_EQ(form_->FormStyle(), fsNormal);
}

TEST_F(VclForms, ACloseWithCaFreeFreesTheFormAfterItsMessage) {
  TTestForm* dlg = NewForm<TTestForm>(form_);
  bool destroyed = false;
  dlg->OnDestroy = [&](TObject*) { destroyed = true; };
  dlg->OnClose = [](TObject*, TCloseAction& Action) { Action = caFree; };
  dlg->Show();
  int before = form_->ComponentCount();
  SendMessageW(dlg->Handle(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(destroyed);
  ASSERT_TRUE(PumpUntil([&] { return destroyed; }));
  EXPECT_EQ(form_->ComponentCount(), before - 1);
}

TEST_F(VclForms, AlignedChildrenFillTheClientArea) {
  form_->Show();
  RECT r;
  GetClientRect(form_->Handle(), &r);
  EXPECT_EQ(form_->Panel1->Top(), 0);
  EXPECT_EQ(form_->Panel1->Width(), r.right);
  EXPECT_EQ(form_->StatusBar->Top() + form_->StatusBar->Height(), r.bottom);
  EXPECT_EQ(form_->lvwFiles->Top(), 40);
  EXPECT_EQ(form_->lvwFiles->Height(), r.bottom - 40 - form_->StatusBar->Height());
  form_->SetClientSize(500, 400);
  EXPECT_EQ(form_->lvwFiles->Width(), 500);
}

TEST_F(VclForms, ListViewKeepsItemsSubItemsDataAndSelection) {
  form_->Show();
  TListView* lv = form_->lvwFiles;
  int tags[3] = {10, 20, 30};
  const wchar_t* names[3] = {L"表示.mp3", L"音楽.wma", L"Data.txt"};
  for (int i = 0; i < 3; ++i) {
    TListItem* it = lv->AddItem();
    it->SetCaption(names[i]);
    it->SubItems.Add(IntToStr(i + 1) + L"KB");
    it->Data = &tags[i];
  }
  wchar_t buf[64];
  ListView_GetItemText(lv->Handle(), 1, 1, buf, 64);
  EXPECT_STREQ(buf, L"2KB");
  ListView_GetItemText(lv->Handle(), 0, 0, buf, 64);
  EXPECT_STREQ(buf, L"表示.mp3");
  lv->Items(2)->SetSelected(true);
  lv->Items(0)->SetSelected(true);
  EXPECT_EQ(lv->SelCount(), 2);
  EXPECT_EQ(lv->Selected(), lv->Items(0));
  lv->DeleteItem(0);
  EXPECT_EQ(*static_cast<int*>(lv->Selected()->Data), 30);
  lv->Items(0)->SubItems.Set(0, L"9KB");
  ListView_GetItemText(lv->Handle(), 0, 1, buf, 64);
  EXPECT_STREQ(buf, L"9KB");
  EXPECT_EQ(lv->Columns(1)->Width(), 90);
  lv->ClearItems();
  EXPECT_EQ(ListView_GetItemCount(lv->Handle()), 0);
}

TEST_F(VclForms, StatusPanelsAndLabelsShowTheirText) {
  form_->Show();
  form_->StatusBar->Panels(1)->SetText(L"3 ﾌｧｲﾙ");
  wchar_t buf[64];
  SendMessageW(form_->StatusBar->Handle(), SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(buf));
  EXPECT_STREQ(buf, L"3 ﾌｧｲﾙ");
  form_->Label1->SetCaption(L"Voice Mail && Voice Memo");
  EXPECT_EQ(form_->Label1->Caption(), L"Voice Mail && Voice Memo");
  EXPECT_GT(form_->Label1->Width(), 20);
}

// The single-instance checks of the programs look for another process's
// application window by class and title, and for its main form by class.
TEST(VclApplication, TheApplicationWindowIsFoundFromAnotherProcess) {
  std::wstring exe = ExtractFilePath(Application->ExeName()) + L"vcl_demo.exe";
  real_boxes::RealProgram demo(exe, L"\"Ravelin 探索\"", ExtractFilePath(exe));
  ASSERT_TRUE(demo.Started());
  HWND app = nullptr, form = nullptr;
  for (int i = 0; i < 1000 && !(app && form && IsWindowVisible(form)); ++i) {
    Sleep(10);
    app = FindWindowW(L"TApplication", L"Ravelin 探索");
    form = FindWindowW(L"TDemoForm", nullptr);
  }
  ASSERT_NE(app, nullptr);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(GetWindow(form, GW_OWNER), app);
  EXPECT_EQ(FindWindowW(L"TApplication", L"Ravelin"), nullptr);  // the whole title must match
  // Minimized, the application window is iconic and the form hidden; a
  // second instance's show-normal on the application window brings it back.
  PostMessageW(app, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  for (int i = 0; i < 500 && !(IsIconic(app) && !IsWindowVisible(form)); ++i) Sleep(10);
  EXPECT_TRUE(IsIconic(app));
  EXPECT_FALSE(IsWindowVisible(form));
  ShowWindow(app, SW_SHOWNORMAL);
  for (int i = 0; i < 500 && !IsWindowVisible(form); ++i) Sleep(10);
  EXPECT_TRUE(IsWindowVisible(form));
  EXPECT_FALSE(IsIconic(app));
  // Closing the application window closes the main form and ends the program.
  PostMessageW(app, WM_CLOSE, 0, 0);
  EXPECT_TRUE(demo.Ended(10000));
  EXPECT_EQ(demo.ExitCode(), 0u);
}

// A peer of our own on loopback: greets, answers one line, hangs up.
class LoopbackPeer {
 public:
  LoopbackPeer() {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    listen(listener_, 1);
    thread_ = std::thread([this] {
      SOCKET c = accept(listener_, nullptr, nullptr);
      std::string greeting = "201 表示 ready\r\n";
      send(c, greeting.data(), static_cast<int>(greeting.size()), 0);
      std::string line;
      char ch;
      while (recv(c, &ch, 1, 0) == 1 && ch != '\n') line += ch;
      std::string reply = "200 got " + line + "\n.\r\n";
      send(c, reply.data(), static_cast<int>(reply.size()), 0);
      closesocket(c);
    });
  }
  ~LoopbackPeer() {
    closesocket(listener_);
    thread_.join();
  }
  int port = 0;

 private:
  SOCKET listener_;
  std::thread thread_;
};

TEST(VclSocket, TalksToAPeerThroughWindowMessages) {
  Application->Initialize();
  LoopbackPeer peer;
  TClientSocket sock(nullptr);
  sock.Host = L"127.0.0.1";
  sock.Port = peer.port;
  std::string received;
  bool connected = false, disconnected = false;
  sock.OnConnect = [&](TObject*) { connected = true; };
  sock.OnRead = [&](TObject*) { received += sock.ReceiveText(); };
  sock.OnDisconnect = [&](TObject*) { disconnected = true; };
  sock.Open();
  ASSERT_TRUE(PumpUntil([&] { return received.find("\r\n") != std::string::npos; }));
  EXPECT_TRUE(connected);
  EXPECT_EQ(received, "201 表示 ready\r\n");
  received.clear();
  EXPECT_EQ(sock.SendText("cddb hello a b c 1\r\n"), 20);
  ASSERT_TRUE(PumpUntil([&] { return disconnected; }));
  EXPECT_EQ(received, "200 got cddb hello a b c 1\r\n.\r\n");
  EXPECT_FALSE(sock.Active());
}

TEST(VclSocket, ARefusedConnectionReachesOnErrorWithoutABox) {
  Application->Initialize();
  TRecordingResponder responder;
  TResponderScope scope(&responder);
  int port;
  {
    LoopbackPeer closed;  // a port that nobody listens on once it is gone
    port = closed.port;
    SOCKET c = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(port));
    connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    closesocket(c);
  }
  TClientSocket sock(nullptr);
  sock.Host = L"127.0.0.1";
  sock.Port = port;
  int seen = 0;
  sock.OnError = [&](TObject*, TErrorEvent e, int& code) {
    EXPECT_EQ(e, eeConnect);
    seen = code;
    code = 0;  // handled: no exception
  };
  sock.Open();
  ASSERT_TRUE(PumpUntil([&] { return seen != 0; }));
  EXPECT_EQ(seen, WSAECONNREFUSED);
  EXPECT_TRUE(responder.Boxes.empty());
  // Unhandled, the same error becomes the application's error box.
  sock.Close();
  sock.OnError = nullptr;
  sock.Open();
  ASSERT_TRUE(PumpUntil([&] { return !responder.Boxes.empty(); }));
  EXPECT_NE(responder.Boxes[0].Text.find(L"10061"), std::wstring::npos);
}

TEST_F(VclForms, OwnerDrawnListViewsAndTrackBarsReportToTheirHandlers) {
  auto* lbxTrans = new TListView(form_);
  lbxTrans->OwnerDraw = true;
  lbxTrans->ShowColumnHeaders = false;
  lbxTrans->AddColumn(L"File", 200);
  lbxTrans->SetBounds(0, 0, 200, 100);
  std::vector<std::wstring> drawn;
  lbxTrans->OnDrawItem = [&](TListView* Sender, TListItem* Item, RECT Rect, TOwnerDrawState) {
    Sender->Canvas().FillRect(Rect);
    Sender->Canvas().TextOut(Rect.left, Rect.top, Item->Caption());
    drawn.push_back(Item->Caption());
  };
  lbxTrans->SetParent(form_->Panel1);
  lbxTrans->AddItem()->SetCaption(L"C:\\音楽\\表示.mp3");
  form_->Show();
  lbxTrans->Repaint();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back(), L"C:\\音楽\\表示.mp3");

  auto* bar = new TTrackBar(form_);
  bar->SetRange(0, 32760);
  bar->SetParent(form_->Panel1);
  int changes = 0;
  bar->OnChange = [&](TObject*) { ++changes; };
  bar->SetPosition(1638);
  EXPECT_EQ(changes, 0);  // only the user's moves
  SendMessageW(bar->Handle(), WM_KEYDOWN, VK_END, 0);
  EXPECT_GE(changes, 1);
  EXPECT_EQ(bar->Position(), 32760);
}

TEST_F(VclForms, ChoiceControlsKeepTheirStateAndReportUserChoices) {
  auto* RGEffMode = new TRadioGroup(form_);
  RGEffMode->SetBounds(0, 0, 150, 100);
  for (const wchar_t* s : {L"끄기", L"방", L"무대"}) RGEffMode->Items.Add(s);
  RGEffMode->SetItemIndex(1);  // before the window exists
  int rgClicks = 0;
  RGEffMode->OnClick = [&](TObject*) { ++rgClicks; };
  RGEffMode->SetParent(form_->Panel1);
  auto* chkRun = new TCheckBox(form_);
  chkRun->SetChecked(true);
  chkRun->SetParent(form_->Panel1);
  auto* cmbMask = new TComboBox(form_);
  cmbMask->Items.Assign({L"*.*", L"*.mp3", L"*.dvf"});
  cmbMask->SetItemIndex(2);
  int changes = 0;
  cmbMask->OnChange = [&](TObject*) { ++changes; };
  cmbMask->SetParent(form_->Panel1);
  form_->Show();

  EXPECT_EQ(RGEffMode->ItemIndex(), 1);
  EXPECT_EQ(rgClicks, 0);
  // The user picks the third button.
  auto* third = dynamic_cast<TRadioButton*>(RGEffMode->Controls(2));
  ASSERT_NE(third, nullptr);
  SendMessageW(third->Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(RGEffMode->ItemIndex(), 2);
  EXPECT_EQ(rgClicks, 1);
  EXPECT_FALSE(dynamic_cast<TRadioButton*>(RGEffMode->Controls(1))->Checked());

  EXPECT_TRUE(chkRun->Checked());
  SendMessageW(chkRun->Handle(), BM_CLICK, 0, 0);
  EXPECT_FALSE(chkRun->Checked());

  EXPECT_EQ(cmbMask->Text(), L"*.dvf");
  cmbMask->SetText(L"*.wav");
  EXPECT_EQ(cmbMask->Text(), L"*.wav");
  EXPECT_EQ(cmbMask->ItemIndex(), -1);
  EXPECT_EQ(changes, 0);  // set by the program: no event

  // A sorted drop-down list keeps each item's object with it.
  auto* comboGenre = new TComboBox(form_);
  comboGenre->Style = csDropDownList;
  comboGenre->Items.Sorted = true;
  int numbers[3] = {17, 0, 80};
  comboGenre->Items.Add(L"Rock", &numbers[0]);
  comboGenre->Items.Add(L"Blues", &numbers[1]);
  comboGenre->SetParent(form_->Panel1);
  comboGenre->Items.Add(L"Folk", &numbers[2]);
  wchar_t text[32];
  SendMessageW(comboGenre->Handle(), CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, L"Folk");
  EXPECT_EQ(*static_cast<int*>(comboGenre->Items.Object(2)), 17);

  // The year: four digits at most.
  auto* editYear = new TMaskEdit(form_);
  editYear->EditMask = L"!0000;0; ";
  editYear->SetParent(form_->Panel1);
  SendMessageW(editYear->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
  for (wchar_t c : std::wstring(L"2x0071")) SendMessageW(editYear->Handle(), WM_CHAR, c, 0);
  EXPECT_EQ(editYear->Text(), L"2007");
}

TEST(VclGraphics, TransparentBitmapsShowTheBackgroundThroughTheirKeyColour) {
  TBitmap led;
  led.SetSize(4, 4);
  led.Canvas().Brush.Color = clOlive;
  led.Canvas().FillRect({0, 0, 4, 4});
  led.Canvas().SetPixel(1, 1, clRed);
  TBitmap screen;
  screen.SetSize(8, 8);
  screen.Canvas().Brush.Color = clBlue;
  screen.Canvas().FillRect({0, 0, 8, 8});
  led.Transparent = true;
  led.TransparentColor = clOlive;
  screen.Canvas().Draw(2, 2, led);
  EXPECT_EQ(screen.Pixel(3, 3), clRed);
  EXPECT_EQ(screen.Pixel(2, 2), clBlue);  // olive is see-through
  led.Transparent = false;
  screen.Canvas().Draw(2, 2, led);
  EXPECT_EQ(screen.Pixel(2, 2), clOlive);
  // A bitmap file loads with its size.
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  std::wstring file = std::wstring(dir) + L"vcl_glyph.bmp";
  {
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih{};
    ih.biSize = sizeof ih;
    ih.biWidth = 3;
    ih.biHeight = 2;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    std::vector<BYTE> pixels(2 * 12, 0xFF);  // rows padded to 4 bytes
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof ih;
    fh.bfSize = fh.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* f = _wfopen(file.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    fwrite(&fh, sizeof fh, 1, f);
    fwrite(&ih, sizeof ih, 1, f);
    fwrite(pixels.data(), 1, pixels.size(), f);
    fclose(f);
  }
  TBitmap glyph;
  glyph.LoadFromFile(file);
  EXPECT_EQ(glyph.Width(), 3);
  EXPECT_EQ(glyph.Height(), 2);
  EXPECT_EQ(glyph.Pixel(0, 0), clWhite);
  RemoveFile(file);
  EXPECT_THROW(glyph.LoadFromFile(file), EInOutError);
}

namespace emf {
int CALLBACK CollectText(HDC, HANDLETABLE*, const ENHMETARECORD* rec, int, LPARAM out) {
  if (rec->iType == EMR_EXTTEXTOUTW) {
    auto* t = reinterpret_cast<const EMREXTTEXTOUTW*>(rec);
    auto* chars = reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(rec) + t->emrtext.offString);
    reinterpret_cast<std::wstring*>(out)->append(chars, t->emrtext.nChars).append(L"|");
  }
  return 1;
}
}  // namespace emf

TEST(VclPrinter, PrintsOnAnInjectedMetafile) {
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, nullptr, L"test");
  ASSERT_NE(dc, nullptr);
  TPrinter* printer = Printer();
  printer->SetDeviceContext(dc, false);
  printer->Title = L"Ravelin";
  printer->BeginDoc();
  EXPECT_TRUE(printer->Printing());
  printer->Canvas().Font.SetName(L"ＭＳ Ｐゴシック");
  printer->Canvas().TextOut(10, 10, L"名前");
  printer->NewPage();
  printer->Canvas().TextOut(10, 30, L"ｻｲｽﾞ");
  EXPECT_EQ(printer->PageNumber(), 2);
  printer->EndDoc();
  printer->SetDeviceContext(nullptr, false);
  HENHMETAFILE meta = CloseEnhMetaFile(dc);
  std::wstring texts;
  EnumEnhMetaFile(nullptr, meta, emf::CollectText, &texts, nullptr);
  DeleteEnhMetaFile(meta);
  EXPECT_EQ(texts, L"名前|ｻｲｽﾞ|");
}

// Points are points on paper: a font sized on a 300-dpi printer's canvas is
// 300/72 dots a point high, and a screen font handed to it keeps its size.
TEST(VclPrinter, FontSizesInPointsFollowThePrintersResolution) {
  TFont screen;
  screen.SetSize(9);
  EXPECT_EQ(screen.Size(), 9);
  TFont paper;
  paper.SetPixelsPerInch(300);
  paper.SetSize(9);
  EXPECT_EQ(paper.Height(), -38);  // 37.5 dots, rounded
  EXPECT_EQ(paper.Size(), 9);
  TFont handed;
  handed.SetPixelsPerInch(600);
  handed.Assign(screen);
  EXPECT_EQ(handed.Height(), -75);
  EXPECT_EQ(handed.Size(), 9);
}

// A control that repaints at once when its value changes, as level meters do.
class TTestMeter : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  TColor colour = clRed;
  void SetColour(TColor c) {
    colour = c;
    PaintNow();  // at once, not through an invalidation
  }

 protected:
  void Paint() override {
    Canvas().Brush.Color = colour;
    Canvas().FillRect(ClientRect());
  }
};

TEST_F(VclForms, AGraphicControlCanPaintOutsideWmPaint) {
  auto* meter = new TTestMeter(form_);
  meter->SetBounds(0, 0, 40, 10);
  meter->SetParent(form_->Panel1);
  form_->Show();
  UpdateWindow(form_->Handle());
  meter->SetColour(clBlue);
  HDC dc = GetDC(meter->Handle());
  COLORREF c = GetPixel(dc, 5, 5);
  ReleaseDC(meter->Handle(), dc);
  EXPECT_EQ(c, RGB(0, 0, 255));
  meter->Repaint();  // a real paint after the borrowed context works too
  meter->SetColour(clLime);
  dc = GetDC(meter->Handle());
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 255, 0));
  ReleaseDC(meter->Handle(), dc);
}

TEST_F(VclForms, AGroupBoxPaintsItsInsideInItsColour) {
  auto* box = new TGroupBox(form_);
  box->SetBounds(8, 48, 120, 80);
  box->SetParent(form_);
  box->SetCaption(L"Group");
  form_->Show();
  // Erased onto a black bitmap: the system box alone would leave it black.
  TBitmap picture;
  picture.SetSize(120, 80);
  picture.Canvas().Brush.Color = clBlack;
  picture.Canvas().FillRect(RECT{0, 0, 120, 80});
  box->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(picture.Canvas().Handle()));
  EXPECT_EQ(ColorToRGB(picture.Pixel(12, 50)), ColorToRGB(box->Color()));
}

TEST_F(VclForms, SplittersResizeTheControlBeforeThemWithinLimits) {
  auto* ShellTree = new TPanel(form_);
  ShellTree->SetWidth(100);
  ShellTree->SetAlign(alLeft);
  ShellTree->SetParent(form_);
  auto* Splitter1 = new TSplitter(form_);
  Splitter1->SetAlign(alLeft);
  Splitter1->SetParent(form_);
  Splitter1->SetLeft(100);
  int moved = 0;
  Splitter1->OnCanResize = [](TObject*, int& NewSize, bool& Accept) {
    if (NewSize < 60) Accept = false;
  };
  Splitter1->OnMoved = [&](TObject*) { ++moved; };
  form_->Show();
  ASSERT_EQ(Splitter1->Left(), 100);
  HWND s = Splitter1->Handle();
  SendMessageW(s, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 5));
  SendMessageW(s, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(51, 5));
  EXPECT_EQ(ShellTree->Width(), 150);
  EXPECT_EQ(Splitter1->Left(), 150);
  // 150 - 100 = 50 pixels: refused, the tree keeps its width.
  SendMessageW(s, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-99, 5));
  EXPECT_EQ(ShellTree->Width(), 150);
  SendMessageW(s, WM_LBUTTONUP, 0, MAKELPARAM(-99, 5));
  EXPECT_EQ(moved, 1);
}

HWND TooltipOf(HWND form) {
  struct Find {
    HWND owner, found;
  } f{form, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM lp) -> BOOL {
        auto* f = reinterpret_cast<Find*>(lp);
        wchar_t cls[64];
        GetClassNameW(w, cls, 64);
        if (lstrcmpiW(cls, TOOLTIPS_CLASSW) == 0 && GetWindow(w, GW_OWNER) == f->owner) f->found = w;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&f));
  return f.found;
}

TEST_F(VclForms, HintsBecomeToolTipsAndCanBeChangedOrCleared) {
  form_->btnOK->SetHint(L"ﾌﾗｯｼｭﾒﾓﾘ使用: 50%\r(空きﾒﾓﾘ領域 : 1.00MB)");
  form_->Show();
  HWND tip = TooltipOf(form_->Handle());
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  wchar_t text[128] = {};
  TTTOOLINFOW ti{};
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.hwnd = form_->Handle();
  ti.uId = reinterpret_cast<UINT_PTR>(form_->btnOK->Handle());
  ti.lpszText = text;
  SendMessageW(tip, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&ti));
  EXPECT_STREQ(text, L"ﾌﾗｯｼｭﾒﾓﾘ使用: 50%\r\n(空きﾒﾓﾘ領域 : 1.00MB)");
  for (int i = 0; i < 50; ++i) form_->btnOK->SetHint(L"ﾌﾗｯｼｭﾒﾓﾘ使用: " + IntToStr(i) + L"%");
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  form_->btnOK->SetHint(L"");
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
}

// The tip hears of the mouse from the control's own messages: resting the
// pointer on a control with a hint shows its tip.
TEST_F(VclForms, RestingThePointerOnAControlShowsItsTip) {
  form_->btnOK->SetHint(L"ﾌﾗｯｼｭﾒﾓﾘ使用: 50%");
  form_->Show();
  HWND tip = TooltipOf(form_->Handle());
  ASSERT_NE(tip, nullptr);
  HWND button = form_->btnOK->Handle();
  RECT r;
  GetWindowRect(button, &r);
  const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  SetCursorPos(centre.x, centre.y);
  POINT client = centre;
  ScreenToClient(button, &client);
  SendMessageW(button, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
  EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(tip) != FALSE; }));
  SendMessageW(tip, TTM_POP, 0, 0);
}

// A component told of another one's end drops its pointer.
class TWatcher : public TComponent {
 public:
  using TComponent::TComponent;
  TComponent* watched = nullptr;
  void Watch(TComponent* c) {
    watched = c;
    FreeNotification(c);
  }

 protected:
  void Notification(TComponent* c, TOperation op) override {
    if (op == opRemove && c == watched) watched = nullptr;
  }
};

TEST(VclComponents, OwnersFreeWhatTheyOwnAndNotify) {
  auto* owner = new TComponent(nullptr);
  auto* a = new TComponent(owner);
  auto* watcher = new TWatcher(nullptr);
  watcher->Watch(a);
  a->Name = L"Timer";
  EXPECT_EQ(owner->FindComponent(L"timer"), a);
  delete a;
  EXPECT_EQ(watcher->watched, nullptr);
  EXPECT_EQ(owner->ComponentCount(), 0);
  auto* b = new TComponent(owner);
  watcher->Watch(b);
  delete owner;  // frees b
  EXPECT_EQ(watcher->watched, nullptr);
  delete watcher;
}

TEST(VclMenus, DestroyingAnItemTakesItOutOfItsMenu) {
  TComponent owner(nullptr);
  auto* popup = new TPopupMenu(&owner);
  for (int i = 0; i < 3; ++i) {
    auto* item = new TMenuItem(&owner);
    item->SetCaption(L"Preset " + IntToStr(i));
    item->Tag = i;
    popup->Items()->Add(item);
  }
  delete popup->Items()->Items(2);
  EXPECT_EQ(popup->Items()->Count(), 2);
  EXPECT_EQ(GetMenuItemCount(popup->Handle()), 2);
  popup->Items()->Items(1)->SetVisible(false);
  EXPECT_EQ(GetMenuItemCount(popup->Handle()), 1);
}

}  // namespace
