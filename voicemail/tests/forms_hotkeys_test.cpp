// The global hot keys: the component's rules, the names of its keys, the
// program's four items held by its window, and keys that act only when
// their button is enabled.
#include "FormsFixture.h"

#include "AMHotKey.h"

using namespace formsfixture;

namespace {

TEST(PelloriHotKeys, ComponentRules) {
  auto* f = form();
  try {
    TAMHotKeys second(f);
    ADD_FAILURE() << "a second component was made";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), L"No more than one HotKeys component on a form");
  }
  TComponent plain(nullptr);
  try {
    TAMHotKeys orphan(&plain);
    ADD_FAILURE() << "a component without a form was made";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), L"The owner of HotKeys must be a form");
  }

  // The program's four items: Ctrl+Shift+F2 to F5, held by this window.
  const wchar_t* names[] = {L"ShiftControl_F2", L"ShiftControl_F3", L"ShiftControl_F4", L"ShiftControl_F5"};
  ASSERT_EQ(f->MHotKeys->HotKeys().Count(), 4);
  for (int i = 0; i < 4; ++i) {
    THotKeyItem* item = f->MHotKeys->HotKeys().Items(i);
    EXPECT_EQ(item->GetDisplayName(), names[i]);
    EXPECT_TRUE(item->Enabled());
    EXPECT_TRUE(item->Registered());
  }
  // Another window cannot take a combination the program holds.
  TForm other(nullptr, L"TOtherForm");
  EXPECT_FALSE(RegisterHotKey(other.Handle(), 77, MOD_CONTROL | MOD_SHIFT, VK_F2));

  // An item's key first, then its modifiers; no key clears both.
  THotKeys keys(f->MHotKeys);
  THotKeyItem* item = keys.Add();
  EXPECT_EQ(item->GetDisplayName(), L"None");
  item->SetModifiers(modAlt);
  EXPECT_EQ(item->Modifiers(), 0);
  const std::pair<TVirtKey, const wchar_t*> table[] = {
      {vkA, L"Alt_A"}, {vk7, L"Alt_7"}, {vkNumpad3, L"Alt_Numpad3"}, {vkF24, L"Alt_F24"},
      {vkApps, L"Alt_Apps"}, {vkDivide, L"Alt_Divide"}, {vkSnapshot, L"Alt_Snapshot"}};
  for (const auto& [key, name] : table) {
    item->SetVirtKey(key);
    item->SetModifiers(modAlt);
    EXPECT_EQ(item->GetDisplayName(), name);
  }
  EXPECT_EQ(VirtKeyCode(vkSelect), 0x29u);
  EXPECT_EQ(VirtKeyCode(vkF24), 0x87u);
  EXPECT_EQ(VirtKeyCode(vkApps), 0x5Du);
  item->SetVirtKey(vkNone);
  EXPECT_FALSE(item->Enabled());
  EXPECT_EQ(item->Modifiers(), 0);
}

TEST(PelloriHotKeys, ActOnlyWhenTheirButtonIsEnabled) {
  auto* f = form();
  LoadBlocks(4);
  MoveBarToBlock(3);
  ASSERT_TRUE(f->SBStop->Enabled());
  SendMessageW(f->Handle(), WM_HOTKEY, 3, MAKELPARAM(MOD_CONTROL | MOD_SHIFT, VK_F5));  // Pause/Stop: rewinds
  EXPECT_EQ(f->TrackBar->Position(), 0);
  SendMessageW(f->Handle(), WM_HOTKEY, 2, 0);  // forward
  EXPECT_GT(f->TrackBar->Position(), 0);
  SendMessageW(f->Handle(), WM_HOTKEY, 1, 0);  // back
  EXPECT_EQ(f->TrackBar->Position(), 0);
  f->SBFF->SetEnabled(false);
  SendMessageW(f->Handle(), WM_HOTKEY, 2, 0);
  EXPECT_EQ(f->TrackBar->Position(), 0);
  f->SBFF->SetEnabled(true);
  SendMessageW(f->Handle(), WM_HOTKEY, 99, 0);  // no item of ours
  EXPECT_EQ(f->PlayState, psIdle);
  // Always on top keeps the keys.
  f->MTopClick(f);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(f->MHotKeys->HotKeys().Items(i)->Registered());
  f->MTopClick(f);
}

}  // namespace
