#include "formstorage.h"

#include <algorithm>
#include <climits>

TFormStorage::TFormStorage(TForm* owner) : TComponent(owner), form_(owner) {
  form_->AddHook(this, [this](TForm::THookEvent e) {
    if (!active_) return;
    if (e == TForm::heShow && !restored_) {
      restored_ = true;
      RestoreFormPlacement();
    } else if (e == TForm::heClose || e == TForm::heDestroy) {
      SaveFromHook();
    }
  });
}

// Closing goes on whatever the file does: a failure is told once.
void TFormStorage::SaveFromHook() {
  if (saveFailed_) return;
  try {
    SaveFormPlacement();
  } catch (const std::exception&) {
    saveFailed_ = true;
    if (OnSaveError) OnSaveError();
  }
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
    const long long w = ini.ReadInteger(IniSection, L"Placement.Width", form_->Width());
    const long long h = ini.ReadInteger(IniSection, L"Placement.Height", form_->Height());
    const long long x = ini.ReadInteger(IniSection, L"Placement.Left", form_->Left());
    const long long y = ini.ReadInteger(IniSection, L"Placement.Top", form_->Top());
    // A placement saved on another screen, or damaged, still gives a window
    // of a usable size on the screen nearest to where it was.
    RECT wanted{static_cast<LONG>(std::clamp<long long>(x, INT_MIN / 2, INT_MAX / 2)),
                static_cast<LONG>(std::clamp<long long>(y, INT_MIN / 2, INT_MAX / 2)), 0, 0};
    wanted.right = wanted.left + static_cast<LONG>(std::clamp<long long>(w, 1, INT_MAX / 2));
    wanted.bottom = wanted.top + static_cast<LONG>(std::clamp<long long>(h, 1, INT_MAX / 2));
    RECT area;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromRect(&wanted, MONITOR_DEFAULTTONEAREST), &monitor)) {
      area = monitor.rcWork;
    } else {
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    const RECT r = FitPlacement(x, y, w, h, MinWidth, MinHeight, area);
    form_->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (ini.ReadInteger(IniSection, L"Placement.State", 0) == 2) form_->SetWindowState(wsMaximized);
  }
  for (const Value& v : values_)
    if (ini.ValueExists(IniSection, v.key)) v.set(ini.ReadString(IniSection, v.key, L""));
}
