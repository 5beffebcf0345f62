/*
 * Implements forms, the application object and the screen's form list on top of Win32 windows.
 * Each TForm adds itself to Screen's list on construction and removes itself on destruction, and
 * its window gets the hidden application window as ParentWindow. The application's message loop
 * (HandleMessage and ProcessMessage) handles menu shortcuts, Tab, Enter and Escape before
 * dispatching. ShowModal runs that same loop until a modal result is set, keeping the other
 * visible forms disabled meanwhile. Close with caFree posts CM_RELEASE, which leads to Free:
 * destroy hooks and OnDestroy run, then the form is deleted. Handler exceptions go through Guarded
 * to HandleException, which shows them through the dialog seam.
 */
#include "forms.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

#include "dialogs.h"
#include "menus.h"
#include "stdctrls.h"

namespace {
// A private message above WM_APP, so it does not collide with system messages; Release posts it
// and WndProc frees the form when it arrives.
constexpr UINT CM_RELEASE = WM_APP + 0x3F00;

// The dialog or box that keeps `form` disabled: the highest visible and
// enabled message box, common dialog or form of this thread that `form`
// owns; failing that, the highest of them all (a modal form, which the
// application's window owns, or a progress window a command shows while it
// works).
HWND CommandDialog(HWND form) {
  // Top-level windows are walked in z-order from the top, so the first owned match is the highest
  // one; the first window of any owner is kept as the fallback.
  const DWORD thread = GetCurrentThreadId();
  HWND any = nullptr;
  for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (w == form || GetWindowThreadProcessId(w, nullptr) != thread || !IsWindowVisible(w) || !IsWindowEnabled(w))
      continue;
    wchar_t cls[16];
    // "#32770" is the window class of system dialog boxes, which message boxes and common dialogs
    // use.
    const bool box = GetClassNameW(w, cls, 16) && wcscmp(cls, L"#32770") == 0;
    if (!box && !dynamic_cast<TForm*>(TControl::FromHandle(w))) continue;
    // The whole owner chain is walked, so a box owned by a dialog that the form owns still counts
    // as the form's.
    for (HWND owner = GetWindow(w, GW_OWNER); owner; owner = GetWindow(owner, GW_OWNER))
      if (owner == form) return w;
    if (!any) any = w;
  }
  return any;
}

// A close that reaches a form from outside (its close box, the taskbar, End
// task) while one of the program's commands waits for its dialog or box:
// closing then would pull the document from under the command, so the
// close is not acted on; the dialog comes forward instead.
bool CloseWaitsForDialog(TForm* form) {
  if (!form->WaitsForDialog()) return false;
  form->BringDialogForward();
  return true;
}
}  // namespace

// Both globals are created at static initialisation and are not deleted in this file.
TApplication* Application = new TApplication;
TScreen* Screen = new TScreen;

// Nothing leaves Guarded: any exception from body goes to HandleException with no sender, so it
// can wrap event handlers and window procedures.
void Guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    try {
      Application->HandleException(nullptr);
    } catch (...) {
      // The error box itself failed: nothing more can be shown.
    }
  }
}

void Free(TComponent* component) {
  if (!component) return;
  // A form gets DoDestroy before delete, so hooks and OnDestroy run while the form is still whole.
  if (auto* form = dynamic_cast<TForm*>(component)) form->DoDestroy();
  delete component;
}

// ---- TForm ------------------------------------------------------------------------------

TForm::TForm(TComponent* owner, const std::wstring& className) : TWinControl(owner), className_(className) {
  visible_ = false;
  width_ = 320;
  height_ = 240;
  Font.SetName(L"MS Sans Serif");
  // With the removal in the destructor, this keeps Screen's list equal to the set of live forms.
  Screen->forms_.push_back(this);
}

TForm::~TForm() {
  auto& f = Screen->forms_;
  f.erase(std::remove(f.begin(), f.end(), this), f.end());
  // The tip window SetToolHint may have made is destroyed with the form.
  if (tooltip_) DestroyWindow(tooltip_);
}

void TForm::DoCreate() {
  // The created_ flag makes OnCreate run at most once, however often DoCreate is called.
  if (created_) return;
  created_ = true;
  if (OnCreate) Guarded([&] { OnCreate(this); });
}

void TForm::AddHook(TComponent* component, std::function<void(THookEvent)> hook) {
  hooks_.push_back({component, std::move(hook)});
}

void TForm::RemoveHooks(TComponent* component) {
  hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), [&](const auto& h) { return h.first == component; }),
               hooks_.end());
}

void TForm::RunHooks(THookEvent e) {
  // The list is copied, so a hook may add or remove hooks while they run without invalidating the
  // loop.
  auto hooks = hooks_;
  for (auto& h : hooks) h.second(e);
}

void TForm::DoDestroy() {
  Guarded([&] { RunHooks(heDestroy); });
  if (OnDestroy) {
    // OnDestroy is cleared before it is called, so a second DoDestroy does not run it again.
    TNotifyEvent ev = OnDestroy;
    OnDestroy = nullptr;
    Guarded([&] { ev(this); });
  }
}

// bsDialog with biSystemMenu gives WS_POPUP, WS_CAPTION, DS_MODALFRAME and WS_SYSMENU plus the
// clip flags; minimize and maximize boxes are added only for bsSingle and bsSizeable.
DWORD TForm::FrameStyle() const {
  DWORD style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  switch (borderStyle_) {
    case bsNone: style |= WS_POPUP; break;
    case bsSingle: case bsToolWindow: style |= WS_CAPTION | WS_BORDER; break;
    case bsSizeable: case bsSizeToolWin: style |= WS_CAPTION | WS_THICKFRAME; break;
    case bsDialog: style |= WS_POPUP | WS_CAPTION | DS_MODALFRAME; break;
  }
  if (borderStyle_ != bsNone && (borderIcons_ & biSystemMenu)) style |= WS_SYSMENU;
  if (borderStyle_ == bsSingle || borderStyle_ == bsSizeable) {
    if (borderIcons_ & biMinimize) style |= WS_MINIMIZEBOX;
    if (borderIcons_ & biMaximize) style |= WS_MAXIMIZEBOX;
  }
  return style;
}

void TForm::CreateParams(TCreateParams& p) {
  p.WinClassName = className_;
  p.Style = FrameStyle();
  p.ExStyle = WS_EX_CONTROLPARENT;
  if (borderStyle_ == bsDialog) {
    p.ExStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
    p.ClassIcon = false;  // a dialog's title bar shows no icon (wine would draw the class's)
  }
  if (borderStyle_ == bsToolWindow || borderStyle_ == bsSizeToolWin) p.ExStyle |= WS_EX_TOOLWINDOW;
  if (formStyle_ == fsStayOnTop) p.ExStyle |= WS_EX_TOPMOST;
  p.ParentWindow = Application->Handle();
}

void TForm::CreateWnd() {
  // The menu is attached and told its window before the base CreateWnd runs.
  if (menu_) {
    ::SetMenu(handle_, menu_->Handle());
    menu_->Window = handle_;
  }
  if (pendingClientWidth_ >= 0) {
    // The window's own frame decides the outer size for the client size asked.
    int w = pendingClientWidth_, h = pendingClientHeight_;
    // The pending size is cleared first, so SetClientSize measures the real client area instead of
    // storing the size again.
    pendingClientWidth_ = pendingClientHeight_ = -1;
    SetClientSize(w, h);
  }
  TWinControl::CreateWnd();
}

void TForm::SetBounds(int left, int top, int width, int height) { TWinControl::SetBounds(left, top, width, height); }

void TForm::SetClientSize(int width, int height) {
  if (!handle_) {
    // Applied once the window exists, when its frame and menu bar are known.
    pendingClientWidth_ = width;
    pendingClientHeight_ = height;
    return;
  }
  RECT client;
  GetClientRect(handle_, &client);
  // The frame's cost is added back: a window 336 by 278 with a 320 by 240 client, asked for 400 by
  // 300, becomes 416 by 338.
  SetBounds(left_, top_, width_ + width - client.right, height_ + height - client.bottom);
}

void TForm::SetBorderStyle(TFormBorderStyle s) {
  borderStyle_ = s;
  if (handle_) {
    // Setting GWL_STYLE replaces the whole style, so WS_VISIBLE is kept by hand; SWP_FRAMECHANGED
    // makes Windows recompute and redraw the frame.
    SetWindowLongPtrW(handle_, GWL_STYLE, FrameStyle() | (IsWindowVisible(handle_) ? WS_VISIBLE : 0));
    SetWindowPos(handle_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  }
}

void TForm::SetBorderIcons(TBorderIcons icons) {
  borderIcons_ = icons;
  // The border icons are style bits, so the border style is reapplied to rebuild them.
  SetBorderStyle(borderStyle_);
}

void TForm::SetFormStyle(TFormStyle s) {
  formStyle_ = s;
  // Only this window's place in the z-order changes; the window stays.
  if (handle_)
    SetWindowPos(handle_, s == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

TWindowState TForm::WindowState() {
  // A form without a window reports wsNormal.
  if (!handle_) return wsNormal;
  return IsIconic(handle_) ? wsMinimized : IsZoomed(handle_) ? wsMaximized : wsNormal;
}

void TForm::SetWindowState(TWindowState s) {
  ShowWindow(Handle(), s == wsMinimized ? SW_MINIMIZE : s == wsMaximized ? SW_MAXIMIZE : SW_RESTORE);
}

void TForm::SetMenu(TMainMenu* menu) {
  menu_ = menu;
  if (handle_) {
    ::SetMenu(handle_, menu ? menu->Handle() : nullptr);
    if (menu) menu->Window = handle_;
  }
}

void TForm::ApplyPosition() {
  RECT area;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  int x = left_, y = top_;
  TForm* relative = nullptr;
  // poMainFormCenter on the main form itself and poOwnerFormCenter with a non-form owner both find
  // no relative form and centre on the work area instead.
  if (Position == poMainFormCenter && Application->MainForm() != this) relative = Application->MainForm();
  if (Position == poOwnerFormCenter) relative = dynamic_cast<TForm*>(Owner());
  if (relative && relative->HandleAllocated() && IsWindowVisible(relative->handle_)) {
    x = relative->left_ + (relative->width_ - width_) / 2;
    y = relative->top_ + (relative->height_ - height_) / 2;
  } else if (Position != poDesigned && Position != poDefault) {
    x = area.left + (area.right - area.left - width_) / 2;
    y = area.top + (area.bottom - area.top - height_) / 2;
  } else {
    return;
  }
  // Only the left and top edges are clamped: an 800-wide form centred on a 600-wide owner at left
  // 0 gets x = -100, which becomes area.left.
  SetBounds(std::max<int>(x, area.left), std::max<int>(y, area.top), width_, height_);
}

void TForm::SetVisible(bool v) {
  // The early return needs both the flag and the real window to agree, so a form whose window was
  // hidden behind its back (as Application->Minimize does) is shown again.
  if (v == visible_ && (!handle_ || (IsWindowVisible(handle_) != 0) == v)) return;
  visible_ = v;
  if (v) {
    Handle();
    if (!shownOnce_) {
      shownOnce_ = true;
      ApplyPosition();
    }
    // Hooks and OnShow run before the window appears, and the position is applied only on the
    // first showing.
    RunHooks(heShow);
    if (OnShow) OnShow(this);
    if (!visible_) return;  // OnShow may hide it again
    ShowWindow(handle_, SW_SHOW);
    if (formStyle_ == fsStayOnTop)
      SetWindowPos(handle_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetForegroundWindow(handle_);
    if (ActiveControl && ActiveControl->CanFocus()) ActiveControl->SetFocus();
  } else if (handle_) {
    if (OnHide) OnHide(this);
    ShowWindow(handle_, SW_HIDE);
  }
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TForm::Close() {
  // A modal form only sets its result here; the ShowModal loop then runs CloseQuery and OnClose.
  if (modal_) {
    modalResult_ = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  RunHooks(heClose);
  // Closing the main form ends the application whatever action OnClose chose, except caNone.
  if (Application->MainForm() == this) {
    Application->Terminate();
    return;
  }
  if (action == caMinimize) {
    SetWindowState(wsMinimized);
  } else {
    Hide();
    // caFree hides the form now and frees it later through the posted CM_RELEASE, so the caller
    // may still touch the form until the message loop runs again.
    if (action == caFree) Release();
  }
}

void TForm::Release() { PostMessageW(Handle(), CM_RELEASE, 0, 0); }

bool TForm::WaitsForDialog() {
  // A disabled form or a disabled application window means a modal form or a box is still running.
  return (handle_ && !IsWindowEnabled(handle_)) || !IsWindowEnabled(Application->Handle());
}

void TForm::BringDialogForward() {
  if (Application->Minimized()) Application->Restore();
  if (HWND dialog = CommandDialog(Handle())) SetForegroundWindow(dialog);
}

// Only windows this call disabled are returned, so EnableTaskWindows never enables a form that was
// already disabled before.
std::vector<HWND> DisableTaskWindows(const TForm* keep) {
  std::vector<HWND> disabled;
  for (int i = 0; i < Screen->FormCount(); ++i) {
    TForm* f = Screen->Forms(i);
    if (f != keep && f->HandleAllocated() && IsWindowVisible(f->Handle()) && IsWindowEnabled(f->Handle())) {
      EnableWindow(f->Handle(), FALSE);
      disabled.push_back(f->Handle());
    }
  }
  return disabled;
}

void EnableTaskWindows(const std::vector<HWND>& windows) {
  for (HWND w : windows) EnableWindow(w, TRUE);
}

TModalResult TForm::ShowModal() {
  // A form already modal or already shown cannot enter ShowModal.
  if (modal_ || (handle_ && IsWindowVisible(handle_)))
    throw Exception(L"Cannot make a visible window modal");
  Handle();
  // Any mouse capture is released so a drag in another window does not keep the input.
  if (GetCapture()) ReleaseCapture();
  HWND previous = GetActiveWindow();
  const std::vector<HWND> disabled = DisableTaskWindows(this);
  modal_ = true;
  modalResult_ = mrNone;
  try {
    Show();
    // The application's own loop runs until a button, Close or termination sets a result.
    while (modalResult_ == mrNone) {
      Application->HandleMessage();
      // Termination forces mrCancel and skips CloseQuery and OnClose.
      if (Application->Terminated()) modalResult_ = mrCancel;
      if (modalResult_ != mrNone) {
        // Closing may be refused; then the dialog stays.
        if (!Application->Terminated() && !CloseQuery()) {
          modalResult_ = mrNone;
          continue;
        }
        TCloseAction action = caHide;
        if (OnClose && !Application->Terminated()) OnClose(this, action);
        if (action == caNone) modalResult_ = mrNone;
      }
    }
  } catch (...) {
    // The other forms are enabled again even when a handler throws; the exception then passes on.
    modal_ = false;
    EnableTaskWindows(disabled);
    throw;
  }
  modal_ = false;
  EnableTaskWindows(disabled);
  // The other forms are enabled before this one hides, and the previously active window is
  // reactivated only if it still exists.
  RunHooks(heClose);
  Hide();
  if (previous && IsWindow(previous)) SetActiveWindow(previous);
  return modalResult_;
}

bool TForm::DialogKey(WORD key) {
  // Enter goes to the default button and Escape to the cancel button; for Enter, a focused button
  // takes precedence.
  TButton* b = key == VK_RETURN ? defaultButton_ : key == VK_ESCAPE ? cancelButton_ : nullptr;
  if (key == VK_RETURN) {
    // A focused button takes Enter itself.
    if (auto* focused = dynamic_cast<TButton*>(TControl::FromHandle(GetFocus()))) b = focused;
  }
  // A missing, hidden, disabled or windowless button gives false, so the key goes on to normal
  // processing.
  if (!b || !b->Visible() || !b->Enabled() || !b->HandleAllocated() || !IsWindowVisible(b->Handle())) return false;
  b->Click();
  return true;
}

void TForm::SetToolHint(HWND control, const std::wstring& text) {
  if (!Handle()) return;
  if (!tooltip_) {
    // The tip window is made on first use, owned by the form's window.
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0,
                               0, 0, handle_, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 400);  // several lines
  }
  // Lines may be split by a lone CR; the tip wants CR LF.
  std::wstring lines;
  for (size_t i = 0; i < text.size(); ++i) {
    lines += text[i];
    // "a" CR "b" becomes "a" CR LF "b"; a CR already followed by LF is left alone.
    if (text[i] == L'\r' && (i + 1 == text.size() || text[i + 1] != L'\n')) lines += L'\n';
  }
  TTTOOLINFOW ti{};
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  // The tip hears of the mouse through RelayToolHint rather than by
  // subclassing the control, which would cost calls to the system on every
  // message the control gets.
  ti.uFlags = TTF_IDISHWND;
  ti.hwnd = handle_;
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  ti.lpszText = &lines[0];  // the tip keeps its own copy
  // The tool is deleted first so new text replaces the old; empty text leaves it removed.
  SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  if (!text.empty()) SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void TForm::RelayToolHint(HWND control, UINT msg, WPARAM wp, LPARAM lp) {
  // Tips show only if controls pass their mouse messages here.
  if (!tooltip_) return;
  MSG relayed{control, msg, wp, lp, 0, {0, 0}};
  SendMessageW(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}

void TForm::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_CLOSE:
      // A close from outside goes through Close unless a command is still waiting on a dialog.
      if (!CloseWaitsForDialog(this)) Close();
      return;
    case CM_RELEASE:
      Free(this);  // nothing of this form is touched after this
      return;
    case WM_ACTIVATE:
      // On activation focus returns to ActiveControl, else to the last focused child if it is
      // still usable; returning there skips the default focus handling.
      if (LOWORD(m.WParam) != WA_INACTIVE) {
        if (OnActivate) OnActivate(this);
        if (ActiveControl && ActiveControl->CanFocus()) {
          ActiveControl->SetFocus();
          return;
        }
        if (focused_ && IsChild(handle_, focused_) && IsWindowVisible(focused_) && IsWindowEnabled(focused_)) {
          ::SetFocus(focused_);
          return;
        }
      }
      break;
    case WM_SYSCOMMAND:
      // Minimizing the main form minimizes the whole application, which hides all forms.
      if ((m.WParam & 0xFFF0) == SC_MINIMIZE && Application->MainForm() == this) {
        Application->Minimize();
        return;
      }
      break;
    default:
      break;
  }
  TWinControl::WndProc(m);
}

// ---- TApplication ---------------------------------------------------------------------------

namespace {

LRESULT CALLBACK AppWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT result = 0;
  bool handled = false;
  // Guarded keeps handler exceptions from crossing into Windows; unhandled messages go to
  // DefWindowProcW.
  Guarded([&] {
    switch (msg) {
      case WM_ACTIVATE:
        // The hidden window hands activation to the form the user works in.
        if (LOWORD(wp) != WA_INACTIVE) {
          TForm* f = Screen->ActiveForm();
          if (!f) f = Application->MainForm();
          if (f && f->HandleAllocated() && IsWindowVisible(f->Handle()) && IsWindowEnabled(f->Handle())) {
            SetActiveWindow(f->Handle());
            handled = true;
          }
        }
        break;
      case WM_SYSCOMMAND:
        if ((wp & 0xFFF0) == SC_RESTORE) {
          Application->Restore();
          handled = true;
        } else if ((wp & 0xFFF0) == SC_MINIMIZE) {
          Application->Minimize();
          handled = true;
        }
        break;
      case WM_CLOSE:
        if (TForm* main = Application->MainForm()) {
          // A main form without a window is closed directly, as no dialog can be waiting on it.
          if (!main->HandleAllocated() || !CloseWaitsForDialog(main)) main->Close();
        }
        handled = true;
        break;
      case WM_SIZE:
        // Another program restored the minimized application window.
        if (wp == SIZE_RESTORED && Application->Minimized()) Application->Restore();
        break;
      default:
        break;
    }
  });
  return handled ? result : DefWindowProcW(wnd, msg, wp, lp);
}

}  // namespace

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() = default;

HWND TApplication::Handle() {
  // The class is registered and the window made on first request only.
  if (!handle_) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = AppWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = LoadIconW(wc.hInstance, L"MAINICON");
    wc.lpszClassName = L"TApplication";
    RegisterClassW(&wc);
    int x = GetSystemMetrics(SM_CXSCREEN) / 2, y = GetSystemMetrics(SM_CYSCREEN) / 2;
    handle_ = CreateWindowExW(0, L"TApplication", title_.c_str(),
                              WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, x, y, 0, 0,
                              nullptr, nullptr, wc.hInstance, nullptr);
  }
  return handle_;
}

void TApplication::Initialize() {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES |
                                           ICC_PROGRESS_CLASS | ICC_TAB_CLASSES | ICC_TREEVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  Handle();
}

void TApplication::SetTitle(const std::wstring& title) {
  title_ = title;
  if (handle_) SetWindowTextW(handle_, title.c_str());
}

std::wstring TApplication::ExeName() const {
  wchar_t buf[MAX_PATH * 2];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH * 2);
  return std::wstring(buf, n);
}

void TApplication::Run() {
  running_ = true;
  Handle();
  // The application window is shown without taking activation.
  ShowWindow(handle_, SW_SHOWNOACTIVATE);
  // A main window that cannot be made ends the program with the error shown,
  // as a form that cannot be made does.
  if (mainForm_) {
    try {
      mainForm_->Show();
    } catch (...) {
      HandleException(mainForm_);
      Terminate();
    }
  }
  while (!terminated_) HandleMessage();
  running_ = false;
  // All forms are destroyed only after the loop ends.
  DestroyForms();
}

void TApplication::DestroyForms() {
  // Last created first, as an owner frees what it owns.
  while (!forms_.empty()) {
    // Each form is popped before it is freed, so the loop never sees it again.
    TForm* f = forms_.back();
    forms_.pop_back();
    Free(f);
  }
  mainForm_ = nullptr;
}

void TApplication::Terminate() {
  // A second call does nothing; PostQuitMessage makes the loop meet WM_QUIT.
  if (terminated_) return;
  terminated_ = true;
  PostQuitMessage(0);
}

bool TApplication::IsPreprocessed(MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
  // Keys are judged by their top-level window; a form disabled behind a modal one gets no
  // shortcuts.
  HWND top = GetAncestor(msg.hwnd, GA_ROOT);
  auto* form = dynamic_cast<TForm*>(TControl::FromHandle(top));
  if (!form || !IsWindowEnabled(top)) return false;
  WORD key = static_cast<WORD>(msg.wParam);
  // Ctrl+S, for example, becomes 'S' combined with scCtrl.
  unsigned shortcut = key | (GetKeyState(VK_SHIFT) < 0 ? scShift : 0) | (GetKeyState(VK_CONTROL) < 0 ? scCtrl : 0) |
                      (GetKeyState(VK_MENU) < 0 ? scAlt : 0);
  if (form->Menu() && form->Menu()->IsShortCut(shortcut)) return true;
  // Tab moves focus in tab order and Shift+Tab backward; Ctrl+Tab is left to the control.
  if (key == VK_TAB && !(GetKeyState(VK_CONTROL) < 0)) {
    HWND next = GetNextDlgTabItem(top, GetFocus(), GetKeyState(VK_SHIFT) < 0);
    if (next) ::SetFocus(next);
    return true;
  }
  if ((key == VK_RETURN || key == VK_ESCAPE) && msg.message == WM_KEYDOWN) {
    // WM_GETDLGCODE lets controls such as multi-line edits keep Enter and Escape for themselves.
    UINT code = static_cast<UINT>(SendMessageW(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg)));
    if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return false;
    return form->DialogKey(key);
  }
  return false;
}

bool TApplication::ProcessMessage(MSG& msg) {
  // Returns false when the queue is empty; WM_QUIT only sets terminated_ and is not dispatched.
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (msg.message == WM_QUIT) {
    terminated_ = true;
    return true;
  }
  bool consumed = false;
  // If preprocessing throws, consumed stays false and the message is dispatched as usual.
  Guarded([&] { consumed = IsPreprocessed(msg); });
  if (!consumed) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (ProcessMessage(msg)) {
  }
}

void TApplication::HandleMessage() {
  MSG msg;
  // Waits only when no message was processed.
  if (!ProcessMessage(msg)) WaitMessage();
}

void TApplication::Minimize() {
  if (minimized_) return;
  minimized_ = true;
  // Forms are hidden rather than minimized, and visible_ is untouched, so Restore knows which ones
  // to show again.
  for (TForm* f : Screen->forms_)
    if (f->HandleAllocated() && IsWindowVisible(f->Handle())) ShowWindow(f->Handle(), SW_HIDE);
  ShowWindow(Handle(), SW_MINIMIZE);
}

void TApplication::Restore() {
  if (!minimized_) return;
  minimized_ = false;
  if (IsIconic(Handle())) ShowWindow(handle_, SW_RESTORE);
  for (TForm* f : Screen->forms_)
    if (f->Visible() && f->HandleAllocated()) ShowWindow(f->Handle(), SW_SHOW);
  BringToFront();
}

void TApplication::BringToFront() {
  TForm* f = Screen->ActiveForm();
  if (!f) f = mainForm_;
  if (f && f->HandleAllocated()) SetForegroundWindow(f->Handle());
}

int TApplication::MessageBox(const std::wstring& text, const std::wstring& caption, UINT flags) {
  TForm* active = Screen->ActiveForm();
  HWND owner = active && active->HandleAllocated() ? active->Handle() : Handle();
  return ShowMessageBox(owner, text, caption.empty() ? title_ : caption, flags);
}

void TApplication::ShowException(const std::wstring& message) {
  std::wstring text = message;
  if (!text.empty() && text.back() > L'.') text += L'.';
  MessageBox(text, title_, MB_OK | MB_ICONSTOP);
}

void TApplication::HandleException(TObject* sender) {
  // Meant to be called inside a catch block; outside one there is no current exception and it
  // returns.
  std::exception_ptr error = std::current_exception();
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const EAbort&) {
    // Silent by design.
  } catch (const Exception& e) {
    // OnException replaces the box for Exception and std::exception; other types always get the
    // box.
    if (OnException) OnException(sender, e);
    else ShowException(e.Message());
  } catch (const std::exception& e) {
    if (OnException) OnException(sender, e);
    else ShowException(Utf8ToWide(e.what()));
  } catch (...) {
    ShowException(L"Unknown error");
  }
}

// ---- TScreen ---------------------------------------------------------------------------------

void TScreen::SetCursor(TCursor c) {
  // crDefault is shown as the arrow, while the stored cursor stays crDefault.
  cursor_ = c;
  ::SetCursor(CursorHandle(c == crDefault ? crArrow : c));
}

TForm* TScreen::ActiveForm() const {
  // Gives null when the active window is not a form, such as a message box.
  HWND active = GetActiveWindow();
  for (TForm* f : forms_)
    if (f->HandleAllocated() && f->Handle() == active) return f;
  return nullptr;
}
