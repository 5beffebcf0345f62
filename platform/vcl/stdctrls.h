// Standard controls: buttons, labels, panels, edits, lists.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "controls.h"

// The strings of a list control, kept in step with its window.
class TItemStrings {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const std::wstring& operator[](int i) const { return items_.at(i).s; }
  void* Object(int i) const { return items_.at(i).obj; }
  void SetObject(int i, void* obj) { items_.at(i).obj = obj; }
  int Add(const std::wstring& s, void* obj = nullptr);
  void Insert(int i, const std::wstring& s, void* obj = nullptr);
  void Set(int i, const std::wstring& s);
  void Delete(int i);
  void Exchange(int a, int b);
  void Move(int from, int to);
  void Clear();
  int IndexOf(const std::wstring& s) const;  // same-text comparison
  bool Sorted = false;  // Add keeps same-text order (the window's own sorting is not used)
  std::vector<std::wstring> Strings() const;
  void Assign(const std::vector<std::wstring>& strings);

  // The control's side: told of every change.
  std::function<void(int index, const std::wstring& s)> Inserted;
  std::function<void(int index)> Deleted;
  std::function<void()> Cleared;

 private:
  struct Item {
    std::wstring s;
    void* obj;
  };
  std::vector<Item> items_;
};

class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* owner);
  ~TButton() override;
  bool Default() const { return default_; }
  void SetDefault(bool v);  // Enter clicks it
  bool Cancel() const { return cancel_; }
  void SetCancel(bool v);   // Esc clicks it
  int ModalResult = 0;      // set on the form when clicked
  void Click() override;

 protected:
  void CreateParams(TCreateParams& p) override;
  void CreateWnd() override;
  void CommandNotify(WORD code) override;

 private:
  void Register();  // with the form, for Enter and Esc
  bool default_ = false, cancel_ = false;
};

class TCheckBox : public TWinControl {
 public:
  explicit TCheckBox(TComponent* owner);
  bool Checked();
  void SetChecked(bool v);  // does not fire OnClick

 protected:
  void CreateParams(TCreateParams& p) override;
  void CreateWnd() override;
  void CommandNotify(WORD code) override;
  bool checked_ = false;
};

class TRadioButton : public TCheckBox {
 public:
  explicit TRadioButton(TComponent* owner) : TCheckBox(owner) {}

 protected:
  void CreateParams(TCreateParams& p) override;
};

class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(TComponent* owner);

 protected:
  void CreateParams(TCreateParams& p) override;
  void WndProc(TMessage& m) override;  // the system box leaves its inside unpainted
};

// Radio buttons in a group box, one per item; ItemIndex is the checked one.
class TRadioGroup : public TGroupBox {
 public:
  explicit TRadioGroup(TComponent* owner);
  TItemStrings Items;
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int i);  // does not fire OnClick
  int Columns = 1;

 private:
  void Arrange();
  std::vector<TRadioButton*> buttons_;
  int itemIndex_ = -1;

 protected:
  void Resized() override;
};

class TEdit : public TWinControl {
 public:
  explicit TEdit(TComponent* owner);
  std::wstring Text() const { return Caption(); }
  void SetText(const std::wstring& t) { SetCaption(t); }
  int MaxLength = 0;
  bool ReadOnly = false;
  void SelectAll();
  TNotifyEvent OnChange;

 protected:
  void CreateParams(TCreateParams& p) override;
  void CreateWnd() override;
  void CommandNotify(WORD code) override;
};

enum TComboBoxStyle { csDropDown, csDropDownList };

// An edit that takes what its mask allows. Masks of digits ('0' a digit,
// '9' an optional digit, with VCL's "!" and ";0; " decorations) are what the
// programs use: the edit takes that many digits and Text gives them.
class TMaskEdit : public TEdit {
 public:
  explicit TMaskEdit(TComponent* owner) : TEdit(owner) {}
  std::wstring EditMask;  // before the window is made

 protected:
  void CreateParams(TCreateParams& p) override;
  void CreateWnd() override;

 private:
  int MaskLength() const;
};

class TComboBox : public TWinControl {
 public:
  explicit TComboBox(TComponent* owner);
  TItemStrings Items;
  TComboBoxStyle Style = csDropDown;  // before the window is made
  int DropDownCount = 8;
  int ItemIndex();
  void SetItemIndex(int i);
  // During OnChange for a picked item: that item, although the edit still
  // shows the old text until the selection change is over.
  std::wstring Text() const { return inSelChange_ ? caption_ : Caption(); }
  void SetText(const std::wstring& t);
  TNotifyEvent OnChange;  // the user typed or picked an item
  // Width of the drop-down list in pixels: at least the combo's own width.
  void SetDropDownWidth(int pixels);
  // The width that shows the longest item whole in the combo's font.
  int LongestItemWidth();

 protected:
  void CreateParams(TCreateParams& p) override;
  void CreateWnd() override;
  void CommandNotify(WORD code) override;

 private:
  int itemIndex_ = -1;
  bool inSelChange_ = false;
};

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed };
using TDrawItemEvent = std::function<void(TWinControl* Control, int Index, RECT Rect, TOwnerDrawState State)>;

class TListBox : public TWinControl {
 public:
  explicit TListBox(TComponent* owner);
  TItemStrings Items;
  TListBoxStyle Style = lbStandard;  // before the window is made
  int ItemHeight = 16;               // owner draw
  bool MultiSelect = false;          // before the window is made
  int ItemIndex();
  void SetItemIndex(int i);
  bool Selected(int i);
  void SetSelected(int i, bool v);
  int SelCount();
  int TopIndex();
  void SetTopIndex(int i);
  int ItemAtPos(POINT p);  // -1 when no item is there
  RECT ItemRect(int i);
  using TControl::Canvas;  // for OnDrawItem
  TDrawItemEvent OnDrawItem;

 protected:
  void CreateParams(TCreateParams& p) override;
  void CreateWnd() override;
  void CommandNotify(WORD code) override;
  void DrawItem(DRAWITEMSTRUCT* dis) override;
  void MeasureItem(MEASUREITEMSTRUCT* mis) override;
};

enum TTextLayout { tlTop, tlCenter, tlBottom };

// Text painted on the parent's background.
class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* owner);
  TAlignment Alignment = taLeftJustify;
  TTextLayout Layout = tlTop;
  bool WordWrap = false;
  bool ShowAccelChar = true;  // "&&" shows one '&'
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  bool Transparent = false;   // draw no background

 protected:
  void CreateParams(TCreateParams& p) override;
  void Paint() override;
  void WndProc(TMessage& m) override;
  void FontChanged() override;
  void CreateWnd() override;

 private:
  void AdjustSize();
  UINT TextFlags() const;
  bool autoSize_ = true;
};

enum TStaticBorderStyle { sbsNone, sbsSingle, sbsSunken };

class TStaticText : public TWinControl {
 public:
  explicit TStaticText(TComponent* owner);
  TAlignment Alignment = taLeftJustify;  // before the window is made
  TStaticBorderStyle BorderStyle = sbsNone;

 protected:
  void CreateParams(TCreateParams& p) override;
};

enum TPanelBevel { bvNone, bvLowered, bvRaised };

class TPanel : public TCustomControl {
 public:
  explicit TPanel(TComponent* owner);
  TPanelBevel BevelOuter = bvRaised;
  TPanelBevel BevelInner = bvNone;
  int BevelWidth = 1;
  int BorderWidth = 0;
  TAlignment Alignment = taCenter;

 protected:
  void CreateParams(TCreateParams& p) override;
  void Paint() override;
  RECT AlignArea() override;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

class TBevel : public TGraphicControl {
 public:
  explicit TBevel(TComponent* owner);
  TBevelShape Shape = bsBox;
  TBevelStyle Style = bsLowered;

 protected:
  void CreateParams(TCreateParams& p) override;
  void Paint() override;
};
