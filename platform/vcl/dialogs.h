// Message boxes and common dialogs, behind one seam.
//
// Every box and common dialog of the programs goes through the current
// TDialogResponder. Programs keep the default one, which shows the real
// boxes; tests install a TRecordingResponder that records what would have
// been shown and answers in place of the user.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "classes.h"
#include "graphics.h"

class TCommonDialog;

class TDialogResponder {
 public:
  virtual ~TDialogResponder() = default;
  // Answers IDOK, IDYES, ... as MessageBoxW does. Not named MessageBox:
  // <windows.h> turns that name into MessageBoxW, and the body would then
  // call itself instead of Windows.
  virtual int ShowBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags);
  // Runs a common dialog; true when the user confirmed it.
  virtual bool Execute(TCommonDialog& dialog, HWND owner);
};

// Installs a responder (nullptr: the real boxes again); returns the previous.
TDialogResponder* SetDialogResponder(TDialogResponder* responder);

// The one entry point for message boxes.
int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags);

// For tests: records every box and dialog and answers from queues.
class TRecordingResponder : public TDialogResponder {
 public:
  struct Box {
    std::wstring Text, Caption;
    UINT Flags;
  };
  std::vector<Box> Boxes;
  std::deque<int> Answers;  // taken in order; when empty, DefaultAnswer
  int DefaultAnswer = IDOK;
  // Answers common dialogs; without it they are cancelled.
  std::function<bool(TCommonDialog&)> OnDialog;
  std::vector<TCommonDialog*> Dialogs;

  int ShowBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) override;
  bool Execute(TCommonDialog& dialog, HWND owner) override;
};

// Installs a responder for the lifetime of a scope.
class TResponderScope {
 public:
  explicit TResponderScope(TDialogResponder* r) : previous_(SetDialogResponder(r)) {}
  ~TResponderScope() { SetDialogResponder(previous_); }

 private:
  TDialogResponder* previous_;
};

// ---- Message dialogs ---------------------------------------------------------------------
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbAbort = 16, mbRetry = 32, mbIgnore = 64;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel, mbOKCancel = mbOK | mbCancel;

// A box captioned by its type ("Warning", "Error", "Information",
// "Confirm"; the application's title for mtCustom). Answers mrOk, mrYes, ...
int MessageDlg(const std::wstring& text, TMsgDlgType type, TMsgDlgButtons buttons);
void ShowMessage(const std::wstring& text);

// ---- Common dialogs -------------------------------------------------------------------------

class TCommonDialog : public TComponent {
 public:
  explicit TCommonDialog(TComponent* owner) : TComponent(owner) {}
  bool Execute();  // through the seam
  // The real dialog; the default responder calls it.
  virtual bool ExecuteReal(HWND owner) = 0;
};

using TOpenOptions = unsigned;
constexpr TOpenOptions ofOverwritePrompt = 1, ofHideReadOnly = 2, ofAllowMultiSelect = 4, ofPathMustExist = 8,
                       ofFileMustExist = 16, ofNoChangeDir = 32;

class TOpenDialog : public TCommonDialog {
 public:
  explicit TOpenDialog(TComponent* owner) : TCommonDialog(owner) {}
  std::wstring FileName;
  std::vector<std::wstring> Files;  // with ofAllowMultiSelect
  std::wstring Filter;              // "Text (*.txt)|*.txt|All|*.*"
  int FilterIndex = 1;
  std::wstring DefaultExt;
  std::wstring InitialDir;
  std::wstring Title;
  TOpenOptions Options = ofHideReadOnly;
  bool ExecuteReal(HWND owner) override;
  virtual bool IsSave() const { return false; }
};

class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}
  bool IsSave() const override { return true; }
};

class TFontDialog : public TCommonDialog {
 public:
  explicit TFontDialog(TComponent* owner) : TCommonDialog(owner) {}
  TFont Font;
  bool ExecuteReal(HWND owner) override;
};

class TPrinter;
class TPrintDialog : public TCommonDialog {
 public:
  explicit TPrintDialog(TComponent* owner) : TCommonDialog(owner) {}
  int Copies = 1;
  // On confirmation the chosen printer becomes the one Printer() prints on.
  bool ExecuteReal(HWND owner) override;
};
