// The form the layer's tests drive (a panel with a label, buttons, an edit,
// speed buttons, a list view, a status bar and a menu) and the fixture that
// makes it under a recording responder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vcl/vcl.h"

namespace vcl_forms_tests {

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

}  // namespace vcl_forms_tests
