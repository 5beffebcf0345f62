// The program block's path: forms made in order, the first as main form,
// an error in OnCreate shown and the start going on, a form that cannot be
// made shown and the program ended. One process per run: this ends the
// application.
#include <gtest/gtest.h>

#include "vcl/vcl.h"

namespace {

std::vector<std::wstring> g_order;

class TMainForm : public TForm {
 public:
  explicit TMainForm(TComponent* owner) : TForm(owner, L"TMainForm") {
    g_order.push_back(L"TMainForm");
    OnCreate = [](TObject*) { throw Exception(L"Unable to load AMBREL32.DLL"); };
  }
};

class TProgDlg : public TForm {
 public:
  explicit TProgDlg(TComponent* owner) : TForm(owner, L"TProgDlg") { g_order.push_back(L"TProgDlg"); }
};

class TBrokenDlg : public TForm {
 public:
  explicit TBrokenDlg(TComponent* owner) : TForm(owner, L"TBrokenDlg") {
    throw Exception(L"Unable to load MMCDDA32.DLL");
  }
};

class TAboutBox : public TForm {
 public:
  explicit TAboutBox(TComponent* owner) : TForm(owner, L"TAboutBox") { g_order.push_back(L"TAboutBox"); }
};

TEST(Startup, FormsInOrderAndAFailedFormEndsTheProgram) {
  TRecordingResponder responder;
  TResponderScope scope(&responder);
  Application->SetTitle(L"Ravelin");
  Application->Initialize();
  TMainForm* MainForm;
  TProgDlg* ProgDlg;
  TBrokenDlg* BrokenDlg;
  TAboutBox* AboutBox;
  Application->CreateForm(MainForm);
  Application->CreateForm(ProgDlg);
  ASSERT_NE(MainForm, nullptr);
  EXPECT_EQ(Application->MainForm(), MainForm);
  ASSERT_EQ(responder.Boxes.size(), 1u);  // OnCreate's error, and the start goes on
  EXPECT_EQ(responder.Boxes[0].Text, L"Unable to load AMBREL32.DLL.");
  EXPECT_FALSE(Application->Terminated());

  Application->CreateForm(BrokenDlg);
  EXPECT_EQ(BrokenDlg, nullptr);
  EXPECT_TRUE(Application->Terminated());
  ASSERT_EQ(responder.Boxes.size(), 2u);
  EXPECT_EQ(responder.Boxes[1].Caption, L"Ravelin");
  Application->CreateForm(AboutBox);  // no more forms once ending
  EXPECT_EQ(AboutBox, nullptr);
  EXPECT_EQ(g_order, (std::vector<std::wstring>{L"TMainForm", L"TProgDlg"}));
  Application->Run();  // returns at once and frees the forms
  EXPECT_EQ(Application->MainForm(), nullptr);
  EXPECT_EQ(Screen->FormCount(), 0);
}

}  // namespace
