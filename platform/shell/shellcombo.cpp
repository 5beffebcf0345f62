// TJamShellCombo: the desktop, the drives and the folder shown, in one
// drop-down list; picking an entry moves the linked views there.
#include <windows.h>

#include "shell.h"

namespace {

bool SameFolder(const std::wstring& a, const std::wstring& b) {
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

}  // namespace

TJamShellCombo::TJamShellCombo(TComponent* owner) : TComboBox(owner) {
  Style = csDropDownList;
  DropDownCount = 16;
  Rebuild(L"");
}

void TJamShellCombo::SetShellLink(TJamShellLink* link) {
  link_ = link;
  if (link) link->combo_ = this;
}

std::wstring TJamShellCombo::PathOf(int i) const {
  return i >= 0 && i < static_cast<int>(paths_.size()) ? paths_[i] : L"";
}

void TJamShellCombo::Rebuild(const std::wstring& path) {
  Items.Clear();
  paths_.clear();
  auto add = [this](const std::wstring& text, const std::wstring& p) {
    Items.Add(text);
    paths_.push_back(p);
  };
  add(L"デスクトップ", shell::DesktopFolder());
  add(L"マイ コンピュータ", L"");
  int at = -1;
  const DWORD drives = GetLogicalDrives();
  for (int d = 0; d < 26; ++d) {
    if (!(drives & (1u << d))) continue;
    const std::wstring root = std::wstring(1, static_cast<wchar_t>(L'A' + d)) + L":\\";
    add(root, root);
    // The folder shown and the folders above it sit under their drive.
    if (path.size() > 3 && SameFolder(path.substr(0, 3), root)) {
      for (size_t slash = path.find(L'\\', 3); slash != std::wstring::npos; slash = path.find(L'\\', slash + 1))
        add(path.substr(0, slash), path.substr(0, slash + 1));
    }
  }
  for (int i = 0; i < static_cast<int>(paths_.size()); ++i)
    if (SameFolder(paths_[i], path) && (i != 1 || path.empty())) at = i;
  TComboBox::SetItemIndex(at);
}

void TJamShellCombo::ShowPath(const std::wstring& path) { Rebuild(path); }

void TJamShellCombo::SetItemIndex(int i) {
  if (i < 0 || i >= static_cast<int>(paths_.size())) {
    TComboBox::SetItemIndex(i);
    return;
  }
  const std::wstring path = paths_[i];
  Rebuild(path);
  if (link_) link_->FolderChanged(this, path);
}

void TJamShellCombo::CommandNotify(WORD code) {
  TComboBox::CommandNotify(code);
  // Moving in the closed list by keyboard changes the selection at once;
  // the views follow when the list closes or the keys stop.
  if (code == CBN_SELENDOK || (code == CBN_SELCHANGE && !SendMessageW(Handle(), CB_GETDROPPEDSTATE, 0, 0))) {
    const int i = ItemIndex();
    if (i >= 0 && i < static_cast<int>(paths_.size())) {
      const std::wstring path = paths_[i];
      if (link_) link_->FolderChanged(this, path);
      Rebuild(path);
    }
  }
}
