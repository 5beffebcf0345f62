// The program block's path when the main form is made but its window cannot
// be: the error is shown and the program ends, instead of the exception
// leaving the message loop. One process per run: this ends the application.
#include <gtest/gtest.h>

#include "vcl/vcl.h"

namespace {

// Its window is owned by a window that does not exist, so the system refuses
// to make it.
class TUnmadeForm : public TForm {
 public:
  explicit TUnmadeForm(TComponent* owner) : TForm(owner, L"TUnmadeForm") {}

 protected:
  void CreateParams(TCreateParams& params) override {
    TForm::CreateParams(params);
    params.ParentWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0xDEAD0));
  }
};

TEST(Startup, AMainWindowThatCannotBeMadeIsShownAndEndsTheProgram) {
  TRecordingResponder responder;
  TResponderScope scope(&responder);
  Application->SetTitle(L"Quillon");
  Application->Initialize();
  TUnmadeForm* form;
  Application->CreateForm(form);
  ASSERT_NE(form, nullptr);
  Application->Run();  // returns: the program ends
  EXPECT_TRUE(Application->Terminated());
  ASSERT_EQ(responder.Boxes.size(), 1u);
  EXPECT_EQ(responder.Boxes[0].Caption, L"Quillon");
  EXPECT_EQ(responder.Boxes[0].Text.rfind(L"Cannot create a window of class TUnmadeForm (error ", 0), 0u)
      << "the box says: " << responder.Boxes[0].Text;
  EXPECT_EQ(Application->MainForm(), nullptr);
  EXPECT_EQ(Screen->FormCount(), 0);
}

}  // namespace
