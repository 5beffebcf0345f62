// Common controls: status bar, list view, progress bar, track bar, tree view.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "controls.h"
#include "stdctrls.h"

// ---- Status bar ------------------------------------------------------------------------

class TStatusBar;

class TStatusPanel {
 public:
  const std::wstring& Text() const { return text_; }
  void SetText(const std::wstring& t);
  int Width() const { return width_; }
  void SetWidth(int w);
  TAlignment Alignment = taLeftJustify;  // before the text is set

 private:
  friend class TStatusBar;
  TStatusBar* bar_ = nullptr;
  int index_ = 0;
  std::wstring text_;
  int width_ = 50;
};

class TStatusBar : public TWinControl {
 public:
  explicit TStatusBar(TComponent* owner);
  TStatusPanel* AddPanel(int width);
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  TStatusPanel* Panels(int i) const { return panels_.at(i).get(); }
  bool SimplePanel = false;
  bool SizeGrip = true;  // shown only when the form can be resized; before the window is made
  void SetSimpleText(const std::wstring& t);

 protected:
  friend class TStatusPanel;
  void CreateParams(TCreateParams& p) override;
  void CreateWnd() override;
  void Resized() override;
  void UpdateParts();
  void UpdateText(int i);

 private:
  std::vector<std::unique_ptr<TStatusPanel>> panels_;
};

// ---- List view (report view) --------------------------------------------------------------

class TListView;

class TListColumn {
 public:
  const std::wstring& Caption() const { return caption_; }
  void SetCaption(const std::wstring& c);
  int Width();
  void SetWidth(int w);
  TAlignment Alignment = taLeftJustify;  // before the column is shown

 private:
  friend class TListView;
  TListView* view_ = nullptr;
  int index_ = 0;
  std::wstring caption_;
  int width_ = 50;
};

class TListItem {
 public:
  const std::wstring& Caption() const { return caption_; }
  void SetCaption(const std::wstring& c);
  TItemStrings SubItems;  // the texts of columns 1, 2, ...
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int i);
  void* Data = nullptr;
  bool Selected();
  void SetSelected(bool v);
  bool Focused();
  void SetFocused(bool v);
  int Index() const;
  void MakeVisible();
  TListView* Owner() const { return view_; }

 private:
  friend class TListView;
  void SetColumnText(int column, const std::wstring& text);
  TListView* view_ = nullptr;
  std::wstring caption_;
  int imageIndex_ = -1;
};

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum TItemChange { ctText, ctImage, ctState };
using TLVSelectItemEvent = std::function<void(TObject* Sender, TListItem* Item, bool Selected)>;
using TLVColumnClickEvent = std::function<void(TObject* Sender, TListColumn* Column)>;
// Before an item is drawn: the handler may change Canvas's font and brush
// colour; DefaultDraw false means it drew the item itself.
using TLVCustomDrawItemEvent = std::function<void(TListView* Sender, TListItem* Item, bool& DefaultDraw)>;
// Owner drawing (OwnerDraw, report view): the handler draws the whole row on
// Canvas, whose brush and font are set for the row's state.
using TLVDrawItemEvent =
    std::function<void(TListView* Sender, TListItem* Item, RECT Rect, TOwnerDrawState State)>;

class TListView : public TWinControl {
 public:
  explicit TListView(TComponent* owner);
  ~TListView() override;

  TViewStyle ViewStyle() const { return viewStyle_; }
  void SetViewStyle(TViewStyle v);
  bool MultiSelect = false;   // before the window is made
  bool ReadOnly = true;       // no label editing
  bool RowSelect = true;
  bool HideSelection = false;
  bool ShowColumnHeaders = true;
  bool OwnerDraw = false;     // before the window is made; OnDrawItem draws

  TListColumn* AddColumn(const std::wstring& caption, int width, TAlignment alignment = taLeftJustify);
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  TListColumn* Columns(int i) const { return columns_.at(i).get(); }

  TListItem* AddItem();  // appended
  TListItem* InsertItem(int index);
  int ItemCount() const { return static_cast<int>(items_.size()); }
  TListItem* Items(int i) const { return items_.at(i).get(); }
  void DeleteItem(int i);
  void ClearItems();
  void BeginUpdate();
  void EndUpdate();

  TListItem* Selected();  // the first selected item, or nullptr
  int SelCount();
  TListItem* ItemFocused();
  TListItem* GetItemAt(int x, int y);
  void SelectAll(bool select);
  int TopIndex();         // the topmost visible row (report and list views)
  int VisibleRowCount();  // rows that fit in the view

  // Shares image lists it does not own (e.g. the shell's system lists).
  void SetImageLists(HIMAGELIST small, HIMAGELIST large);

  using TControl::Canvas;  // for OnCustomDrawItem
  TLVSelectItemEvent OnSelectItem;
  TLVColumnClickEvent OnColumnClick;
  TLVCustomDrawItemEvent OnCustomDrawItem;
  TLVDrawItemEvent OnDrawItem;
  TNotifyEvent OnStartDrag;  // the left button drags the selection

 protected:
  friend class TListItem;
  friend class TListColumn;
  void CreateParams(TCreateParams& p) override;
  void CreateWnd() override;
  void Notify(NMHDR* header, LRESULT& result) override;
  void DrawItem(DRAWITEMSTRUCT* dis) override;
  void WndProc(TMessage& m) override;
  void InsertIntoWindow(int index);
  int IndexOf(const TListItem* item) const;

 private:
  TViewStyle viewStyle_ = vsReport;
  std::vector<std::unique_ptr<TListColumn>> columns_;
  std::vector<std::unique_ptr<TListItem>> items_;
  HIMAGELIST small_ = nullptr, large_ = nullptr;
};

// ---- Progress and track bars ------------------------------------------------------------------

class TProgressBar : public TWinControl {
 public:
  explicit TProgressBar(TComponent* owner);
  int Min() const { return min_; }
  int Max() const { return max_; }
  void SetRange(int min, int max);
  int Position() const { return position_; }
  void SetPosition(int p);

 protected:
  void CreateParams(TCreateParams& p) override;
  void CreateWnd() override;

 private:
  int min_ = 0, max_ = 100, position_ = 0;
};

enum TTrackBarOrientation { trHorizontal, trVertical };
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };

class TTrackBar : public TWinControl {
 public:
  explicit TTrackBar(TComponent* owner);
  int Min() const { return min_; }
  int Max() const { return max_; }
  void SetRange(int min, int max);
  int Position();
  void SetPosition(int p);  // does not fire OnChange
  int Frequency = 1;        // before the window is made
  TTrackBarOrientation Orientation = trHorizontal;
  TTickMark TickMarks = tmBottomRight;
  TNotifyEvent OnChange;    // the user moved the thumb

 protected:
  void CreateParams(TCreateParams& p) override;
  void CreateWnd() override;
  void Scrolled(WORD code) override;

 private:
  int min_ = 0, max_ = 10, position_ = 0;
};

// ---- Tree view ------------------------------------------------------------------------------------

class TTreeView;

class TTreeNode {
 public:
  const std::wstring& Text() const { return text_; }
  void* Data = nullptr;
  TTreeNode* Parent() const { return parent_; }
  int Count() const { return static_cast<int>(children_.size()); }
  TTreeNode* Item(int i) const { return children_.at(i).get(); }
  void Expand();

 private:
  friend class TTreeView;
  TTreeView* view_ = nullptr;
  TTreeNode* parent_ = nullptr;
  HTREEITEM handle_ = nullptr;
  std::wstring text_;
  std::vector<std::unique_ptr<TTreeNode>> children_;
};

class TTreeView : public TWinControl {
 public:
  explicit TTreeView(TComponent* owner);
  TTreeNode* AddChild(TTreeNode* parent, const std::wstring& text);  // parent nullptr: a root
  void Clear();
  int RootCount() const { return static_cast<int>(roots_.size()); }
  TTreeNode* Roots(int i) const { return roots_.at(i).get(); }
  TTreeNode* Selected();
  void Select(TTreeNode* node);
  TNotifyEvent OnChange;  // the selection changed

 protected:
  void CreateParams(TCreateParams& p) override;
  void CreateWnd() override;
  void Notify(NMHDR* header, LRESULT& result) override;

 private:
  void Insert(TTreeNode* node);
  TTreeNode* Find(HTREEITEM h, const std::vector<std::unique_ptr<TTreeNode>>& in);
  std::vector<std::unique_ptr<TTreeNode>> roots_;
};

// ---- Header ---------------------------------------------------------------------------------------

class THeader : public TWinControl {
 public:
  explicit THeader(TComponent* owner);
  void AddSection(const std::wstring& text, int width);
  int SectionCount() const { return static_cast<int>(sections_.size()); }
  int SectionWidth(int i);
  void SetSectionWidth(int i, int width);
  const std::wstring& SectionText(int i) const { return sections_.at(i).first; }
  void SetSectionText(int i, const std::wstring& text);
  TNotifyEvent OnSized;  // a section's width was changed by dragging

 protected:
  void CreateParams(TCreateParams& p) override;
  void CreateWnd() override;
  void Notify(NMHDR* header, LRESULT& result) override;
  void UpdateSection(int i);

 private:
  std::vector<std::pair<std::wstring, int>> sections_;
};
