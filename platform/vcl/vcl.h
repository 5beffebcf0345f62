// The class library of our programs: forms and components over Win32.
//
// Include this one header: #include "vcl/vcl.h". The short guide:
//
// A form is a class derived from TForm. Its Windows class name is given to
// TForm's constructor and is the form's own class name (other programs find
// windows by it). Its controls are public fields; the constructor builds
// them in the order of the layout, assigns the handlers and declares the
// message methods:
//
//   class TProgDlg : public TForm {
//    public:
//     TLabel* StaticText1;
//     TGauge* Gauge;
//     TButton* CancelBtn;
//     TTimer* TimerDelay;
//
//     explicit TProgDlg(TComponent* owner) : TForm(owner, L"TProgDlg") {
//       SetBorderStyle(bsDialog);
//       SetClientSize(300, 120);
//       Position = poScreenCenter;
//       StaticText1 = new TLabel(this);           // owned by the form,
//       StaticText1->SetParent(this);             // shown inside it
//       StaticText1->SetBounds(8, 8, 280, 16);
//       Gauge = new TGauge(this);
//       Gauge->SetParent(this);
//       Gauge->SetBounds(8, 32, 280, 20);
//       CancelBtn = new TButton(this);
//       CancelBtn->SetParent(this);
//       CancelBtn->SetBounds(112, 80, 75, 25);
//       CancelBtn->SetCancel(true);
//       CancelBtn->OnClick = bind(this, &TProgDlg::CancelBtnClick);
//       TimerDelay = new TTimer(this);
//       TimerDelay->SetEnabled(false);
//       TimerDelay->SetInterval(100);
//       TimerDelay->OnTimer = bind(this, &TProgDlg::TimerDelayTimer);
//       OnCreate = bind(this, &TProgDlg::FormCreate);
//       OnShow = bind(this, &TProgDlg::FormShow);
//       Messages(this, {{9964, &TProgDlg::WMTransferProgress}});
//     }
//     void FormCreate(TObject* Sender);
//     void FormShow(TObject* Sender);
//     void CancelBtnClick(TObject* Sender);
//     void TimerDelayTimer(TObject* Sender);
//     void WMTransferProgress(TMessage& Msg);   // Msg.WParam, Msg.LParam, Msg.Result
//   };
//
// The program block:
//
//   int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
//     Application->SetTitle(L"Ravelin");
//     Application->Initialize();
//     Application->CreateForm(MainForm);        // the first form is the main form
//     Application->CreateForm(ProgDlg);
//     Application->Run();                       // until the main form closes
//     return 0;
//   }
//
// Rules of the layer, one way for each thing:
// - Ownership: a component is destroyed with its owner. Forms made by
//   CreateForm belong to the application; a form made later comes from
//   NewForm<T>(owner) and goes with Free(form) (OnCreate / OnDestroy fire).
// - Properties: a getter named after the property and a Set... setter where
//   setting has an effect (Caption() / SetCaption(...)); a plain public field
//   where it has none or where it is read when the window is made (Style,
//   MultiSelect, Position, Tag).
// - Events: std::function members (TNotifyEvent and siblings), assigned
//   with bind(this, &TForm1::Handler).
// - Message methods: Messages(this, {{msg, &T::Method}, ...}) in the
//   constructor. A method replaces the control's own handling of that
//   message; Inherited(Msg) passes it on.
// - Errors: no exception leaves a window procedure, timer or other callback.
//   Each is caught there and shown by Application->HandleException as an
//   error box with the application's title (EAbort stays silent).
// - Boxes and common dialogs go through the seam in dialogs.h: programs
//   show real ones; tests install a TRecordingResponder.
// - Text: std::wstring (UTF-16) everywhere in the interface; ANSI bytes
//   (std::string) only at file and device boundaries, converted with
//   AnsiToWide / WideToAnsi. The ANSI file-name helpers in sysutils.h never
//   split a double-byte character.
// - Every control has a window of its own. State set before the window
//   exists (before SetParent) is kept and applied when it is made.
#pragma once

#include "classes.h"
#include "comctrls.h"
#include "controls.h"
#include "dialogs.h"
#include "extctrls.h"
#include "forms.h"
#include "graphics.h"
#include "inifiles.h"
#include "menus.h"
#include "printers.h"
#include "registry.h"
#include "scktcomp.h"
#include "stdctrls.h"
#include "sysutils.h"
