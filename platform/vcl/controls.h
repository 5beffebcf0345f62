// Controls: one window each, one window procedure for all of them.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classes.h"
#include "graphics.h"

// One window message as the message methods see it; Result is returned to
// the sender.
struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TMouseButton { mbLeft, mbRight, mbMiddle };
using TShiftState = unsigned;
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64;
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
using TCursor = int;
constexpr TCursor crDefault = 0, crArrow = -2, crCross = -3, crIBeam = -4, crSizeWE = -9, crSizeNS = -7,
                  crHourGlass = -11, crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15,
                  crHandPoint = -21;
HCURSOR CursorHandle(TCursor c);

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, wchar_t& Key)>;

class TWinControl;
class TPopupMenu;
LRESULT CALLBACK VclWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK InnerWndProc(HWND, UINT, WPARAM, LPARAM);
class TForm;

// What a control's window is made of; CreateParams fills it.
struct TCreateParams {
  std::wstring WinClassName;     // our own class, registered on first use
  const wchar_t* SystemClass = nullptr;  // or a system class ("BUTTON"), subclassed
  DWORD Style = 0;
  DWORD ExStyle = 0;
  UINT ClassStyle = CS_DBLCLKS;
  bool ClassIcon = true;         // the program's icon (MAINICON) in the title bar
  HWND ParentWindow = nullptr;   // for top-level windows: the owner
};

// The base of every control. Every control of this layer has a window of its
// own; state set before the window exists is kept and applied when it is made.
// The state of an owner-drawn item.
using TOwnerDrawState = unsigned;
constexpr TOwnerDrawState odSelected = 1, odFocused = 2, odDisabled = 4;

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  // ---- window
  HWND Handle();                 // makes the window (and its parents') on demand
  bool HandleAllocated() const { return handle_ != nullptr; }
  TWinControl* Parent() const { return parent_; }
  void SetParent(TWinControl* parent);
  static TControl* FromHandle(HWND wnd);

  // ---- geometry (parent's client coordinates)
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int left, int top, int width, int height);
  int ClientWidth();
  int ClientHeight();
  RECT ClientRect();
  POINT ClientToScreen(POINT p);
  POINT ScreenToClient(POINT p);
  TAlign Align() const { return align_; }
  void SetAlign(TAlign a);

  // ---- state
  bool Visible() const { return visible_; }
  virtual void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool v);
  std::wstring Caption() const;
  void SetCaption(const std::wstring& text);
  const std::wstring& Hint() const { return hint_; }
  void SetHint(const std::wstring& hint);
  bool ShowHint = true;           // before SetHint: false keeps the hint silent
  TColor Color() const;  // the parent's with ParentColor
  void SetColor(TColor c);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool v);
  TFont Font;                    // changing it clears ParentFont
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool v);
  TCursor Cursor = crDefault;
  TPopupMenu* PopupMenu = nullptr;

  void Invalidate();
  void Repaint();
  void Update();
  // Draws a control that paints itself at once, without a paint message,
  // on the context Canvas() borrows: for pictures that change many times a
  // second (meters, a scrolling title), where each paint message costs
  // several calls to the system.
  void PaintNow();
  void BringToFront();
  TForm* ParentForm();

  // ---- events
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnResize;

  // Fires OnClick (buttons first set their form's ModalResult).
  virtual void Click();

  // ---- messages
  // Declares the message methods of a form or control, in one table:
  //   Messages(this, {{WM_TRANSFER_PROGRESS, &TProgDlg::WMTransferProgress}});
  template <class T>
  void Messages(T* self, std::initializer_list<std::pair<UINT, void (T::*)(TMessage&)>> table) {
    for (const auto& entry : table) {
      auto method = entry.second;
      messageMethods_[entry.first] = [self, method](TMessage& m) { (self->*method)(m); };
    }
  }
  // The handling that a message method replaced: call it to pass a message on.
  void Inherited(TMessage& m) { WndProc(m); }
  LRESULT Perform(UINT msg, WPARAM wp = 0, LPARAM lp = 0);

 protected:
  virtual void CreateParams(TCreateParams& params);
  virtual void CreateWnd();        // the window exists: apply the kept state
  virtual void WndProc(TMessage& m);
  void DefaultHandler(TMessage& m);
  virtual void Paint() {}          // controls that draw themselves
  virtual bool PaintsItself() const { return false; }
  virtual bool ClicksOnMouseUp() const { return false; }  // our own classes: click = press and release inside
  virtual void FontChanged();
  virtual void Resized();          // after the size changed
  HBRUSH BackgroundBrush();        // the brush of Color for WM_CTLCOLOR and erasing
  // The canvas of the control's client area. In Paint it draws on the
  // paint context; elsewhere (a control that repaints at once) it takes the
  // window's context, kept until the next paint.
  TCanvas& Canvas();
  // The canvas without a context of its own: owner drawing sets the one
  // Windows hands it.
  TCanvas& DrawCanvas() { return canvas_; }
  // Owner drawing of one item: DrawCanvas on the context Windows hands over,
  // with the control's font and the colours of the item's state. The caller
  // draws and then lets go of the context with DrawCanvas().SetHandle(nullptr).
  TOwnerDrawState BeginOwnerDraw(const DRAWITEMSTRUCT* dis);
  void CreateHandle();
  void DestroyHandle();
  bool Dying() const { return dying_; }
  void MarkDying();  // this control and its children get no more events
  TShiftState ShiftFromKeys(WPARAM keys) const;
  friend LRESULT CALLBACK VclWndProc(HWND, UINT, WPARAM, LPARAM);
  friend class TWinControl;

  HWND handle_ = nullptr;
  WNDPROC systemProc_ = nullptr;
  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  std::wstring caption_;

 private:
  void Dispatch(TMessage& m);
  void ApplyFont();
  void ApplyHint();
  std::wstring hint_;
  TAlign align_ = alNone;
  TColor color_ = clBtnFace;
  bool parentColor_ = false;
  bool parentFont_ = true;
  bool settingFont_ = false;
  bool pressed_ = false;
  bool dying_ = false;
  bool inWndProc_ = false;
  HBRUSH brush_ = nullptr;
  TColor brushColor_ = 0;
  TCanvas canvas_;
  HDC borrowedDc_ = nullptr;
  void ReleaseBorrowedDc();
  std::unordered_map<UINT, std::function<void(TMessage&)>> messageMethods_;
};

// A control that holds other controls and can take the focus.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int i) const { return controls_.at(i); }
  void SetFocus();
  // Whether the focus is on this control (or on its inner window).
  bool Focused();
  bool TabStop = false;
  bool CanFocus();

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  // Lays out the aligned children (top, bottom, left, right, then client).
  void AlignControls();

 protected:
  void CreateWnd() override;
  void WndProc(TMessage& m) override;
  void Resized() override;
  void FontChanged() override;
  // Notifications that Windows sends to the parent, handed to the child.
  virtual void CommandNotify(WORD code) { (void)code; }
  virtual void Notify(NMHDR* header, LRESULT& result) { (void)header; (void)result; }
  virtual void DrawItem(DRAWITEMSTRUCT* dis) { (void)dis; }
  virtual void MeasureItem(MEASUREITEMSTRUCT* mis) { (void)mis; }
  virtual void Scrolled(WORD code) { (void)code; }
  // The part of the client area that aligned children share.
  virtual RECT AlignArea() { return ClientRect(); }
  // A system window inside this control that takes its keys and the focus
  // (a drop-down combo's edit): its keys raise this control's key events,
  // and the focus entering or leaving the control through either window
  // raises OnEnter and OnExit once.
  void AdoptInnerWindow(HWND inner);
  // Raises the key event of a key or character message; true when the
  // handler swallowed the key (set it to 0). A character it changed is put
  // back into the message.
  bool KeyEvent(TMessage& m);

 private:
  friend class TControl;
  friend LRESULT CALLBACK InnerWndProc(HWND, UINT, WPARAM, LPARAM);
  bool Holds(HWND wnd) const;  // this control's window or its inner one
  void Entered();               // the focus came from outside the control
  void FocusLeft(HWND to);      // the focus went from the control to `to`
  HWND inner_ = nullptr;
  WNDPROC innerProc_ = nullptr;
  void InsertControl(TControl* c);
  void RemoveControl(TControl* c);
  std::vector<TControl*> controls_;
  bool aligning_ = false;
};

// A windowed control that paints itself on its Canvas in Paint.
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* owner) : TWinControl(owner) {}
  using TControl::Canvas;

 protected:
  bool PaintsItself() const override { return true; }
  bool ClicksOnMouseUp() const override { return true; }
  void CreateParams(TCreateParams& params) override;
};

// A control without focus or children that paints itself on its parent's
// background (labels, images, speed buttons, gauges).
class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* owner) : TControl(owner) { SetParentColor(true); }
  using TControl::Canvas;

 protected:
  bool PaintsItself() const override { return true; }
  bool ClicksOnMouseUp() const override { return true; }
  void CreateParams(TCreateParams& params) override;
};

// A hidden window for a non-visual component (timers, sockets, devices):
// its messages reach `handler`, which answers whether it handled one (the
// others get the default handling). No exception escapes it.
HWND AllocateHWnd(std::function<bool(TMessage&)> handler);
void DeallocateHWnd(HWND wnd);

// Runs `body`; an escaping exception goes to the application's handler.
// Every callback from Windows into this layer goes through it.
void Guarded(const std::function<void()>& body);
