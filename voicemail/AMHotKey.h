// TAMHotKeys: system-wide hot keys for a form. Each enabled item is
// registered with the window system for the owner form's window, so its key
// combination reaches the program while another program has the focus. The
// component sits in front of the form's window procedure and passes every
// message on.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/vcl.h"

enum TModifier : uint8_t { modShift = 1, modControl = 2, modAlt = 4, modWin = 8 };
using TModifiers = uint8_t;  // a set of TModifier

// The keys an item can hold, in their order; each stands for the Windows
// virtual-key code of the same name, vkNone for none.
enum TVirtKey : uint8_t {
  vkNone, vkCancel, vkBack, vkTab, vkClear, vkReturn, vkPause, vkCapital, vkEscape, vkSpace,
  vkPrior, vkNext, vkEnd, vkHome, vkLeft, vkUp, vkRight, vkDown, vkSelect, vkExecute,
  vkSnapshot, vkInsert, vkDelete, vkHelp,
  vk0, vk1, vk2, vk3, vk4, vk5, vk6, vk7, vk8, vk9,
  vkA, vkB, vkC, vkD, vkE, vkF, vkG, vkH, vkI, vkJ, vkK, vkL, vkM, vkN, vkO, vkP, vkQ, vkR,
  vkS, vkT, vkU, vkV, vkW, vkX, vkY, vkZ,
  vkNumpad0, vkNumpad1, vkNumpad2, vkNumpad3, vkNumpad4, vkNumpad5, vkNumpad6, vkNumpad7,
  vkNumpad8, vkNumpad9, vkMultiply, vkAdd, vkSeparator, vkSubtract, vkDecimal, vkDivide,
  vkF1, vkF2, vkF3, vkF4, vkF5, vkF6, vkF7, vkF8, vkF9, vkF10, vkF11, vkF12,
  vkF13, vkF14, vkF15, vkF16, vkF17, vkF18, vkF19, vkF20, vkF21, vkF22, vkF23, vkF24,
  vkNumlock, vkScroll, vkApps,
  vkCount
};

// The Windows virtual-key code of a key (0 for vkNone) and its display name
// ("None", "Cancel", ..., "F2", ..., "Apps").
UINT VirtKeyCode(TVirtKey key);
std::wstring VirtKeyName(TVirtKey key);

enum TSaveLoad { slIniFile, slRegister };

class TAMHotKeys;
class THotKeys;

class THotKeyItem {
 public:
  THotKeyItem(THotKeys* collection, int id);

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  TModifiers Modifiers() const { return modifiers_; }
  void SetModifiers(TModifiers value);
  TVirtKey VirtKey() const { return virtKey_; }
  void SetVirtKey(TVirtKey value);
  bool Registered() const { return registered_; }
  int ID() const { return id_; }
  int Index() const;

  void Assign(const THotKeyItem& source);
  std::wstring GetDisplayName() const;

  TNotifyEvent OnHotKey;

 private:
  friend class TAMHotKeys;
  void Register();
  void Unregister();

  THotKeys* collection_;
  int id_;
  bool enabled_ = false;
  TModifiers modifiers_ = 0;
  bool registered_ = false;
  TVirtKey virtKey_ = vkNone;
};

class THotKeys {
 public:
  explicit THotKeys(TAMHotKeys* owner) : owner_(owner) {}
  TAMHotKeys* GetOwner() const { return owner_; }
  THotKeyItem* Add();
  int Count() const { return static_cast<int>(items_.size()); }
  THotKeyItem* Items(int i) const { return items_.at(i).get(); }
  void Assign(const THotKeys& source);

 private:
  TAMHotKeys* owner_;
  int nextId_ = 0;
  std::vector<std::unique_ptr<THotKeyItem>> items_;
};

using THotKeyEvent = std::function<void(TObject* Sender, uint16_t HotKeyIndex)>;

class TAMHotKeys : public TComponent {
 public:
  // Raises Exception when the owner is not a form or already has one.
  explicit TAMHotKeys(TComponent* owner);
  ~TAMHotKeys() override;

  THotKeys& HotKeys() { return *hotKeys_; }
  void SetHotKeys(const THotKeys& value) { hotKeys_->Assign(value); }
  // After the items were set up: registers every enabled one.
  void Loaded();
  HWND OwnerWindow() const;

  THotKeyEvent OnHotKeys;
  TSaveLoad SaveLoadFrom = slRegister;
  std::wstring IniFileName;

 private:
  static LRESULT CALLBACK Hook(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void HotKeyPressed(int id);

  std::unique_ptr<THotKeys> hotKeys_;
  HWND window_ = nullptr;
  WNDPROC savedProc_ = nullptr;
};
