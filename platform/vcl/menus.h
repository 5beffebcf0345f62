// Menus: the main menu, popup menus and their items.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "classes.h"

// A short-cut: a virtual key with modifier bits (ShortCut(VK_F11, 0),
// ShortCut('N', scCtrl)).
using TShortCut = unsigned;
constexpr unsigned scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;
inline TShortCut ShortCut(WORD key, unsigned shift) { return key | shift; }
std::wstring ShortCutToText(TShortCut s);

class TMenu;

// One menu item. Items are components owned by the form; an item in a menu
// leaves it when it is destroyed.
class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;

  const std::wstring& Caption() const { return caption_; }
  void SetCaption(const std::wstring& c);  // "-" is a separator
  bool Checked() const { return checked_; }
  void SetChecked(bool v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut s);
  bool RadioItem = false;
  std::wstring Hint;

  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  void Remove(TMenuItem* item);
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int i) const { return items_.at(i); }
  TMenuItem* Parent() const { return parent_; }
  int MenuIndex() const;

  TNotifyEvent OnClick;
  virtual void Click();

  // WM_COMMAND of a menu: finds the item by its command number.
  static bool DispatchCommand(UINT id);

 private:
  friend class TMenu;
  void Changed();           // rebuilds the Windows menu that shows this item
  void Build(HMENU into);   // appends this item's visible children
  bool FindShortCut(TShortCut s);
  std::wstring caption_;
  bool checked_ = false, enabled_ = true, visible_ = true;
  TShortCut shortCut_ = 0;
  UINT id_;
  TMenuItem* parent_ = nullptr;
  TMenu* menu_ = nullptr;  // set on the root item
  std::vector<TMenuItem*> items_;
};

class TMenu : public TComponent {
 public:
  explicit TMenu(TComponent* owner, bool popup);
  ~TMenu() override;
  TMenuItem* Items() const { return items_; }
  HMENU Handle();
  bool IsShortCut(TShortCut s);

 protected:
  friend class TMenuItem;
  virtual void Rebuild();
  HMENU handle_ = nullptr;
  bool popup_;
  TMenuItem* items_;
};

class TMainMenu : public TMenu {
 public:
  explicit TMainMenu(TComponent* owner) : TMenu(owner, false) {}
  HWND Window = nullptr;  // the form that shows it, for redrawing

 protected:
  void Rebuild() override;
};

class TControl;

class TPopupMenu : public TMenu {
 public:
  explicit TPopupMenu(TComponent* owner) : TMenu(owner, true) {}
  TControl* PopupComponent = nullptr;  // the control it was shown for
  TNotifyEvent OnPopup;                // before it shows: items may change
  void Popup(int x, int y);            // screen coordinates
};
