/*
 * Routes every message box and common dialog through one replaceable responder object. The default
 * responder, a file-local instance, calls MessageBoxW or the dialog's own ExecuteReal.
 * SetDialogResponder swaps the global pointer and hands back the previous custom responder so a
 * scope can restore it. TRecordingResponder instead stores each request and answers from a queue
 * or a callback. MessageDlg and ShowMessage turn button and type sets into MessageBoxW flags and
 * an owner window. The common dialogs fill the Windows structures from their fields and copy the
 * user's choice back only when the dialog was confirmed.
 */
#include "dialogs.h"

#include <commdlg.h>

#include "forms.h"
#include "printers.h"

namespace {
// The fallback responder: g_responder points here whenever no other responder is installed, so the
// pointer is never null.
TDialogResponder g_realResponder;
TDialogResponder* g_responder = &g_realResponder;

// The owner for boxes and dialogs is the active form when its window exists, else the hidden
// application window, which Application->Handle() creates if needed.
HWND ActiveOwner() {
  TForm* f = Screen->ActiveForm();
  return f && f->HandleAllocated() ? f->Handle() : Application->Handle();
}
}  // namespace

int TDialogResponder::ShowBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) {
  return ::MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
}

bool TDialogResponder::Execute(TCommonDialog& dialog, HWND owner) { return dialog.ExecuteReal(owner); }

TDialogResponder* SetDialogResponder(TDialogResponder* responder) {
  // Gives back nullptr rather than the file-local responder's address, so callers never hold it;
  // passing that nullptr back to SetDialogResponder reinstalls the real boxes through the next
  // line.
  TDialogResponder* previous = g_responder == &g_realResponder ? nullptr : g_responder;
  g_responder = responder ? responder : &g_realResponder;
  return previous;
}

int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) {
  return g_responder->ShowBox(owner, text, caption, flags);
}

// The owner is ignored. Each call appends a Box and pops the next queued answer; with Answers
// {IDYES} and DefaultAnswer IDOK, the first box answers IDYES and every later one IDOK.
int TRecordingResponder::ShowBox(HWND, const std::wstring& text, const std::wstring& caption, UINT flags) {
  Boxes.push_back({text, caption, flags});
  if (Answers.empty()) return DefaultAnswer;
  int a = Answers.front();
  Answers.pop_front();
  return a;
}

bool TRecordingResponder::Execute(TCommonDialog& dialog, HWND) {
  // Stores the dialog's address, so the entries point at the caller's own dialog objects. Without
  // OnDialog the dialog counts as cancelled and its fields stay as they were.
  Dialogs.push_back(&dialog);
  return OnDialog ? OnDialog(dialog) : false;
}

// The owner is computed when Execute is called, so the responder sees the form that is active at
// that moment.
bool TCommonDialog::Execute() { return g_responder->Execute(*this, ActiveOwner()); }

// ---- Message dialogs -----------------------------------------------------------------------

int MessageDlg(const std::wstring& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  // Both tables are indexed by TMsgDlgType in enum order; mtCustom gets no icon, and its empty
  // caption is replaced by the application title below.
  static const wchar_t* const captions[] = {L"Warning", L"Error", L"Information", L"Confirm", L""};
  static const UINT icons[] = {MB_ICONWARNING, MB_ICONERROR, MB_ICONINFORMATION, MB_ICONQUESTION, 0};
  UINT flags = icons[type];
  // The first matching pair wins: mbYesNoCancel gives MB_YESNOCANCEL, mbOKCancel gives
  // MB_OKCANCEL, mbAbort with mbRetry gives MB_ABORTRETRYIGNORE whether or not mbIgnore is set,
  // and any other set, mbIgnore alone included, falls back to MB_OK.
  if ((buttons & mbYes) && (buttons & mbNo)) flags |= (buttons & mbCancel) ? MB_YESNOCANCEL : MB_YESNO;
  else if ((buttons & mbAbort) && (buttons & mbRetry)) flags |= MB_ABORTRETRYIGNORE;
  else if ((buttons & mbRetry) && (buttons & mbCancel)) flags |= MB_RETRYCANCEL;
  else if ((buttons & mbOK) && (buttons & mbCancel)) flags |= MB_OKCANCEL;
  else flags |= MB_OK;
  std::wstring caption = type == mtCustom ? Application->Title() : captions[type];
  // The result is whatever the installed responder returns, so under a TRecordingResponder it
  // comes from its queue.
  return ShowMessageBox(ActiveOwner(), text, caption, flags | MB_TASKMODAL);
}

// Unlike MessageDlg it adds no icon and no MB_TASKMODAL; the caption is always the application
// title.
void ShowMessage(const std::wstring& text) { ShowMessageBox(ActiveOwner(), text, Application->Title(), MB_OK); }

// ---- Common dialogs -------------------------------------------------------------------------

bool TOpenDialog::ExecuteReal(HWND owner) {
  // The filter's '|' separators become the zero separators Windows wants.
  std::wstring filter = Filter;
  // "Text (*.txt)|*.txt" becomes "Text (*.txt)" zero "*.txt", and the two zeros appended next end
  // the list with the double zero Windows needs.
  for (wchar_t& c : filter)
    if (c == L'|') c = L'\0';
  filter += std::wstring(2, L'\0');
  // 32768 characters leave room for a folder plus many names when several files are picked; the
  // preset FileName is cut to one less than that, so the buffer keeps a terminating zero.
  std::vector<wchar_t> buf(32768, L'\0');
  FileName.copy(buf.data(), std::min<size_t>(FileName.size(), buf.size() - 1));
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  // ofn points into the local copy, which therefore has to live until the dialog returns; an empty
  // Filter passes no filter at all.
  ofn.lpstrFilter = Filter.empty() ? nullptr : filter.c_str();
  // The index is 1-based, as in the Windows structure; the default 1 selects the first description
  // and pattern pair.
  ofn.nFilterIndex = FilterIndex;
  ofn.lpstrFile = buf.data();
  ofn.nMaxFile = static_cast<DWORD>(buf.size());
  ofn.lpstrInitialDir = InitialDir.empty() ? nullptr : InitialDir.c_str();
  ofn.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
  ofn.lpstrDefExt = DefaultExt.empty() ? nullptr : DefaultExt.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_ENABLESIZING;
  if (Options & ofOverwritePrompt) ofn.Flags |= OFN_OVERWRITEPROMPT;
  if (Options & ofHideReadOnly) ofn.Flags |= OFN_HIDEREADONLY;
  if (Options & ofAllowMultiSelect) ofn.Flags |= OFN_ALLOWMULTISELECT;
  if (Options & ofPathMustExist) ofn.Flags |= OFN_PATHMUSTEXIST;
  if (Options & ofFileMustExist) ofn.Flags |= OFN_FILEMUSTEXIST;
  if (Options & ofNoChangeDir) ofn.Flags |= OFN_NOCHANGEDIR;
  // TSaveDialog overrides only IsSave, so both dialogs share this setup and differ only in which
  // Windows function runs.
  BOOL ok = IsSave() ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  // On cancel or failure FileName, Files and FilterIndex keep their previous values.
  if (!ok) return false;
  FilterIndex = static_cast<int>(ofn.nFilterIndex);
  Files.clear();
  // The buffer holds either one full path, or with multi-select the folder followed by
  // zero-terminated names and a final extra zero.
  std::wstring first(buf.data());
  const wchar_t* p = buf.data() + first.size() + 1;
  // With a single pick the string after the first is empty, so *p is zero and the full path is
  // taken as is. For "C:\d" zero "a.txt" zero "b.txt" zero zero, Files becomes "C:\d\a.txt" and
  // "C:\d\b.txt".
  if ((Options & ofAllowMultiSelect) && *p) {
    // Folder, then the names, each zero-terminated.
    std::wstring dir = IncludeTrailingBackslash(first);
    for (; *p; p += wcslen(p) + 1) Files.push_back(dir + p);
    FileName = Files.front();
  } else {
    FileName = first;
    Files.push_back(first);
  }
  return true;
}

bool TFontDialog::ExecuteReal(HWND owner) {
  LOGFONTW lf{};
  // CF_INITTOLOGFONTSTRUCT makes the dialog open on these values; the style is reduced to bold or
  // normal weight and italic, and underline is not passed in.
  lf.lfHeight = Font.Height();
  lf.lfWeight = (Font.Style() & fsBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (Font.Style() & fsItalic) != 0;
  lf.lfCharSet = static_cast<BYTE>(Font.Charset());
  // lstrcpynW copies at most LF_FACESIZE characters including the terminator, so a longer face
  // name is cut.
  lstrcpynW(lf.lfFaceName, Font.Name().c_str(), LF_FACESIZE);
  CHOOSEFONTW cf{};
  cf.lStructSize = sizeof cf;
  cf.hwndOwner = owner;
  cf.lpLogFont = &lf;
  cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS;
  cf.rgbColors = ColorToRGB(Font.Color());
  // On cancel the Font is left unchanged.
  if (!ChooseFontW(&cf)) return false;
  Font.SetName(lf.lfFaceName);
  Font.SetHeight(lf.lfHeight);
  // Any weight at or above FW_BOLD counts as bold, so a semibold choice comes back without fsBold;
  // underline is read because CF_EFFECTS lets the user pick it.
  Font.SetStyle((lf.lfWeight >= FW_BOLD ? fsBold : 0) | (lf.lfItalic ? fsItalic : 0) |
                (lf.lfUnderline ? fsUnderline : 0));
  Font.SetCharset(lf.lfCharSet);
  Font.SetColor(static_cast<TColor>(cf.rgbColors));
  return true;
}

bool TPrintDialog::ExecuteReal(HWND owner) {
  PRINTDLGW pd{};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = owner;
  // PD_RETURNDC makes the dialog return a device context for the chosen printer in hDC; page range
  // and selection choices are hidden.
  pd.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION;
  pd.nCopies = static_cast<WORD>(Copies);
  if (!PrintDlgW(&pd)) return false;
  Copies = pd.nCopies;
  Printer()->SetDeviceContext(pd.hDC, true);
  if (pd.hDevMode) {
    // The DEVMODE is a movable global block: it has to be locked to get a pointer, and this code
    // then unlocks and frees it, along with the device names block, since the dialog hands both
    // handles to the caller.
    Printer()->SetDeviceMode(static_cast<DEVMODEW*>(GlobalLock(pd.hDevMode)));
    GlobalUnlock(pd.hDevMode);
    GlobalFree(pd.hDevMode);
  }
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
  return true;
}
