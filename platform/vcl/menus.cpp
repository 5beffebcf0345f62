#include "menus.h"

#include <algorithm>
#include <unordered_map>

#include "controls.h"

namespace {
std::unordered_map<UINT, TMenuItem*>& ItemsById() {
  static std::unordered_map<UINT, TMenuItem*> items;
  return items;
}
UINT g_nextMenuId = 0x1000;
}  // namespace

std::wstring ShortCutToText(TShortCut s) {
  std::wstring t;
  if (s & scCtrl) t += L"Ctrl+";
  if (s & scShift) t += L"Shift+";
  if (s & scAlt) t += L"Alt+";
  WORD key = s & 0xFF;
  if (key >= VK_F1 && key <= VK_F24) t += L"F" + std::to_wstring(key - VK_F1 + 1);
  else if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) t += static_cast<wchar_t>(key);
  else if (key == VK_DELETE) t += L"Del";
  else if (key == VK_INSERT) t += L"Ins";
  else if (key == VK_RETURN) t += L"Enter";
  else if (key == VK_ESCAPE) t += L"Esc";
  else t += L"#" + std::to_wstring(key);
  return t;
}

// ---- TMenuItem -----------------------------------------------------------------------------

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), id_(g_nextMenuId++) { ItemsById()[id_] = this; }

TMenuItem::~TMenuItem() {
  ItemsById().erase(id_);
  for (TMenuItem* child : items_) child->parent_ = nullptr;
  if (parent_) parent_->Remove(this);
}

void TMenuItem::SetCaption(const std::wstring& c) {
  caption_ = c;
  Changed();
}

void TMenuItem::SetChecked(bool v) {
  checked_ = v;
  Changed();
}

void TMenuItem::SetEnabled(bool v) {
  enabled_ = v;
  Changed();
}

void TMenuItem::SetVisible(bool v) {
  visible_ = v;
  Changed();
}

void TMenuItem::SetShortCut(TShortCut s) {
  shortCut_ = s;
  Changed();
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (item->parent_) item->parent_->Remove(item);
  items_.insert(items_.begin() + std::clamp(index, 0, Count()), item);
  item->parent_ = this;
  Changed();
}

void TMenuItem::Remove(TMenuItem* item) {
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  item->parent_ = nullptr;
  Changed();
}

int TMenuItem::MenuIndex() const {
  if (!parent_) return -1;
  auto& s = parent_->items_;
  return static_cast<int>(std::find(s.begin(), s.end(), this) - s.begin());
}

void TMenuItem::Click() {
  if (OnClick) OnClick(this);
}

bool TMenuItem::DispatchCommand(UINT id) {
  auto it = ItemsById().find(id);
  if (it == ItemsById().end()) return false;
  if (it->second->enabled_) it->second->Click();
  return true;
}

void TMenuItem::Changed() {
  const TMenuItem* root = this;
  while (root->parent_) root = root->parent_;
  if (root->menu_ && !root->menu_->Destroying()) root->menu_->Rebuild();
}

void TMenuItem::Build(HMENU into) {
  for (TMenuItem* item : items_) {
    if (!item->visible_) continue;
    if (item->caption_ == L"-") {
      AppendMenuW(into, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    std::wstring text = item->caption_;
    if (item->shortCut_) text += L"\t" + ShortCutToText(item->shortCut_);
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_STRING | MIIM_ID | MIIM_STATE | MIIM_FTYPE;
    mi.fType = item->RadioItem ? MFT_RADIOCHECK : MFT_STRING;
    mi.fState = (item->checked_ ? MFS_CHECKED : 0) | (item->enabled_ ? 0 : MFS_GRAYED);
    mi.wID = item->id_;
    mi.dwTypeData = &text[0];
    if (!item->items_.empty()) {
      mi.fMask |= MIIM_SUBMENU;
      mi.hSubMenu = CreatePopupMenu();
      item->Build(mi.hSubMenu);
    }
    InsertMenuItemW(into, GetMenuItemCount(into), TRUE, &mi);
  }
}

bool TMenuItem::FindShortCut(TShortCut s) {
  for (TMenuItem* item : items_) {
    if (!item->visible_ || !item->enabled_) continue;
    if (item->shortCut_ == s) {
      item->Click();
      return true;
    }
    if (item->FindShortCut(s)) return true;
  }
  return false;
}

// ---- Menus ------------------------------------------------------------------------------------

TMenu::TMenu(TComponent* owner, bool popup) : TComponent(owner), popup_(popup), items_(new TMenuItem(this)) {
  items_->menu_ = this;
}

TMenu::~TMenu() {
  items_->menu_ = nullptr;
  if (handle_) DestroyMenu(handle_);
}

HMENU TMenu::Handle() {
  if (!handle_) {
    handle_ = popup_ ? CreatePopupMenu() : CreateMenu();
    items_->Build(handle_);
  }
  return handle_;
}

void TMenu::Rebuild() {
  if (handle_) DestroyMenu(handle_);
  handle_ = nullptr;
}

bool TMenu::IsShortCut(TShortCut s) { return items_->FindShortCut(s); }

void TMainMenu::Rebuild() {
  if (!handle_) return;
  HMENU old = handle_;
  handle_ = nullptr;
  Handle();
  if (Window && IsWindow(Window)) {
    SetMenu(Window, handle_);
    DrawMenuBar(Window);
  }
  DestroyMenu(old);
}

void TPopupMenu::Popup(int x, int y) {
  if (OnPopup) OnPopup(this);
  Rebuild();
  HWND owner = PopupComponent && PopupComponent->HandleAllocated() ? PopupComponent->Handle() : GetActiveWindow();
  UINT id = TrackPopupMenu(Handle(), TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, owner, nullptr);
  if (id) TMenuItem::DispatchCommand(id);
}
