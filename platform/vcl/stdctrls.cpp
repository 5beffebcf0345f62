#include "stdctrls.h"

#include <algorithm>

#include "forms.h"

// ---- TItemStrings ------------------------------------------------------------------------

int TItemStrings::Add(const std::wstring& s, void* obj) {
  int at = Count();
  if (Sorted) {
    std::wstring key = AnsiUpperCase(s);
    at = static_cast<int>(std::upper_bound(items_.begin(), items_.end(), key,
                                           [](const std::wstring& k, const Item& it) { return k < AnsiUpperCase(it.s); }) -
                          items_.begin());
  }
  Insert(at, s, obj);
  return at;
}

void TItemStrings::Insert(int i, const std::wstring& s, void* obj) {
  if (i < 0 || i > Count()) throw EListError(L"List index out of bounds (" + IntToStr(i) + L")");
  items_.insert(items_.begin() + i, {s, obj});
  if (Inserted) Inserted(i, s);
}

void TItemStrings::Set(int i, const std::wstring& s) {
  void* obj = Object(i);
  Delete(i);
  Insert(i, s, obj);
}

void TItemStrings::Delete(int i) {
  if (i < 0 || i >= Count()) throw EListError(L"List index out of bounds (" + IntToStr(i) + L")");
  items_.erase(items_.begin() + i);
  if (Deleted) Deleted(i);
}

void TItemStrings::Exchange(int a, int b) {
  if (a == b) return;
  Item ia = items_.at(a), ib = items_.at(b);
  Set(a, ib.s);
  items_[a].obj = ib.obj;
  Set(b, ia.s);
  items_[b].obj = ia.obj;
}

void TItemStrings::Move(int from, int to) {
  Item it = items_.at(from);
  Delete(from);
  Insert(to, it.s, it.obj);
}

void TItemStrings::Clear() {
  items_.clear();
  if (Cleared) Cleared();
}

int TItemStrings::IndexOf(const std::wstring& s) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(items_[i].s, s)) return i;
  return -1;
}

std::vector<std::wstring> TItemStrings::Strings() const {
  std::vector<std::wstring> v;
  for (const Item& it : items_) v.push_back(it.s);
  return v;
}

void TItemStrings::Assign(const std::vector<std::wstring>& strings) {
  Clear();
  for (const std::wstring& s : strings) Add(s);
}

// Connects a list control's strings to its window messages.
static void ConnectItems(TItemStrings& items, TControl* control, UINT insertMsg, UINT deleteMsg, UINT resetMsg) {
  items.Inserted = [=](int i, const std::wstring& s) {
    if (control->HandleAllocated())
      SendMessageW(control->Handle(), insertMsg, i, reinterpret_cast<LPARAM>(s.c_str()));
  };
  items.Deleted = [=](int i) {
    if (control->HandleAllocated()) SendMessageW(control->Handle(), deleteMsg, i, 0);
  };
  items.Cleared = [=] {
    if (control->HandleAllocated()) SendMessageW(control->Handle(), resetMsg, 0, 0);
  };
}

static void FillItems(TItemStrings& items, HWND wnd, UINT insertMsg) {
  for (int i = 0; i < items.Count(); ++i) SendMessageW(wnd, insertMsg, i, reinterpret_cast<LPARAM>(items[i].c_str()));
}

// ---- Buttons -------------------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TWinControl(owner) {
  width_ = 75;
  height_ = 25;
  TabStop = true;
}

void TButton::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.SystemClass = L"BUTTON";
  p.Style |= (TabStop ? WS_TABSTOP : 0) | (default_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
}

TButton::~TButton() {
  if (TForm* f = ParentForm()) {
    if (f->DefaultButton() == this) f->SetDefaultButton(nullptr);
    if (f->CancelButton() == this) f->SetCancelButton(nullptr);
  }
}

void TButton::CreateWnd() {
  TWinControl::CreateWnd();
  Register();
}

void TButton::Register() {
  TForm* f = ParentForm();
  if (!f) return;  // again when the window is made
  if (default_) f->SetDefaultButton(this);
  else if (f->DefaultButton() == this) f->SetDefaultButton(nullptr);
  if (cancel_) f->SetCancelButton(this);
  else if (f->CancelButton() == this) f->SetCancelButton(nullptr);
}

void TButton::SetDefault(bool v) {
  default_ = v;
  Register();
  if (HandleAllocated()) SendMessageW(Handle(), BM_SETSTYLE, v ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::SetCancel(bool v) {
  cancel_ = v;
  Register();
}

void TButton::Click() {
  if (ModalResult != 0)
    if (TForm* f = ParentForm()) f->SetModalResult(ModalResult);
  TWinControl::Click();
}

void TButton::CommandNotify(WORD code) {
  if (code == BN_CLICKED) Click();
}

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner) {
  width_ = 97;
  height_ = 17;
  TabStop = true;
}

void TCheckBox::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.SystemClass = L"BUTTON";
  p.Style |= (TabStop ? WS_TABSTOP : 0) | BS_AUTOCHECKBOX;
}

void TCheckBox::CreateWnd() {
  TWinControl::CreateWnd();
  SendMessageW(handle_, BM_SETCHECK, checked_ ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool TCheckBox::Checked() {
  if (HandleAllocated()) checked_ = SendMessageW(handle_, BM_GETCHECK, 0, 0) == BST_CHECKED;
  return checked_;
}

void TCheckBox::SetChecked(bool v) {
  checked_ = v;
  if (HandleAllocated()) SendMessageW(handle_, BM_SETCHECK, v ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TCheckBox::CommandNotify(WORD code) {
  if (code == BN_CLICKED) {
    Checked();
    Click();
  }
}

void TRadioButton::CreateParams(TCreateParams& p) {
  TCheckBox::CreateParams(p);
  p.Style = (p.Style & ~BS_AUTOCHECKBOX) | BS_AUTORADIOBUTTON;
}

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner) {
  width_ = 185;
  height_ = 105;
}

void TGroupBox::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.SystemClass = L"BUTTON";
  p.Style |= BS_GROUPBOX | WS_CLIPCHILDREN;
  p.ExStyle |= WS_EX_CONTROLPARENT;
}

void TGroupBox::WndProc(TMessage& m) {
  if (m.Msg == WM_ERASEBKGND) {
    RECT r;
    GetClientRect(handle_, &r);
    FillRect(reinterpret_cast<HDC>(m.WParam), &r, BackgroundBrush());
    m.Result = 1;
    return;
  }
  TWinControl::WndProc(m);
}

TRadioGroup::TRadioGroup(TComponent* owner) : TGroupBox(owner) {
  auto rebuild = [this] { Arrange(); };
  Items.Inserted = [rebuild](int, const std::wstring&) { rebuild(); };
  Items.Deleted = [rebuild](int) { rebuild(); };
  Items.Cleared = rebuild;
}

void TRadioGroup::SetItemIndex(int i) {
  itemIndex_ = i;
  for (int k = 0; k < static_cast<int>(buttons_.size()); ++k) buttons_[k]->SetChecked(k == i);
}

void TRadioGroup::Resized() {
  TGroupBox::Resized();
  Arrange();
}

void TRadioGroup::Arrange() {
  while (static_cast<int>(buttons_.size()) > Items.Count()) {
    delete buttons_.back();
    buttons_.pop_back();
  }
  while (static_cast<int>(buttons_.size()) < Items.Count()) {
    auto* b = new TRadioButton(this);
    int index = static_cast<int>(buttons_.size());
    b->OnClick = [this, index](TObject*) {
      itemIndex_ = index;
      Click();
    };
    b->SetParent(this);
    buttons_.push_back(b);
  }
  int cols = std::max(1, Columns);
  int rows = (Items.Count() + cols - 1) / cols;
  int top = 16, h = rows ? (height_ - top - 4) / rows : 0;
  int w = (width_ - 16) / cols;
  for (int k = 0; k < Items.Count(); ++k) {
    buttons_[k]->SetCaption(Items[k]);
    buttons_[k]->SetBounds(8 + (k / rows) * w, top + (k % rows) * h, w, std::max(h, 16));
    buttons_[k]->SetChecked(k == itemIndex_);
  }
}

// ---- Edits and lists -----------------------------------------------------------------------

TEdit::TEdit(TComponent* owner) : TWinControl(owner) {
  width_ = 121;
  height_ = 21;
  TabStop = true;
  SetColor(clWindow);
}

void TEdit::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.SystemClass = L"EDIT";
  p.Style |= (TabStop ? WS_TABSTOP : 0) | ES_AUTOHSCROLL | (ReadOnly ? ES_READONLY : 0);
  p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TEdit::CreateWnd() {
  TWinControl::CreateWnd();
  if (MaxLength > 0) SendMessageW(handle_, EM_LIMITTEXT, MaxLength, 0);
}

void TEdit::SelectAll() {
  if (HandleAllocated()) SendMessageW(handle_, EM_SETSEL, 0, -1);
}

void TEdit::CommandNotify(WORD code) {
  if (code == EN_CHANGE && OnChange) OnChange(this);
}

int TMaskEdit::MaskLength() const {
  std::wstring body = EditMask.substr(0, EditMask.find(L';'));
  return static_cast<int>(std::count_if(body.begin(), body.end(), [](wchar_t c) { return c == L'0' || c == L'9'; }));
}

void TMaskEdit::CreateParams(TCreateParams& p) {
  TEdit::CreateParams(p);
  if (MaskLength() > 0) p.Style |= ES_NUMBER;
}

void TMaskEdit::CreateWnd() {
  if (MaskLength() > 0 && (MaxLength == 0 || MaxLength > MaskLength())) MaxLength = MaskLength();
  TEdit::CreateWnd();
}

TComboBox::TComboBox(TComponent* owner) : TWinControl(owner) {
  width_ = 145;
  height_ = 21;
  TabStop = true;
  SetColor(clWindow);
  ConnectItems(Items, this, CB_INSERTSTRING, CB_DELETESTRING, CB_RESETCONTENT);
}

void TComboBox::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.SystemClass = L"COMBOBOX";
  p.Style |= (TabStop ? WS_TABSTOP : 0) | WS_VSCROLL | CBS_AUTOHSCROLL | (Style == csDropDownList ? CBS_DROPDOWNLIST : CBS_DROPDOWN);
}

void TComboBox::CreateWnd() {
  // The drop-down list's height is part of the window's height.
  int visibleHeight = height_;
  height_ = visibleHeight + DropDownCount * 16;
  SetWindowPos(handle_, nullptr, 0, 0, width_, height_, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  TWinControl::CreateWnd();
  // A drop-down combo types into an edit of its own, which has the keys and
  // the focus: they count as the combo's.
  if (Style == csDropDown) AdoptInnerWindow(FindWindowExW(handle_, nullptr, L"Edit", nullptr));
  FillItems(Items, handle_, CB_INSERTSTRING);
  if (itemIndex_ >= 0) SendMessageW(handle_, CB_SETCURSEL, itemIndex_, 0);
  else if (!caption_.empty()) SetWindowTextW(handle_, caption_.c_str());
  height_ = visibleHeight;
}

int TComboBox::ItemIndex() {
  if (HandleAllocated()) itemIndex_ = static_cast<int>(SendMessageW(handle_, CB_GETCURSEL, 0, 0));
  return itemIndex_;
}

void TComboBox::SetItemIndex(int i) {
  itemIndex_ = i;
  if (i >= 0 && i < Items.Count()) caption_ = Items[i];
  if (HandleAllocated()) SendMessageW(handle_, CB_SETCURSEL, i, 0);
}

void TComboBox::SetText(const std::wstring& t) {
  int i = Items.IndexOf(t);
  if (Style == csDropDownList) {
    SetItemIndex(i);
    return;
  }
  caption_ = t;
  itemIndex_ = i;
  if (HandleAllocated()) {
    SendMessageW(handle_, CB_SETCURSEL, i, 0);
    SetWindowTextW(handle_, t.c_str());
  }
}

void TComboBox::CommandNotify(WORD code) {
  if (code == CBN_SELCHANGE) {
    int i = ItemIndex();
    if (i >= 0 && i < Items.Count()) {
      caption_ = Items[i];
      // The edit takes the picked item's text only after this notification:
      // until then Text() answers with the item.
      inSelChange_ = true;
    }
  }
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{inSelChange_};
  if ((code == CBN_SELCHANGE || code == CBN_EDITCHANGE) && OnChange) OnChange(this);
}

void TComboBox::SetDropDownWidth(int pixels) {
  if (HandleAllocated()) SendMessageW(handle_, CB_SETDROPPEDWIDTH, pixels, 0);
}

int TComboBox::LongestItemWidth() {
  if (!HandleAllocated()) return 0;
  HDC dc = GetDC(handle_);
  HGDIOBJ before = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(handle_, WM_GETFONT, 0, 0)));
  int widest = 0;
  for (int i = 0; i < Items.Count(); ++i) {
    SIZE extent{};
    const std::wstring& item = Items[i];
    GetTextExtentPoint32W(dc, item.c_str(), static_cast<int>(item.size()), &extent);
    widest = std::max<int>(widest, extent.cx);
  }
  SelectObject(dc, before);
  ReleaseDC(handle_, dc);
  // Room for the list's frame, its text margins and a vertical scroll bar.
  return widest + 2 * GetSystemMetrics(SM_CXEDGE) + 8 + GetSystemMetrics(SM_CXVSCROLL);
}

TListBox::TListBox(TComponent* owner) : TWinControl(owner) {
  width_ = 121;
  height_ = 97;
  TabStop = true;
  SetColor(clWindow);
  ConnectItems(Items, this, LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT);
}

void TListBox::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.SystemClass = L"LISTBOX";
  p.Style |= (TabStop ? WS_TABSTOP : 0) | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
  if (Style == lbOwnerDrawFixed) p.Style |= LBS_OWNERDRAWFIXED | LBS_HASSTRINGS;
  if (MultiSelect) p.Style |= LBS_EXTENDEDSEL;
  p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TListBox::CreateWnd() {
  TWinControl::CreateWnd();
  if (Style == lbOwnerDrawFixed) SendMessageW(handle_, LB_SETITEMHEIGHT, 0, ItemHeight);
  FillItems(Items, handle_, LB_INSERTSTRING);
}

int TListBox::ItemIndex() {
  if (!HandleAllocated()) return -1;
  if (MultiSelect) return static_cast<int>(SendMessageW(handle_, LB_GETCARETINDEX, 0, 0));
  return static_cast<int>(SendMessageW(handle_, LB_GETCURSEL, 0, 0));
}

void TListBox::SetItemIndex(int i) {
  if (MultiSelect) {
    SendMessageW(Handle(), LB_SETSEL, FALSE, -1);
    if (i >= 0) SendMessageW(Handle(), LB_SETSEL, TRUE, i);
    SendMessageW(Handle(), LB_SETCARETINDEX, i, FALSE);
  } else {
    SendMessageW(Handle(), LB_SETCURSEL, i, 0);
  }
}

bool TListBox::Selected(int i) { return SendMessageW(Handle(), LB_GETSEL, i, 0) > 0; }

void TListBox::SetSelected(int i, bool v) {
  if (MultiSelect) SendMessageW(Handle(), LB_SETSEL, v, i);
  else SendMessageW(Handle(), LB_SETCURSEL, v ? i : -1, 0);
}

int TListBox::SelCount() {
  if (!MultiSelect) return ItemIndex() >= 0 ? 1 : 0;
  return static_cast<int>(SendMessageW(Handle(), LB_GETSELCOUNT, 0, 0));
}

int TListBox::TopIndex() { return static_cast<int>(SendMessageW(Handle(), LB_GETTOPINDEX, 0, 0)); }
void TListBox::SetTopIndex(int i) { SendMessageW(Handle(), LB_SETTOPINDEX, i, 0); }

int TListBox::ItemAtPos(POINT p) {
  LRESULT r = SendMessageW(Handle(), LB_ITEMFROMPOINT, 0, MAKELPARAM(p.x, p.y));
  if (HIWORD(r)) return -1;
  int i = LOWORD(r);
  return i < Items.Count() ? i : -1;
}

RECT TListBox::ItemRect(int i) {
  RECT r{};
  SendMessageW(Handle(), LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
  return r;
}

void TListBox::CommandNotify(WORD code) {
  if (code == LBN_SELCHANGE) Click();
  if (code == LBN_DBLCLK && OnDblClick) OnDblClick(this);
}

void TListBox::MeasureItem(MEASUREITEMSTRUCT* mis) { mis->itemHeight = ItemHeight; }

void TListBox::DrawItem(DRAWITEMSTRUCT* dis) {
  if (static_cast<int>(dis->itemID) < 0) return;
  TOwnerDrawState state = BeginOwnerDraw(dis);
  TCanvas& c = DrawCanvas();
  int index = static_cast<int>(dis->itemID);
  if (OnDrawItem) {
    OnDrawItem(this, index, dis->rcItem, state);
  } else {
    c.FillRect(dis->rcItem);
    if (index < Items.Count()) c.TextOut(dis->rcItem.left + 2, dis->rcItem.top, Items[index]);
  }
  if (state & odFocused) DrawFocusRect(dis->hDC, &dis->rcItem);
  c.SetHandle(nullptr);
}

// ---- Labels, static text, panels, bevels --------------------------------------------------------

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {
  width_ = 65;
  height_ = 13;
}

void TLabel::CreateParams(TCreateParams& p) {
  TGraphicControl::CreateParams(p);
  p.WinClassName = L"TLabel";
}

UINT TLabel::TextFlags() const {
  UINT f = Alignment == taCenter ? DT_CENTER : Alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
  f |= WordWrap ? DT_WORDBREAK : DT_SINGLELINE;
  if (!WordWrap) f |= Layout == tlCenter ? DT_VCENTER : Layout == tlBottom ? DT_BOTTOM : DT_TOP;
  if (!ShowAccelChar) f |= DT_NOPREFIX;
  return f;
}

void TLabel::Paint() {
  TCanvas& c = Canvas();
  RECT r = ClientRect();
  if (!Transparent) c.FillRect(r);
  SetBkMode(c.Handle(), TRANSPARENT);
  SelectObject(c.Handle(), Font.Handle());
  SetTextColor(c.Handle(), ColorToRGB(Enabled() ? Font.Color() : clGrayText));
  DrawTextW(c.Handle(), caption_.c_str(), static_cast<int>(caption_.size()), &r, TextFlags());
}

void TLabel::SetAutoSize(bool v) {
  autoSize_ = v;
  AdjustSize();
}

void TLabel::AdjustSize() {
  if (!autoSize_ || WordWrap) return;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font.Handle());
  RECT r{0, 0, 0, 0};
  std::wstring text = caption_.empty() ? L" " : caption_;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, TextFlags() | DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  int w = r.right - r.left, h = r.bottom - r.top;
  // Right-aligned labels keep their right edge, centred ones their centre.
  int left = Alignment == taRightJustify ? left_ + width_ - w : Alignment == taCenter ? left_ + (width_ - w) / 2 : left_;
  SetBounds(left, top_, w, h);
}

void TLabel::CreateWnd() {
  TGraphicControl::CreateWnd();
  AdjustSize();
}

void TLabel::FontChanged() {
  TGraphicControl::FontChanged();
  AdjustSize();
}

void TLabel::WndProc(TMessage& m) {
  if (m.Msg == WM_SETTEXT) {
    TGraphicControl::WndProc(m);
    AdjustSize();
    Invalidate();
    return;
  }
  TGraphicControl::WndProc(m);
}

TStaticText::TStaticText(TComponent* owner) : TWinControl(owner) {
  width_ = 65;
  height_ = 17;
}

void TStaticText::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.SystemClass = L"STATIC";
  p.Style |= SS_NOTIFY | (Alignment == taCenter ? SS_CENTER : Alignment == taRightJustify ? SS_RIGHT : SS_LEFT);
  if (BorderStyle == sbsSingle) p.Style |= WS_BORDER;
  if (BorderStyle == sbsSunken) p.Style |= SS_SUNKEN;
}

TPanel::TPanel(TComponent* owner) : TCustomControl(owner) {
  width_ = 185;
  height_ = 41;
}

void TPanel::CreateParams(TCreateParams& p) {
  TCustomControl::CreateParams(p);
  p.WinClassName = L"TPanel";
  p.ExStyle |= WS_EX_CONTROLPARENT;
}

RECT TPanel::AlignArea() {
  RECT r = ClientRect();
  int inset = BorderWidth + (BevelOuter != bvNone ? BevelWidth : 0) + (BevelInner != bvNone ? BevelWidth : 0);
  InflateRect(&r, -inset, -inset);
  return r;
}

static void DrawBevel(HDC dc, RECT& r, bool raised, int width) {
  HPEN light = CreatePen(PS_SOLID, 1, ColorToRGB(raised ? clBtnHighlight : clBtnShadow));
  HPEN dark = CreatePen(PS_SOLID, 1, ColorToRGB(raised ? clBtnShadow : clBtnHighlight));
  for (int i = 0; i < width; ++i) {
    HGDIOBJ old = SelectObject(dc, light);
    MoveToEx(dc, r.left, r.bottom - 1, nullptr);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right - 1, r.top);
    SelectObject(dc, dark);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left - 1, r.bottom - 1);
    SelectObject(dc, old);
    InflateRect(&r, -1, -1);
  }
  DeleteObject(light);
  DeleteObject(dark);
}

void TPanel::Paint() {
  TCanvas& c = Canvas();
  RECT r = ClientRect();
  c.FillRect(r);
  if (BevelOuter != bvNone) DrawBevel(c.Handle(), r, BevelOuter == bvRaised, BevelWidth);
  InflateRect(&r, -BorderWidth, -BorderWidth);
  if (BevelInner != bvNone) DrawBevel(c.Handle(), r, BevelInner == bvRaised, BevelWidth);
  if (!caption_.empty()) {
    SetBkMode(c.Handle(), TRANSPARENT);
    SelectObject(c.Handle(), Font.Handle());
    SetTextColor(c.Handle(), ColorToRGB(Font.Color()));
    UINT f = DT_SINGLELINE | DT_VCENTER |
             (Alignment == taCenter ? DT_CENTER : Alignment == taRightJustify ? DT_RIGHT : DT_LEFT);
    DrawTextW(c.Handle(), caption_.c_str(), static_cast<int>(caption_.size()), &r, f);
  }
}

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) {
  width_ = 50;
  height_ = 50;
}

void TBevel::CreateParams(TCreateParams& p) {
  TGraphicControl::CreateParams(p);
  p.WinClassName = L"TBevel";
}

void TBevel::Paint() {
  TCanvas& c = Canvas();
  RECT r = ClientRect();
  c.FillRect(r);
  HDC dc = c.Handle();
  UINT edge = Style == bsLowered ? EDGE_ETCHED : EDGE_BUMP;
  switch (Shape) {
    case bsBox: DrawEdge(dc, &r, Style == bsLowered ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT); break;
    case bsFrame: DrawEdge(dc, &r, edge, BF_RECT); break;
    case bsTopLine: DrawEdge(dc, &r, edge, BF_TOP); break;
    case bsBottomLine: DrawEdge(dc, &r, edge, BF_BOTTOM); break;
    case bsLeftLine: DrawEdge(dc, &r, edge, BF_LEFT); break;
    case bsRightLine: DrawEdge(dc, &r, edge, BF_RIGHT); break;
    case bsSpacer: break;
  }
}
