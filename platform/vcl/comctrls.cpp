#include "comctrls.h"

#include <algorithm>

#include "forms.h"

// ---- TStatusBar ---------------------------------------------------------------------------

TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner) {
  height_ = 19;
  SetAlign(alBottom);
}

void TStatusBar::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.SystemClass = STATUSCLASSNAMEW;
  p.Style |= CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NOMOVEY;
  // A grip offers to resize the window: only on a form that can be resized.
  TForm* form = ParentForm();
  if (SizeGrip && form && (form->BorderStyle() == bsSizeable || form->BorderStyle() == bsSizeToolWin))
    p.Style |= SBARS_SIZEGRIP;
}

void TStatusBar::CreateWnd() {
  TWinControl::CreateWnd();
  UpdateParts();
  for (int i = 0; i < PanelCount(); ++i) UpdateText(i);
}

void TStatusBar::Resized() {
  TWinControl::Resized();
  UpdateParts();
}

TStatusPanel* TStatusBar::AddPanel(int width) {
  panels_.push_back(std::make_unique<TStatusPanel>());
  TStatusPanel* p = panels_.back().get();
  p->bar_ = this;
  p->index_ = PanelCount() - 1;
  p->width_ = width;
  UpdateParts();
  return p;
}

void TStatusBar::UpdateParts() {
  if (!HandleAllocated()) return;
  if (SimplePanel || panels_.empty()) {
    SendMessageW(handle_, SB_SIMPLE, TRUE, 0);
    return;
  }
  SendMessageW(handle_, SB_SIMPLE, FALSE, 0);
  std::vector<int> edges;
  int x = 0;
  for (auto& p : panels_) edges.push_back(x += p->width_);
  edges.back() = -1;  // the last panel takes the rest
  SendMessageW(handle_, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  for (int i = 0; i < PanelCount(); ++i) UpdateText(i);
}

void TStatusBar::UpdateText(int i) {
  if (!HandleAllocated()) return;
  TStatusPanel* p = panels_[i].get();
  // Status bars align by tab characters in front of the text.
  std::wstring t = p->Alignment == taCenter ? L"\t" + p->text_ : p->Alignment == taRightJustify ? L"\t\t" + p->text_ : p->text_;
  SendMessageW(handle_, SB_SETTEXTW, i, reinterpret_cast<LPARAM>(t.c_str()));
}

void TStatusBar::SetSimpleText(const std::wstring& t) {
  if (HandleAllocated()) SendMessageW(handle_, SB_SETTEXTW, 255 | SBT_NOBORDERS, reinterpret_cast<LPARAM>(t.c_str()));
}

void TStatusPanel::SetText(const std::wstring& t) {
  text_ = t;
  bar_->UpdateText(index_);
}

void TStatusPanel::SetWidth(int w) {
  width_ = w;
  bar_->UpdateParts();
}

// ---- TListView -----------------------------------------------------------------------------

TListView::TListView(TComponent* owner) : TWinControl(owner) {
  width_ = 250;
  height_ = 150;
  TabStop = true;
  SetColor(clWindow);
}

TListView::~TListView() {
  // The window goes first, so that it reports no more changes of our items.
  MarkDying();
  DestroyHandle();
}

void TListView::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.SystemClass = WC_LISTVIEWW;
  static const DWORD styles[] = {LVS_ICON, LVS_SMALLICON, LVS_LIST, LVS_REPORT};
  p.Style |= (TabStop ? WS_TABSTOP : 0) | styles[viewStyle_] | LVS_SHAREIMAGELISTS | LVS_SHOWSELALWAYS;
  if (!MultiSelect) p.Style |= LVS_SINGLESEL;
  if (!ReadOnly) p.Style |= LVS_EDITLABELS;
  if (!ShowColumnHeaders) p.Style |= LVS_NOCOLUMNHEADER;
  if (OwnerDraw) p.Style |= LVS_OWNERDRAWFIXED;
  p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TListView::CreateWnd() {
  TWinControl::CreateWnd();
  if (RowSelect) SendMessageW(handle_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  if (small_) SendMessageW(handle_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small_));
  if (large_) SendMessageW(handle_, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(large_));
  for (auto& c : columns_) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    col.fmt = c->Alignment == taRightJustify ? LVCFMT_RIGHT : c->Alignment == taCenter ? LVCFMT_CENTER : LVCFMT_LEFT;
    col.cx = c->width_;
    col.pszText = &c->caption_[0];
    SendMessageW(handle_, LVM_INSERTCOLUMNW, c->index_, reinterpret_cast<LPARAM>(&col));
  }
  for (int i = 0; i < ItemCount(); ++i) InsertIntoWindow(i);
}

void TListView::WndProc(TMessage& m) {
  if (m.Msg == WM_LBUTTONUP || m.Msg == WM_RBUTTONUP) {
    DefaultHandler(m);  // OnMouseUp comes with NM_CLICK / NM_RCLICK
    return;
  }
  TWinControl::WndProc(m);
}

void TListView::SetViewStyle(TViewStyle v) {
  viewStyle_ = v;
  if (!HandleAllocated()) return;
  static const DWORD styles[] = {LVS_ICON, LVS_SMALLICON, LVS_LIST, LVS_REPORT};
  LONG_PTR style = GetWindowLongPtrW(handle_, GWL_STYLE);
  SetWindowLongPtrW(handle_, GWL_STYLE, (style & ~LVS_TYPEMASK) | styles[v]);
}

TListColumn* TListView::AddColumn(const std::wstring& caption, int width, TAlignment alignment) {
  columns_.push_back(std::make_unique<TListColumn>());
  TListColumn* c = columns_.back().get();
  c->view_ = this;
  c->index_ = ColumnCount() - 1;
  c->caption_ = caption;
  c->width_ = width;
  c->Alignment = alignment;
  if (HandleAllocated()) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    col.fmt = alignment == taRightJustify ? LVCFMT_RIGHT : alignment == taCenter ? LVCFMT_CENTER : LVCFMT_LEFT;
    col.cx = width;
    col.pszText = &c->caption_[0];
    SendMessageW(handle_, LVM_INSERTCOLUMNW, c->index_, reinterpret_cast<LPARAM>(&col));
  }
  return c;
}

void TListColumn::SetCaption(const std::wstring& c) {
  caption_ = c;
  if (!view_->HandleAllocated()) return;
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT;
  col.pszText = &caption_[0];
  SendMessageW(view_->Handle(), LVM_SETCOLUMNW, index_, reinterpret_cast<LPARAM>(&col));
}

int TListColumn::Width() {
  if (view_->HandleAllocated()) width_ = static_cast<int>(SendMessageW(view_->Handle(), LVM_GETCOLUMNWIDTH, index_, 0));
  return width_;
}

void TListColumn::SetWidth(int w) {
  width_ = w;
  if (view_->HandleAllocated()) SendMessageW(view_->Handle(), LVM_SETCOLUMNWIDTH, index_, w);
}

int TListView::IndexOf(const TListItem* item) const {
  for (int i = 0; i < ItemCount(); ++i)
    if (items_[i].get() == item) return i;
  return -1;
}

TListItem* TListView::AddItem() { return InsertItem(ItemCount()); }

TListItem* TListView::InsertItem(int index) {
  index = std::clamp(index, 0, ItemCount());
  auto item = std::make_unique<TListItem>();
  TListItem* it = item.get();
  it->view_ = this;
  it->SubItems.Inserted = [it](int i, const std::wstring&) {
    for (int k = i; k < it->SubItems.Count(); ++k) it->SetColumnText(k + 1, it->SubItems[k]);
  };
  it->SubItems.Deleted = [it](int i) {
    for (int k = i; k <= it->SubItems.Count(); ++k)
      it->SetColumnText(k + 1, k < it->SubItems.Count() ? it->SubItems[k] : L"");
  };
  it->SubItems.Cleared = [it] {
    for (int k = 1; k < it->view_->ColumnCount(); ++k) it->SetColumnText(k, L"");
  };
  items_.insert(items_.begin() + index, std::move(item));
  if (HandleAllocated()) InsertIntoWindow(index);
  return it;
}

void TListView::InsertIntoWindow(int index) {
  TListItem* it = items_[index].get();
  LVITEMW lv{};
  lv.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
  lv.iItem = index;
  lv.pszText = &it->caption_[0];
  lv.lParam = reinterpret_cast<LPARAM>(it);
  lv.iImage = it->imageIndex_;
  SendMessageW(handle_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&lv));
  for (int k = 0; k < it->SubItems.Count(); ++k) it->SetColumnText(k + 1, it->SubItems[k]);
}

void TListView::DeleteItem(int i) {
  if (i < 0 || i >= ItemCount()) throw EListError(L"List index out of bounds (" + IntToStr(i) + L")");
  if (HandleAllocated()) SendMessageW(handle_, LVM_DELETEITEM, i, 0);
  items_.erase(items_.begin() + i);
}

void TListView::ClearItems() {
  if (HandleAllocated()) SendMessageW(handle_, LVM_DELETEALLITEMS, 0, 0);
  items_.clear();
}

void TListView::BeginUpdate() {
  if (HandleAllocated()) SendMessageW(handle_, WM_SETREDRAW, FALSE, 0);
}

void TListView::EndUpdate() {
  if (!HandleAllocated()) return;
  SendMessageW(handle_, WM_SETREDRAW, TRUE, 0);
  Invalidate();
}

TListItem* TListView::Selected() {
  if (!HandleAllocated()) return nullptr;
  int i = static_cast<int>(SendMessageW(handle_, LVM_GETNEXTITEM, -1, LVNI_SELECTED));
  return i >= 0 && i < ItemCount() ? items_[i].get() : nullptr;
}

int TListView::SelCount() {
  return HandleAllocated() ? static_cast<int>(SendMessageW(handle_, LVM_GETSELECTEDCOUNT, 0, 0)) : 0;
}

TListItem* TListView::ItemFocused() {
  if (!HandleAllocated()) return nullptr;
  int i = static_cast<int>(SendMessageW(handle_, LVM_GETNEXTITEM, -1, LVNI_FOCUSED));
  return i >= 0 && i < ItemCount() ? items_[i].get() : nullptr;
}

TListItem* TListView::GetItemAt(int x, int y) {
  LVHITTESTINFO hit{};
  hit.pt = {x, y};
  int i = static_cast<int>(SendMessageW(Handle(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  return i >= 0 && i < ItemCount() ? items_[i].get() : nullptr;
}

void TListView::SelectAll(bool select) {
  LVITEMW lv{};
  lv.stateMask = LVIS_SELECTED;
  lv.state = select ? LVIS_SELECTED : 0;
  SendMessageW(Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&lv));
}

int TListView::TopIndex() {
  return HandleAllocated() ? static_cast<int>(SendMessageW(handle_, LVM_GETTOPINDEX, 0, 0)) : 0;
}

int TListView::VisibleRowCount() {
  return HandleAllocated() ? static_cast<int>(SendMessageW(handle_, LVM_GETCOUNTPERPAGE, 0, 0)) : 0;
}

void TListView::SetImageLists(HIMAGELIST small, HIMAGELIST large) {
  small_ = small;
  large_ = large;
  if (!HandleAllocated()) return;
  SendMessageW(handle_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
  SendMessageW(handle_, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(large));
}

void TListView::Notify(NMHDR* h, LRESULT& result) {
  switch (h->code) {
    case NM_CLICK:
    case NM_RCLICK: {
      // The list view's own drag detection swallows the button's release,
      // so the release is reported from here.
      if (h->code == NM_CLICK) Click();
      if (OnMouseUp) {
        DWORD pos = GetMessagePos();
        POINT p = ScreenToClient({static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))});
        TShiftState s = (GetKeyState(VK_SHIFT) < 0 ? ssShift : 0) | (GetKeyState(VK_CONTROL) < 0 ? ssCtrl : 0);
        OnMouseUp(this, h->code == NM_CLICK ? mbLeft : mbRight, s, p.x, p.y);
      }
      break;
    }
    case NM_DBLCLK:
      if (OnDblClick) OnDblClick(this);
      break;
    case LVN_ITEMCHANGED: {
      auto* nm = reinterpret_cast<NMLISTVIEW*>(h);
      bool was = (nm->uOldState & LVIS_SELECTED) != 0, now = (nm->uNewState & LVIS_SELECTED) != 0;
      if ((nm->uChanged & LVIF_STATE) && was != now && OnSelectItem && nm->iItem >= 0 && nm->iItem < ItemCount())
        OnSelectItem(this, items_[nm->iItem].get(), now);
      break;
    }
    case LVN_COLUMNCLICK: {
      auto* nm = reinterpret_cast<NMLISTVIEW*>(h);
      if (OnColumnClick && nm->iSubItem >= 0 && nm->iSubItem < ColumnCount())
        OnColumnClick(this, columns_[nm->iSubItem].get());
      break;
    }
    case NM_CUSTOMDRAW: {
      auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
      if (!OnCustomDrawItem) break;
      if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) {
        result = CDRF_NOTIFYITEMDRAW;
      } else if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        int i = static_cast<int>(cd->nmcd.dwItemSpec);
        if (i < 0 || i >= ItemCount()) break;
        TCanvas& c = DrawCanvas();
        c.Font.Assign(Font);
        c.Brush.Color = Color();
        c.SetHandle(cd->nmcd.hdc);
        bool defaultDraw = true;
        OnCustomDrawItem(this, items_[i].get(), defaultDraw);
        cd->clrText = ColorToRGB(c.Font.Color());
        cd->clrTextBk = ColorToRGB(c.Brush.Color);
        SelectObject(cd->nmcd.hdc, c.Font.Handle());
        c.SetHandle(nullptr);
        result = defaultDraw ? CDRF_NEWFONT : CDRF_SKIPDEFAULT;
      }
      break;
    }
    case LVN_BEGINDRAG:
      if (OnStartDrag) OnStartDrag(this);
      break;
    default:
      break;
  }
}

void TListView::DrawItem(DRAWITEMSTRUCT* dis) {
  int index = static_cast<int>(dis->itemID);
  if (index < 0 || index >= ItemCount()) return;
  TOwnerDrawState state = BeginOwnerDraw(dis);
  TCanvas& c = DrawCanvas();
  TListItem* item = items_[index].get();
  if (OnDrawItem) {
    OnDrawItem(this, item, dis->rcItem, state);
  } else {
    c.FillRect(dis->rcItem);
    c.TextOut(dis->rcItem.left + 2, dis->rcItem.top, item->Caption());
  }
  c.SetHandle(nullptr);
}

void TListItem::SetColumnText(int column, const std::wstring& text) {
  if (!view_->HandleAllocated()) return;
  int i = Index();
  if (i < 0) return;
  LVITEMW lv{};
  lv.iSubItem = column;
  std::wstring copy = text;
  lv.pszText = &copy[0];
  SendMessageW(view_->Handle(), LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&lv));
}

void TListItem::SetCaption(const std::wstring& c) {
  caption_ = c;
  SetColumnText(0, c);
}

void TListItem::SetImageIndex(int i) {
  imageIndex_ = i;
  if (!view_->HandleAllocated() || Index() < 0) return;
  LVITEMW lv{};
  lv.mask = LVIF_IMAGE;
  lv.iItem = Index();
  lv.iImage = i;
  SendMessageW(view_->Handle(), LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&lv));
}

int TListItem::Index() const { return view_->IndexOf(this); }

bool TListItem::Selected() {
  return view_->HandleAllocated() &&
         (SendMessageW(view_->Handle(), LVM_GETITEMSTATE, Index(), LVIS_SELECTED) & LVIS_SELECTED);
}

void TListItem::SetSelected(bool v) {
  LVITEMW lv{};
  lv.stateMask = LVIS_SELECTED;
  lv.state = v ? LVIS_SELECTED : 0;
  SendMessageW(view_->Handle(), LVM_SETITEMSTATE, Index(), reinterpret_cast<LPARAM>(&lv));
}

bool TListItem::Focused() {
  return view_->HandleAllocated() &&
         (SendMessageW(view_->Handle(), LVM_GETITEMSTATE, Index(), LVIS_FOCUSED) & LVIS_FOCUSED);
}

void TListItem::SetFocused(bool v) {
  LVITEMW lv{};
  lv.stateMask = LVIS_FOCUSED;
  lv.state = v ? LVIS_FOCUSED : 0;
  SendMessageW(view_->Handle(), LVM_SETITEMSTATE, Index(), reinterpret_cast<LPARAM>(&lv));
}

void TListItem::MakeVisible() {
  if (view_->HandleAllocated()) SendMessageW(view_->Handle(), LVM_ENSUREVISIBLE, Index(), FALSE);
}

// ---- Progress and track bars ----------------------------------------------------------------------

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner) {
  width_ = 150;
  height_ = 16;
}

void TProgressBar::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.SystemClass = PROGRESS_CLASSW;
}

void TProgressBar::CreateWnd() {
  TWinControl::CreateWnd();
  SendMessageW(handle_, PBM_SETRANGE32, min_, max_);
  SendMessageW(handle_, PBM_SETPOS, position_, 0);
}

void TProgressBar::SetRange(int min, int max) {
  min_ = min;
  max_ = max;
  if (HandleAllocated()) SendMessageW(handle_, PBM_SETRANGE32, min, max);
}

void TProgressBar::SetPosition(int p) {
  position_ = std::clamp(p, min_, max_);
  if (HandleAllocated()) SendMessageW(handle_, PBM_SETPOS, position_, 0);
}

TTrackBar::TTrackBar(TComponent* owner) : TWinControl(owner) {
  width_ = 150;
  height_ = 45;
  TabStop = true;
}

void TTrackBar::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.SystemClass = TRACKBAR_CLASSW;
  p.Style |= (TabStop ? WS_TABSTOP : 0) | TBS_AUTOTICKS | (Orientation == trVertical ? TBS_VERT : TBS_HORZ);
  if (TickMarks == tmTopLeft) p.Style |= TBS_TOP;
  if (TickMarks == tmBoth) p.Style |= TBS_BOTH;
}

void TTrackBar::CreateWnd() {
  TWinControl::CreateWnd();
  SendMessageW(handle_, TBM_SETRANGEMIN, FALSE, min_);
  SendMessageW(handle_, TBM_SETRANGEMAX, FALSE, max_);
  SendMessageW(handle_, TBM_SETTICFREQ, Frequency, 0);
  SendMessageW(handle_, TBM_SETPOS, TRUE, position_);
}

void TTrackBar::SetRange(int min, int max) {
  min_ = min;
  max_ = max;
  if (!HandleAllocated()) return;
  SendMessageW(handle_, TBM_SETRANGEMIN, FALSE, min);
  SendMessageW(handle_, TBM_SETRANGEMAX, TRUE, max);
}

int TTrackBar::Position() {
  if (HandleAllocated()) position_ = static_cast<int>(SendMessageW(handle_, TBM_GETPOS, 0, 0));
  return position_;
}

void TTrackBar::SetPosition(int p) {
  position_ = std::clamp(p, min_, max_);
  if (HandleAllocated()) SendMessageW(handle_, TBM_SETPOS, TRUE, position_);
}

void TTrackBar::Scrolled(WORD code) {
  if (code == TB_ENDTRACK) return;
  Position();
  if (OnChange) OnChange(this);
}

// ---- TTreeView -----------------------------------------------------------------------------------------

TTreeView::TTreeView(TComponent* owner) : TWinControl(owner) {
  width_ = 121;
  height_ = 97;
  TabStop = true;
  SetColor(clWindow);
}

void TTreeView::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.SystemClass = WC_TREEVIEWW;
  p.Style |= (TabStop ? WS_TABSTOP : 0) | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;
  p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TTreeView::Insert(TTreeNode* node) {
  TVINSERTSTRUCTW ins{};
  ins.hParent = node->parent_ ? node->parent_->handle_ : TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM;
  ins.item.pszText = &node->text_[0];
  ins.item.lParam = reinterpret_cast<LPARAM>(node);
  node->handle_ = reinterpret_cast<HTREEITEM>(SendMessageW(handle_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
  for (auto& c : node->children_) Insert(c.get());
}

void TTreeView::CreateWnd() {
  TWinControl::CreateWnd();
  for (auto& r : roots_) Insert(r.get());
}

TTreeNode* TTreeView::AddChild(TTreeNode* parent, const std::wstring& text) {
  auto node = std::make_unique<TTreeNode>();
  TTreeNode* n = node.get();
  n->view_ = this;
  n->parent_ = parent;
  n->text_ = text;
  (parent ? parent->children_ : roots_).push_back(std::move(node));
  if (HandleAllocated()) Insert(n);
  return n;
}

void TTreeView::Clear() {
  if (HandleAllocated()) SendMessageW(handle_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  roots_.clear();
}

TTreeNode* TTreeView::Find(HTREEITEM h, const std::vector<std::unique_ptr<TTreeNode>>& in) {
  for (auto& n : in) {
    if (n->handle_ == h) return n.get();
    if (TTreeNode* f = Find(h, n->children_)) return f;
  }
  return nullptr;
}

TTreeNode* TTreeView::Selected() {
  if (!HandleAllocated()) return nullptr;
  auto h = reinterpret_cast<HTREEITEM>(SendMessageW(handle_, TVM_GETNEXTITEM, TVGN_CARET, 0));
  return h ? Find(h, roots_) : nullptr;
}

void TTreeView::Select(TTreeNode* node) {
  SendMessageW(Handle(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(node ? node->handle_ : nullptr));
}

void TTreeNode::Expand() {
  if (view_->HandleAllocated()) SendMessageW(view_->Handle(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(handle_));
}

void TTreeView::Notify(NMHDR* h, LRESULT&) {
  if (h->code == TVN_SELCHANGEDW && OnChange) OnChange(this);
  if (h->code == NM_CLICK) Click();
}

// ---- THeader ------------------------------------------------------------------------------------------

THeader::THeader(TComponent* owner) : TWinControl(owner) {
  width_ = 250;
  height_ = 25;
}

void THeader::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.SystemClass = WC_HEADERW;
  p.Style |= HDS_HORZ;
}

void THeader::CreateWnd() {
  TWinControl::CreateWnd();
  for (int i = 0; i < SectionCount(); ++i) {
    HDITEMW item{};
    item.mask = HDI_TEXT | HDI_WIDTH;
    item.pszText = &sections_[i].first[0];
    item.cxy = sections_[i].second;
    SendMessageW(handle_, HDM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
  }
}

void THeader::AddSection(const std::wstring& text, int width) {
  sections_.push_back({text, width});
  if (!HandleAllocated()) return;
  HDITEMW item{};
  item.mask = HDI_TEXT | HDI_WIDTH;
  item.pszText = &sections_.back().first[0];
  item.cxy = width;
  SendMessageW(handle_, HDM_INSERTITEMW, SectionCount() - 1, reinterpret_cast<LPARAM>(&item));
}

void THeader::SetSectionWidth(int i, int width) {
  sections_.at(i).second = width;
  UpdateSection(i);
}

void THeader::SetSectionText(int i, const std::wstring& text) {
  sections_.at(i).first = text;
  UpdateSection(i);
}

void THeader::UpdateSection(int i) {
  if (!HandleAllocated()) return;
  HDITEMW item{};
  item.mask = HDI_TEXT | HDI_WIDTH;
  item.pszText = &sections_[i].first[0];
  item.cxy = sections_[i].second;
  SendMessageW(handle_, HDM_SETITEMW, i, reinterpret_cast<LPARAM>(&item));
}

void THeader::Notify(NMHDR* h, LRESULT&) {
  if (h->code != HDN_ENDTRACKW && h->code != HDN_ENDTRACKA) return;
  const auto* n = reinterpret_cast<NMHEADERW*>(h);
  if (n->pitem && (n->pitem->mask & HDI_WIDTH) && n->iItem >= 0 && n->iItem < SectionCount()) {
    sections_[n->iItem].second = n->pitem->cxy;
  }
  if (OnSized) OnSized(this);
}

int THeader::SectionWidth(int i) {
  if (!HandleAllocated()) return sections_.at(i).second;
  HDITEMW item{};
  item.mask = HDI_WIDTH;
  SendMessageW(handle_, HDM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
  return item.cxy;
}
