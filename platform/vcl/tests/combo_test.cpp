// Combo boxes as the user types into them: a drop-down combo's keys and
// focus, which Windows gives to the edit inside it, are the combo's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pump.h"
#include "vcl/vcl.h"

namespace {

// A key pressed and let go as the keyboard gives it: each half to the
// window that has the focus at that moment, through the message loop.
void PressKey(WORD key) {
  PostMessageW(GetFocus(), WM_KEYDOWN, key, 1);
  Application->ProcessMessages();
  PostMessageW(GetFocus(), WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
}

void PostText(const std::wstring& text) {
  for (wchar_t c : text) PostMessageW(GetFocus(), WM_CHAR, c, 1);
}

struct Events {
  std::vector<std::wstring> seen;
  void Watch(TWinControl* c, const std::wstring& name) {
    c->OnEnter = [this, name](TObject*) { seen.push_back(name + L" enter"); };
    c->OnExit = [this, name](TObject*) { seen.push_back(name + L" exit"); };
    c->OnKeyUp = [this, name, c](TObject* sender, WORD& key, TShiftState) {
      seen.push_back(name + L" up " + std::to_wstring(key) + (sender == c ? L"" : L" from elsewhere"));
    };
  }
  std::vector<std::wstring> Take() {
    std::vector<std::wstring> taken;
    taken.swap(seen);
    return taken;
  }
};

class TComboTestForm : public TForm {
 public:
  explicit TComboTestForm(TComponent* owner) : TForm(owner, L"TComboTestForm") {}
};

class VclCombo : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Initialize();
    form_ = NewForm<TComboTestForm>(Application);
    form_->SetClientSize(300, 120);
    mask_ = new TComboBox(form_);
    mask_->Items.Assign({L"*", L"*.mp3", L"*.wav"});
    mask_->SetText(L"*");
    mask_->SetBounds(8, 8, 120, 22);
    mask_->SetParent(form_);
    folders_ = new TComboBox(form_);
    folders_->Style = csDropDownList;
    folders_->Items.Assign({L"C:\\", L"D:\\"});
    folders_->SetItemIndex(0);
    folders_->SetBounds(8, 40, 120, 22);
    folders_->SetParent(form_);
    edit_ = new TEdit(form_);
    edit_->TabStop = true;
    edit_->SetBounds(8, 72, 120, 21);
    edit_->SetParent(form_);
    events_.Watch(mask_, L"mask");
    events_.Watch(folders_, L"folders");
    events_.Watch(edit_, L"edit");
    form_->Show();
    edit_->SetFocus();
    Application->ProcessMessages();
    events_.Take();
  }
  void TearDown() override { Free(form_); }

  HWND MaskEdit() { return FindWindowExW(mask_->Handle(), nullptr, L"Edit", nullptr); }

  TForm* form_ = nullptr;
  TComboBox* mask_ = nullptr;
  TComboBox* folders_ = nullptr;
  TEdit* edit_ = nullptr;
  Events events_;
};

using Seen = std::vector<std::wstring>;

TEST_F(VclCombo, TypedKeysAndEnterReachTheDropDownCombo) {
  ASSERT_NE(MaskEdit(), nullptr);
  mask_->SetFocus();
  EXPECT_EQ(GetFocus(), MaskEdit());
  EXPECT_TRUE(mask_->Focused());
  EXPECT_EQ(events_.Take(), (Seen{L"edit exit", L"mask enter"}));

  SendMessageW(MaskEdit(), EM_SETSEL, 0, -1);
  PostText(L"*.mp3");
  PressKey(VK_RETURN);
  ASSERT_TRUE(PumpUntil([&] { return !events_.seen.empty(); }));
  Application->ProcessMessages();
  EXPECT_EQ(mask_->Text(), L"*.mp3");
  // Each typed character's key goes up in the edit too; posted characters
  // have none, so Enter is the only one.
  EXPECT_EQ(events_.Take(), (Seen{L"mask up 13"}));

  // A handler that swallows a key keeps it from the edit.
  mask_->OnKeyDown = [](TObject*, WORD& key, TShiftState) {
    if (key == VK_END) key = 0;
  };
  SendMessageW(MaskEdit(), EM_SETSEL, 0, 0);
  SendMessageW(MaskEdit(), WM_KEYDOWN, VK_END, 1);
  DWORD start = 1;
  SendMessageW(MaskEdit(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
  EXPECT_EQ(start, 0u);
}

TEST_F(VclCombo, FocusEntersAndLeavesTheComboOnceWhicheverWindowHasIt) {
  // A click into the edit gives it the focus directly.
  SetFocus(MaskEdit());
  EXPECT_EQ(events_.Take(), (Seen{L"edit exit", L"mask enter"}));
  // The combo's own window hands the focus on to its edit: no second enter.
  SetFocus(mask_->Handle());
  EXPECT_EQ(GetFocus(), MaskEdit());
  EXPECT_TRUE(events_.Take().empty());
  // Tab leaves it for the next control, and the combo hears of it once.
  PressKey(VK_TAB);
  ASSERT_TRUE(PumpUntil([&] { return events_.seen.size() >= 3; }));
  EXPECT_EQ(events_.Take(), (Seen{L"mask exit", L"folders enter", L"folders up 9"}));
  EXPECT_FALSE(mask_->Focused());

  // A drop-down list has no edit: its keys and focus are its own already.
  PressKey(VK_DOWN);
  ASSERT_TRUE(PumpUntil([&] { return !events_.seen.empty(); }));
  EXPECT_EQ(events_.Take(), (Seen{L"folders up 40"}));
  EXPECT_EQ(folders_->ItemIndex(), 1);
  edit_->SetFocus();
  EXPECT_EQ(events_.Take(), (Seen{L"folders exit", L"edit enter"}));
}

// Switching to another window or program leaves the form, not the control:
// a mask half typed is not applied by it. The combo is left when another
// control of the form takes the focus, whenever that is.
TEST_F(VclCombo, FocusOutsideTheFormNeitherLeavesNorEntersTheCombo) {
  mask_->SetFocus();
  EXPECT_EQ(events_.Take(), (Seen{L"edit exit", L"mask enter"}));

  TForm* other = NewForm<TComboTestForm>(Application);
  other->SetClientSize(100, 50);
  other->Show();
  SetFocus(other->Handle());
  Application->ProcessMessages();
  EXPECT_EQ(GetFocus(), other->Handle());
  SetFocus(nullptr);
  EXPECT_TRUE(events_.Take().empty());

  // Back to the combo: it was never left.
  SetFocus(MaskEdit());
  Application->ProcessMessages();
  EXPECT_TRUE(events_.Take().empty());

  // Away again, and back by a click into another control of the form.
  SetFocus(other->Handle());
  Application->ProcessMessages();
  EXPECT_TRUE(events_.Take().empty());
  edit_->SetFocus();
  Application->ProcessMessages();
  EXPECT_EQ(GetFocus(), edit_->Handle());
  EXPECT_EQ(events_.Take(), (Seen{L"mask exit", L"edit enter"}));
  Free(other);
}

}  // namespace
