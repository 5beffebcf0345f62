#include "controls.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_map>

#include "forms.h"
#include "menus.h"

namespace {

UINT g_nextControlId = 100;

// Which control owns which window. The lookup lies on the way of every
// message, so it stays in the process: a window property would cost a call
// to the system each time.
class TControlRegistry {
 public:
  void Add(HWND wnd, TControl* control) {
    std::lock_guard<std::mutex> lock(lock_);
    controls_[wnd] = control;
  }
  void Remove(HWND wnd) {
    std::lock_guard<std::mutex> lock(lock_);
    controls_.erase(wnd);
  }
  TControl* Find(HWND wnd) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = controls_.find(wnd);
    return it == controls_.end() ? nullptr : it->second;
  }

 private:
  std::mutex lock_;
  std::unordered_map<HWND, TControl*> controls_;
};

// Never destroyed: windows may still be torn down while the program exits.
TControlRegistry& Registry() {
  static auto* registry = new TControlRegistry;
  return *registry;
}

void EnsureWindowClass(const std::wstring& name, UINT style, bool icon) {
  static std::set<std::wstring> registered;
  if (registered.count(name)) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = VclWndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  if (icon) wc.hIcon = LoadIconW(wc.hInstance, L"MAINICON");
  wc.lpszClassName = name.c_str();
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw EOSError(L"Cannot register window class " + name);
  registered.insert(name);
}

}  // namespace

HCURSOR CursorHandle(TCursor c) {
  const wchar_t* id = IDC_ARROW;
  switch (c) {
    case crCross: id = IDC_CROSS; break;
    case crIBeam: id = IDC_IBEAM; break;
    case crSizeWE: case crHSplit: id = IDC_SIZEWE; break;
    case crSizeNS: case crVSplit: id = IDC_SIZENS; break;
    case crHourGlass: id = IDC_WAIT; break;
    case crNoDrop: id = IDC_NO; break;
    case crHandPoint: id = IDC_HAND; break;
    default: break;
  }
  return LoadCursorW(nullptr, id);
}

// The one window procedure of the layer. It finds the control, runs its
// message method or its handling, and keeps every exception inside.
LRESULT CALLBACK VclWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  TControl* c = TControl::FromHandle(wnd);
  if (!c && msg == WM_NCCREATE) {
    c = static_cast<TControl*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    if (c) {
      c->handle_ = wnd;
      Registry().Add(wnd, c);
    }
  }
  if (!c) return DefWindowProcW(wnd, msg, wp, lp);
  if (msg >= WM_MOUSEFIRST && msg <= WM_MBUTTONUP && c->ShowHint && !c->hint_.empty() && !c->dying_)
    if (TForm* form = c->ParentForm()) form->RelayToolHint(wnd, msg, wp, lp);
  TMessage m{msg, wp, lp, 0};
  if (c->dying_) {
    c->DefaultHandler(m);
  } else {
    Guarded([&] { c->Dispatch(m); });
  }
  if (msg == WM_NCDESTROY) {
    c->ReleaseBorrowedDc();
    Registry().Remove(wnd);
    if (c->systemProc_) SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(c->systemProc_));
    c->systemProc_ = nullptr;
    c->handle_ = nullptr;
  }
  return m.Result;
}

// ---- TControl ----------------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner) {
  Font.OnChange = [this] {
    if (!settingFont_) parentFont_ = false;
    FontChanged();
  };
}

TControl::~TControl() {
  MarkDying();
  messageMethods_.clear();
  DestroyHandle();
  if (brush_) DeleteObject(brush_);
  if (parent_) parent_->RemoveControl(this);
}

void TControl::MarkDying() {
  dying_ = true;
  if (auto* w = dynamic_cast<TWinControl*>(this))
    for (TControl* child : w->controls_) child->MarkDying();
}

TControl* TControl::FromHandle(HWND wnd) {
  return wnd ? Registry().Find(wnd) : nullptr;
}

HWND TControl::Handle() {
  if (!handle_) CreateHandle();
  return handle_;
}

void TControl::CreateParams(TCreateParams& p) {
  p.WinClassName = L"TControl";
  p.Style = WS_CHILD | WS_CLIPSIBLINGS;
}

void TControl::CreateHandle() {
  if (handle_ || dying_) return;
  if (parent_ && !parent_->handle_) {
    parent_->Handle();  // makes its children too, this one included
    if (handle_) return;
  }
  TCreateParams p;
  CreateParams(p);
  HWND parentWnd = parent_ ? parent_->handle_ : p.ParentWindow;
  DWORD style = p.Style;
  if (parent_) style |= WS_CHILD;
  if (visible_ && parent_) style |= WS_VISIBLE;
  if (!enabled_) style |= WS_DISABLED;
  HMENU id = parent_ ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(g_nextControlId++)) : nullptr;
  const wchar_t* cls = p.SystemClass;
  if (!cls) {
    EnsureWindowClass(p.WinClassName, p.ClassStyle, p.ClassIcon);
    cls = p.WinClassName.c_str();
  }
  // The system does not always say why a window was refused (a creation
  // message, its display driver): no earlier call's error is reported then.
  SetLastError(ERROR_SUCCESS);
  HWND wnd = CreateWindowExW(p.ExStyle, cls, caption_.c_str(), style, left_, top_, width_, height_, parentWnd, id,
                             GetModuleHandleW(nullptr), this);
  if (!wnd) {
    const DWORD error = GetLastError();
    throw EOSError(L"Cannot create a window of class " + std::wstring(cls) + L" (error " + std::to_wstring(error) + L")");
  }
  if (p.SystemClass) {
    handle_ = wnd;
    Registry().Add(wnd, this);
    systemProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(VclWndProc)));
  }
  CreateWnd();
}

void TControl::DestroyHandle() {
  if (handle_) DestroyWindow(handle_);
}

void TControl::CreateWnd() {
  ApplyFont();
  if (!hint_.empty()) ApplyHint();
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_) parent_->RemoveControl(this);
  if (handle_) DestroyHandle();
  parent_ = parent;
  if (!parent_) return;
  parent_->InsertControl(this);
  if (parentFont_) {
    settingFont_ = true;
    Font.Assign(parent_->Font);
    settingFont_ = false;
  }
  if (parent_->handle_) CreateHandle();
  if (align_ != alNone) parent_->AlignControls();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  bool sized = width != width_ || height != height_;
  bool moved = left != left_ || top != top_;
  if (!sized && !moved) return;
  if (handle_) {
    // WM_WINDOWPOSCHANGED takes the new bounds and reports the resize.
    SetWindowPos(handle_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (sized) Resized();
  }
  if (parent_ && align_ != alNone && visible_) parent_->AlignControls();
}

RECT TControl::ClientRect() {
  RECT r{0, 0, width_, height_};
  if (handle_) GetClientRect(handle_, &r);
  return r;
}

int TControl::ClientWidth() { return ClientRect().right; }
int TControl::ClientHeight() { return ClientRect().bottom; }

POINT TControl::ClientToScreen(POINT p) {
  ::ClientToScreen(Handle(), &p);
  return p;
}

POINT TControl::ScreenToClient(POINT p) {
  ::ScreenToClient(Handle(), &p);
  return p;
}

void TControl::SetAlign(TAlign a) {
  if (a == align_) return;
  align_ = a;
  if (parent_) parent_->AlignControls();
}

void TControl::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  if (handle_) ShowWindow(handle_, v ? SW_SHOWNA : SW_HIDE);
  if (parent_ && align_ != alNone) parent_->AlignControls();
}

void TControl::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  if (handle_) {
    EnableWindow(handle_, v);
    Invalidate();
  }
}

std::wstring TControl::Caption() const {
  if (!handle_ || !systemProc_) return caption_;
  int n = GetWindowTextLengthW(handle_);
  std::wstring s(n + 1, L'\0');
  n = GetWindowTextW(handle_, &s[0], n + 1);
  s.resize(n);
  return s;
}

void TControl::SetCaption(const std::wstring& text) {
  caption_ = text;
  if (handle_) {
    SetWindowTextW(handle_, text.c_str());
    if (PaintsItself()) Invalidate();
  }
}

void TControl::SetHint(const std::wstring& hint) {
  bool had = !hint_.empty();
  hint_ = hint;
  if (had || !hint.empty()) ApplyHint();
}

void TControl::ApplyHint() {
  if (!handle_ || !ShowHint) return;
  if (TForm* form = ParentForm()) form->SetToolHint(handle_, hint_);
}

TColor TControl::Color() const {
  if (parentColor_ && parent_) return parent_->Color();
  return color_;
}

void TControl::SetColor(TColor c) {
  color_ = c;
  parentColor_ = false;
  Invalidate();
}

void TControl::SetParentColor(bool v) {
  parentColor_ = v;
  Invalidate();
}

void TControl::SetParentFont(bool v) {
  parentFont_ = v;
  if (v && parent_) {
    settingFont_ = true;
    Font.Assign(parent_->Font);
    settingFont_ = false;
  }
}

void TControl::FontChanged() {
  ApplyFont();
  if (PaintsItself()) Invalidate();
}

void TControl::ApplyFont() {
  if (handle_) SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(Font.Handle()), TRUE);
}

TOwnerDrawState TControl::BeginOwnerDraw(const DRAWITEMSTRUCT* dis) {
  TOwnerDrawState state = ((dis->itemState & ODS_SELECTED) ? odSelected : 0) |
                          ((dis->itemState & ODS_FOCUS) ? odFocused : 0) |
                          ((dis->itemState & ODS_DISABLED) ? odDisabled : 0);
  TCanvas& c = DrawCanvas();
  c.Font.Assign(Font);
  c.Brush.Style = bsSolid;
  c.Brush.Color = (state & odSelected) ? clHighlight : Color();
  if (state & odSelected) c.Font.SetColor(clHighlightText);
  c.SetHandle(dis->hDC);
  return state;
}

TCanvas& TControl::Canvas() {
  if (!canvas_.Handle() && handle_) {
    borrowedDc_ = GetDC(handle_);
    canvas_.Font.Assign(Font);
    canvas_.Brush.Color = Color();
    canvas_.Brush.Style = bsSolid;
    canvas_.SetHandle(borrowedDc_);
  }
  return canvas_;
}

void TControl::ReleaseBorrowedDc() {
  if (!borrowedDc_) return;
  canvas_.SetHandle(nullptr);
  ReleaseDC(handle_, borrowedDc_);
  borrowedDc_ = nullptr;
}

HBRUSH TControl::BackgroundBrush() {
  TColor c = Color();
  if (!brush_ || brushColor_ != c) {
    if (brush_) DeleteObject(brush_);
    brush_ = CreateSolidBrush(ColorToRGB(c));
    brushColor_ = c;
  }
  return brush_;
}

void TControl::Invalidate() {
  if (handle_) InvalidateRect(handle_, nullptr, TRUE);
}

void TControl::Update() {
  if (handle_) UpdateWindow(handle_);
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

void TControl::PaintNow() {
  if (!handle_ || !PaintsItself() || !IsWindowVisible(handle_)) return;
  Guarded([&] { Paint(); });  // on the context Canvas() borrows and keeps
}

void TControl::BringToFront() {
  if (handle_) SetWindowPos(handle_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

TForm* TControl::ParentForm() {
  TControl* c = this;
  while (c->parent_) c = c->parent_;
  return dynamic_cast<TForm*>(c);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

LRESULT TControl::Perform(UINT msg, WPARAM wp, LPARAM lp) {
  TMessage m{msg, wp, lp, 0};
  Dispatch(m);
  return m.Result;
}

void TControl::Dispatch(TMessage& m) {
  auto it = messageMethods_.find(m.Msg);
  if (it != messageMethods_.end()) {
    auto method = it->second;  // a method may change the table
    method(m);
  } else {
    WndProc(m);
  }
}

void TControl::DefaultHandler(TMessage& m) {
  m.Result = systemProc_ ? CallWindowProcW(systemProc_, handle_, m.Msg, m.WParam, m.LParam)
                         : DefWindowProcW(handle_, m.Msg, m.WParam, m.LParam);
}

TShiftState TControl::ShiftFromKeys(WPARAM keys) const {
  TShiftState s = 0;
  if (keys & MK_SHIFT) s |= ssShift;
  if (keys & MK_CONTROL) s |= ssCtrl;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  if (keys & MK_LBUTTON) s |= ssLeft;
  if (keys & MK_RBUTTON) s |= ssRight;
  if (keys & MK_MBUTTON) s |= ssMiddle;
  return s;
}

void TControl::Resized() {
  if (OnResize) OnResize(this);
}

void TControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_ERASEBKGND:
      if (!systemProc_) {
        RECT r;
        GetClientRect(handle_, &r);
        FillRect(reinterpret_cast<HDC>(m.WParam), &r, BackgroundBrush());
        m.Result = 1;
        return;
      }
      break;
    case WM_PAINT:
      if (PaintsItself()) {
        ReleaseBorrowedDc();
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(handle_, &ps);
        canvas_.Font.Assign(Font);
        canvas_.Brush.Color = Color();
        canvas_.Brush.Style = bsSolid;
        canvas_.SetHandle(dc);
        try {
          Paint();
        } catch (...) {
          canvas_.SetHandle(nullptr);
          EndPaint(handle_, &ps);
          throw;
        }
        canvas_.SetHandle(nullptr);
        EndPaint(handle_, &ps);
        return;
      }
      break;
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(m.LParam);
      bool sized = false;
      if (!(wp->flags & SWP_NOMOVE)) {
        left_ = wp->x;
        top_ = wp->y;
      }
      if (!(wp->flags & SWP_NOSIZE)) {
        sized = wp->cx != width_ || wp->cy != height_;
        width_ = wp->cx;
        height_ = wp->cy;
      }
      DefaultHandler(m);
      if (sized) Resized();
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      TMouseButton b = m.Msg == WM_RBUTTONDOWN ? mbRight : m.Msg == WM_MBUTTONDOWN ? mbMiddle : mbLeft;
      if (ClicksOnMouseUp() && b == mbLeft) {
        pressed_ = true;
        SetCapture(handle_);
      }
      DefaultHandler(m);
      TShiftState shift = ShiftFromKeys(m.WParam) | (m.Msg == WM_LBUTTONDBLCLK ? ssDouble : 0);
      if (m.Msg == WM_LBUTTONDBLCLK && OnDblClick) OnDblClick(this);
      if (OnMouseDown) OnMouseDown(this, b, shift, GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
      return;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      TMouseButton b = m.Msg == WM_RBUTTONUP ? mbRight : m.Msg == WM_MBUTTONUP ? mbMiddle : mbLeft;
      DefaultHandler(m);
      POINT p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
      if (b == mbLeft && pressed_) {
        pressed_ = false;
        ReleaseCapture();
        RECT r = ClientRect();
        if (PtInRect(&r, p)) Click();
      }
      if (OnMouseUp) OnMouseUp(this, b, ShiftFromKeys(m.WParam), p.x, p.y);
      return;
    }
    case WM_CAPTURECHANGED:
      pressed_ = false;
      break;
    case WM_MOUSEMOVE:
      DefaultHandler(m);
      if (OnMouseMove) OnMouseMove(this, ShiftFromKeys(m.WParam), GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
      return;
    case WM_SETCURSOR:
      if (Screen->Cursor() != crDefault) {
        SetCursor(CursorHandle(Screen->Cursor()));
        m.Result = TRUE;
        return;
      }
      if (Cursor != crDefault && LOWORD(m.LParam) == HTCLIENT) {
        SetCursor(CursorHandle(Cursor));
        m.Result = TRUE;
        return;
      }
      break;
    case WM_CONTEXTMENU:
      if (PopupMenu) {
        POINT p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
        if (p.x == -1 && p.y == -1) p = ClientToScreen({0, 0});
        PopupMenu->PopupComponent = this;
        PopupMenu->Popup(p.x, p.y);
        return;
      }
      break;
    default:
      break;
  }
  DefaultHandler(m);
}

// ---- TWinControl ------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  MarkDying();
  DestroyHandle();
  for (TControl* c : controls_) c->parent_ = nullptr;
  controls_.clear();
}

void TWinControl::InsertControl(TControl* c) { controls_.push_back(c); }

void TWinControl::RemoveControl(TControl* c) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), c), controls_.end());
}

void TWinControl::CreateWnd() {
  TControl::CreateWnd();
  for (TControl* c : std::vector<TControl*>(controls_)) c->CreateHandle();
  AlignControls();
}

void TWinControl::Resized() {
  AlignControls();
  TControl::Resized();
}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  for (TControl* c : controls_) {
    if (!c->parentFont_) continue;
    c->settingFont_ = true;
    c->Font.Assign(Font);
    c->settingFont_ = false;
  }
}

void TWinControl::AlignControls() {
  if (aligning_) return;
  aligning_ = true;
  RECT r = AlignArea();
  auto place = [&](TAlign which) {
    for (TControl* c : controls_) {
      if (c->align_ != which || !c->visible_) continue;
      switch (which) {
        case alTop:
          c->SetBounds(r.left, r.top, r.right - r.left, c->height_);
          r.top += c->height_;
          break;
        case alBottom:
          r.bottom -= c->height_;
          c->SetBounds(r.left, r.bottom, r.right - r.left, c->height_);
          break;
        case alLeft:
          c->SetBounds(r.left, r.top, c->width_, std::max(0L, r.bottom - r.top));
          r.left += c->width_;
          break;
        case alRight:
          r.right -= c->width_;
          c->SetBounds(r.right, r.top, c->width_, std::max(0L, r.bottom - r.top));
          break;
        case alClient:
          c->SetBounds(r.left, r.top, std::max(0L, r.right - r.left), std::max(0L, r.bottom - r.top));
          break;
        default:
          break;
      }
    }
  };
  place(alTop);
  place(alBottom);
  place(alLeft);
  place(alRight);
  place(alClient);
  aligning_ = false;
}

void TWinControl::SetFocus() {
  if (Handle()) ::SetFocus(handle_);
}

bool TWinControl::Focused() { return handle_ && Holds(GetFocus()); }

bool TWinControl::Holds(HWND wnd) const { return wnd && (wnd == handle_ || wnd == inner_); }

void TWinControl::AdoptInnerWindow(HWND inner) {
  if (!inner || inner_) return;
  inner_ = inner;
  SetWindowLongPtrW(inner, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  innerProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(inner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(InnerWndProc)));
}

bool TWinControl::KeyEvent(TMessage& m) {
  if (m.Msg == WM_CHAR) {
    if (!OnKeyPress) return false;
    wchar_t key = static_cast<wchar_t>(m.WParam);
    OnKeyPress(this, key);
    if (key == 0) return true;
    m.WParam = key;
    return false;
  }
  const bool down = m.Msg == WM_KEYDOWN || m.Msg == WM_SYSKEYDOWN;
  const TKeyEvent& ev = down ? OnKeyDown : OnKeyUp;
  if (!ev) return false;
  WORD key = static_cast<WORD>(m.WParam);
  TShiftState s = (GetKeyState(VK_SHIFT) < 0 ? ssShift : 0) | (GetKeyState(VK_CONTROL) < 0 ? ssCtrl : 0) |
                  (GetKeyState(VK_MENU) < 0 ? ssAlt : 0);
  ev(this, key, s);
  return key == 0;
}

// The inner window's procedure: its own handling, with the keys and the
// focus changes reported as the owning control's.
LRESULT CALLBACK InnerWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* owner = reinterpret_cast<TWinControl*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
  if (!owner || owner->inner_ != wnd) return DefWindowProcW(wnd, msg, wp, lp);
  const WNDPROC proc = owner->innerProc_;
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
    owner->inner_ = nullptr;
    owner->innerProc_ = nullptr;
    return CallWindowProcW(proc, wnd, msg, wp, lp);
  }
  if (owner->Dying()) return CallWindowProcW(proc, wnd, msg, wp, lp);
  switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR: {
      TMessage m{msg, wp, lp, 0};
      bool swallowed = false;
      Guarded([&] { swallowed = owner->KeyEvent(m); });
      return swallowed ? 0 : CallWindowProcW(proc, wnd, msg, m.WParam, lp);
    }
    case WM_SETFOCUS: {
      const LRESULT r = CallWindowProcW(proc, wnd, msg, wp, lp);
      if (!owner->Holds(reinterpret_cast<HWND>(wp))) Guarded([&] { owner->Entered(); });
      return r;
    }
    case WM_KILLFOCUS: {
      const LRESULT r = CallWindowProcW(proc, wnd, msg, wp, lp);
      if (!owner->Holds(reinterpret_cast<HWND>(wp))) Guarded([&] { owner->FocusLeft(reinterpret_cast<HWND>(wp)); });
      return r;
    }
    default:
      return CallWindowProcW(proc, wnd, msg, wp, lp);
  }
}

// A control is entered and left as the focus moves between the controls of
// its form. The focus going to another program, another window or nowhere
// leaves the form, not the control: it is left only once another control of
// the form takes the focus, and coming back to it does not enter it again.
void TWinControl::Entered() {
  TForm* form = ParentForm();
  if (form && form != this) {
    form->ControlFocused(handle_);
    const HWND before = form->EnteredControl();
    if (before == handle_) return;
    form->SetEnteredControl(handle_);
    if (before && IsChild(form->Handle(), before))
      if (auto* left = dynamic_cast<TWinControl*>(FromHandle(before)); left && left->OnExit) left->OnExit(left);
  }
  if (OnEnter) OnEnter(this);
}

void TWinControl::FocusLeft(HWND to) {
  TForm* form = ParentForm();
  if (form && form != this) {
    if (!to || (to != form->Handle() && !IsChild(form->Handle(), to))) return;
    if (form->EnteredControl() == handle_) form->SetEnteredControl(nullptr);
  }
  if (OnExit) OnExit(this);
}

bool TWinControl::CanFocus() { return handle_ && IsWindowVisible(handle_) && IsWindowEnabled(handle_); }

void TWinControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_COMMAND:
      if (m.LParam) {
        if (auto* child = dynamic_cast<TWinControl*>(FromHandle(reinterpret_cast<HWND>(m.LParam)))) {
          child->CommandNotify(HIWORD(m.WParam));
          return;
        }
      } else if (HIWORD(m.WParam) <= 1) {
        if (TMenuItem::DispatchCommand(LOWORD(m.WParam))) return;
      }
      break;
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(m.LParam);
      if (auto* child = dynamic_cast<TWinControl*>(FromHandle(hdr->hwndFrom))) {
        child->Notify(hdr, m.Result);
        return;
      }
      break;
    }
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(m.LParam);
      if (dis->CtlType == ODT_MENU) {
        break;
      }
      if (auto* child = dynamic_cast<TWinControl*>(FromHandle(dis->hwndItem))) {
        child->DrawItem(dis);
        m.Result = TRUE;
        return;
      }
      break;
    }
    case WM_MEASUREITEM: {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(m.LParam);
      if (auto* child = dynamic_cast<TWinControl*>(FromHandle(GetDlgItem(handle_, mis->CtlID)))) {
        child->MeasureItem(mis);
        m.Result = TRUE;
        return;
      }
      break;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
      if (auto* child = dynamic_cast<TWinControl*>(FromHandle(reinterpret_cast<HWND>(m.LParam)))) {
        child->Scrolled(LOWORD(m.WParam));
        return;
      }
      break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      if (TControl* child = FromHandle(reinterpret_cast<HWND>(m.LParam))) {
        HDC dc = reinterpret_cast<HDC>(m.WParam);
        SetTextColor(dc, ColorToRGB(child->Font.Color()));
        SetBkColor(dc, ColorToRGB(child->Color()));
        m.Result = reinterpret_cast<LRESULT>(child->BackgroundBrush());
        return;
      }
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR:
      if (KeyEvent(m)) return;
      break;
    // A move between this control's window and its inner one neither
    // enters nor leaves the control.
    case WM_SETFOCUS:
      DefaultHandler(m);
      if (!Holds(reinterpret_cast<HWND>(m.WParam))) Entered();
      return;
    case WM_KILLFOCUS:
      DefaultHandler(m);
      if (!Holds(reinterpret_cast<HWND>(m.WParam))) FocusLeft(reinterpret_cast<HWND>(m.WParam));
      return;
    default:
      break;
  }
  TControl::WndProc(m);
}

// ---- Custom and graphic controls ------------------------------------------------------------

void TCustomControl::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.WinClassName = L"TCustomControl";
  p.Style |= WS_CLIPCHILDREN;
}

void TGraphicControl::CreateParams(TCreateParams& p) {
  TControl::CreateParams(p);
  p.WinClassName = L"TGraphicControl";
}

// ---- Utility windows ----------------------------------------------------------------------------

namespace {

LRESULT CALLBACK UtilWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* handler = reinterpret_cast<std::function<bool(TMessage&)>*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
  if (!handler) return DefWindowProcW(wnd, msg, wp, lp);
  TMessage m{msg, wp, lp, 0};
  bool handled = false;
  Guarded([&] { handled = (*handler)(m); });
  if (!handled) m.Result = DefWindowProcW(wnd, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
    delete handler;
  }
  return m.Result;
}

}  // namespace

HWND AllocateHWnd(std::function<bool(TMessage&)> handler) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = UtilWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TPUtilWindow";
    RegisterClassW(&wc);
    registered = true;
  }
  HWND wnd = CreateWindowExW(0, L"TPUtilWindow", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  if (!wnd) throw EOSError(L"Cannot create a utility window");
  SetWindowLongPtrW(wnd, GWLP_USERDATA,
                    reinterpret_cast<LONG_PTR>(new std::function<bool(TMessage&)>(std::move(handler))));
  return wnd;
}

void DeallocateHWnd(HWND wnd) {
  if (wnd) DestroyWindow(wnd);
}
