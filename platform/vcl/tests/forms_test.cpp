// Forms, messages, modal runs, the error box, closing and boxes, driven
// through real windows under wine (their controls: controls_test.cpp).
#include <gtest/gtest.h>

#include <thread>

#include "forms_fixture.h"
#include "pump.h"
#include "real_boxes.h"
#include "vcl/vcl.h"

namespace {

using namespace vcl_forms_tests;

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

}  // namespace
