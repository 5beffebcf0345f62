#include "formstorage.h"

#include <algorithm>

TFormStorage::TFormStorage(TForm* owner) : TComponent(owner), form_(owner) {
  form_->AddHook(this, [this](TForm::THookEvent e) {
    if (!active_) return;
    if (e == TForm::heShow && !restored_) {
      restored_ = true;
      RestoreFormPlacement();
    } else if (e == TForm::heClose || e == TForm::heDestroy) {
      SaveFormPlacement();
    }
  });
}

TFormStorage::~TFormStorage() { form_->RemoveHooks(this); }

void TFormStorage::SetActive(bool v) { active_ = v; }

void TFormStorage::AddStoredValue(const std::wstring& key, std::function<std::wstring()> get,
                                  std::function<void(const std::wstring&)> set) {
  values_.push_back({key, std::move(get), std::move(set)});
}

void TFormStorage::SaveFormPlacement() {
  if (IniFileName.empty()) return;
  TIniFile ini(IniFileName);
  if (StorePlacement && form_->HandleAllocated()) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(form_->Handle(), &wp);
    const RECT& r = wp.rcNormalPosition;
    ini.WriteInteger(IniSection, L"Placement.Left", r.left);
    ini.WriteInteger(IniSection, L"Placement.Top", r.top);
    ini.WriteInteger(IniSection, L"Placement.Width", r.right - r.left);
    ini.WriteInteger(IniSection, L"Placement.Height", r.bottom - r.top);
    ini.WriteInteger(IniSection, L"Placement.State", wp.showCmd == SW_SHOWMAXIMIZED ? 2 : 0);
  }
  for (const Value& v : values_) ini.WriteString(IniSection, v.key, v.get());
}

void TFormStorage::RestoreFormPlacement() {
  if (IniFileName.empty()) return;
  TIniFile ini(IniFileName);
  if (StorePlacement && ini.ValueExists(IniSection, L"Placement.Width")) {
    int w = static_cast<int>(ini.ReadInteger(IniSection, L"Placement.Width", form_->Width()));
    int h = static_cast<int>(ini.ReadInteger(IniSection, L"Placement.Height", form_->Height()));
    int x = static_cast<int>(ini.ReadInteger(IniSection, L"Placement.Left", form_->Left()));
    int y = static_cast<int>(ini.ReadInteger(IniSection, L"Placement.Top", form_->Top()));
    // A placement saved on a larger screen still leaves the window reachable.
    RECT area;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    w = std::clamp(w, 50, static_cast<int>(area.right - area.left));
    h = std::clamp(h, 30, static_cast<int>(area.bottom - area.top));
    x = std::clamp(x, static_cast<int>(area.left), static_cast<int>(area.right) - w);
    y = std::clamp(y, static_cast<int>(area.top), static_cast<int>(area.bottom) - h);
    form_->SetBounds(x, y, w, h);
    if (ini.ReadInteger(IniSection, L"Placement.State", 0) == 2) form_->SetWindowState(wsMaximized);
  }
  for (const Value& v : values_)
    if (ini.ValueExists(IniSection, v.key)) v.set(ini.ReadString(IniSection, v.key, L""));
}
