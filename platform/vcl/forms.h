// Forms, the application and the screen.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "controls.h"

class TMainMenu;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderIcons = unsigned;
constexpr TBorderIcons biSystemMenu = 1, biMinimize = 2, biMaximize = 4;
enum TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter, poMainFormCenter, poOwnerFormCenter };
enum TFormStyle { fsNormal, fsStayOnTop };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = IDOK, mrCancel = IDCANCEL, mrAbort = IDABORT, mrRetry = IDRETRY,
                       mrIgnore = IDIGNORE, mrYes = IDYES, mrNo = IDNO;

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TButton;

// A top-level window. Its Windows class name is the form's class name, given
// to the constructor: TKM5531Form(TComponent* owner) : TForm(owner, L"TKM5531Form").
class TForm : public TWinControl {
 public:
  TForm(TComponent* owner, const std::wstring& className);
  ~TForm() override;

  const std::wstring& ClassName() const { return className_; }

  void SetBounds(int left, int top, int width, int height) override;
  void SetClientSize(int width, int height);
  void SetClientWidth(int w) { SetClientSize(w, pendingClientHeight_ >= 0 ? pendingClientHeight_ : ClientHeight()); }
  void SetClientHeight(int h) { SetClientSize(pendingClientWidth_ >= 0 ? pendingClientWidth_ : ClientWidth(), h); }

  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle s);
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons icons);
  TFormStyle FormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle s);  // changes the z-order only; the window stays
  TPosition Position = poDesigned;   // applied when the form is first shown
  TWindowState WindowState();
  void SetWindowState(TWindowState s);
  TMainMenu* Menu() const { return menu_; }
  void SetMenu(TMainMenu* menu);
  TWinControl* ActiveControl = nullptr;  // focused when the form is activated

  void SetVisible(bool v) override;
  void Close();    // OnCloseQuery, OnClose; caFree frees the form afterwards
  void Release();  // frees the form once the current message is done
  TModalResult ShowModal();
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult r) { modalResult_ = r; }
  bool Modal() const { return modal_; }
  bool CloseQuery();
  // Whether one of the program's commands waits for the answer of a dialog
  // or box: the form, or the application's window, is disabled meanwhile.
  bool WaitsForDialog();
  // That dialog or box comes forward (the program restored when it is
  // minimized), as Windows brings forward the dialog of a disabled window
  // that the user clicks.
  void BringDialogForward();

  // Events, fired by the layer: OnCreate after the constructor (CreateForm),
  // OnDestroy before the destructor (Free).
  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;
  TNotifyEvent OnDestroy;

  void DoCreate();   // errors in OnCreate are shown, not passed on
  void DoDestroy();

  // Enter and Esc reach the default and cancel buttons.
  void SetDefaultButton(TButton* b) { defaultButton_ = b; }
  void SetCancelButton(TButton* b) { cancelButton_ = b; }
  TButton* DefaultButton() const { return defaultButton_; }
  TButton* CancelButton() const { return cancelButton_; }
  bool DialogKey(WORD key);

  void SetToolHint(HWND control, const std::wstring& text);  // empty: no tip
  // A mouse message of a control with a tip, passed on to the tip.
  void RelayToolHint(HWND control, UINT msg, WPARAM wp, LPARAM lp);

  // A control of the form took the focus: it gets it back when the form is
  // activated again, after a modal dialog or a message box of its own.
  void ControlFocused(HWND control) { focused_ = control; }
  // The control that was entered last and not left yet: it stays entered
  // while the focus is outside the form.
  HWND EnteredControl() const { return entered_; }
  void SetEnteredControl(HWND control) { entered_ = control; }

  // Components that follow their form's life (form storage) are told of
  // each show (before OnShow), each close and the destruction.
  enum THookEvent { heShow, heClose, heDestroy };
  void AddHook(TComponent* component, std::function<void(THookEvent)> hook);
  void RemoveHooks(TComponent* component);

 protected:
  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void WndProc(TMessage& m) override;

 private:
  void ApplyPosition();
  DWORD FrameStyle() const;
  std::wstring className_;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
  TFormStyle formStyle_ = fsNormal;
  TMainMenu* menu_ = nullptr;
  int pendingClientWidth_ = -1, pendingClientHeight_ = -1;
  TModalResult modalResult_ = mrNone;
  bool modal_ = false;
  bool shownOnce_ = false;
  bool created_ = false;
  TButton* defaultButton_ = nullptr;
  TButton* cancelButton_ = nullptr;
  void RunHooks(THookEvent e);
  HWND tooltip_ = nullptr;
  HWND focused_ = nullptr;  // a window, not a control: it may be gone by then
  HWND entered_ = nullptr;  // likewise
  std::vector<std::pair<TComponent*, std::function<void(THookEvent)>>> hooks_;
};

// Creates a form, then fires its OnCreate: the one way to make a form.
template <class T>
T* NewForm(TComponent* owner) {
  T* form = new T(owner);
  form->DoCreate();
  return form;
}

// Destroys a component the way its owner would: OnDestroy first for forms.
void Free(TComponent* component);

using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;

// The program: its hidden top-level window (class "TApplication", caption
// the title, the owner of all forms), the message loop and the error box.
class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  HWND Handle();
  void Initialize();
  // Creates a form owned by the application; the first becomes the main
  // form. A form that cannot be made is reported and ends the program
  // (Run then returns at once); an error in its OnCreate is only reported.
  template <class T>
  void CreateForm(T*& ref) {
    ref = nullptr;
    if (terminated_) return;
    try {
      ref = new T(this);
    } catch (...) {
      HandleException(this);
      Terminate();
      return;
    }
    forms_.push_back(ref);
    if (!mainForm_) mainForm_ = ref;
    ref->DoCreate();
  }
  TForm* MainForm() const { return mainForm_; }
  void Run();
  void ProcessMessages();
  void HandleMessage();  // one message, or waits for one
  void Terminate();
  bool Terminated() const { return terminated_; }
  void Minimize();  // hides the forms; the application window shows minimized
  void Restore();   // shows them again (also when another program restores the window)
  bool Minimized() const { return minimized_; }
  void BringToFront();

  std::wstring Title() const { return title_; }
  void SetTitle(const std::wstring& title);
  std::wstring ExeName() const;

  // A message box with the application's title when caption is empty.
  int MessageBox(const std::wstring& text, const std::wstring& caption = L"", UINT flags = MB_OK);

  // The default exception handler: call from a catch block. An EAbort is
  // silent; any other exception is shown as an error box with the title.
  void HandleException(TObject* sender);
  void ShowException(const std::wstring& message);
  TExceptionEvent OnException;

  // Runs the program's pre-translation of a message: menu short-cuts and
  // dialog keys. True when it was consumed.
  bool IsPreprocessed(MSG& msg);

 private:
  bool ProcessMessage(MSG& msg);
  void DestroyForms();
  HWND handle_ = nullptr;
  std::wstring title_;
  TForm* mainForm_ = nullptr;
  std::vector<TForm*> forms_;
  bool terminated_ = false;
  bool running_ = false;
  bool minimized_ = false;
};

// The screen: cursor for the whole program, size, forms.
class TScreen {
 public:
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c);
  int Width() const { return GetSystemMetrics(SM_CXSCREEN); }
  int Height() const { return GetSystemMetrics(SM_CYSCREEN); }
  TForm* ActiveForm() const;
  int FormCount() const { return static_cast<int>(forms_.size()); }
  TForm* Forms(int i) const { return forms_.at(i); }

 private:
  friend class TForm;
  friend class TApplication;
  TCursor cursor_ = crDefault;
  std::vector<TForm*> forms_;
};

extern TApplication* Application;
extern TScreen* Screen;

// Every shown and enabled form but `keep` disabled, as while a modal dialog
// runs; the answer is what EnableTaskWindows enables again.
std::vector<HWND> DisableTaskWindows(const TForm* keep);
void EnableTaskWindows(const std::vector<HWND>& windows);
