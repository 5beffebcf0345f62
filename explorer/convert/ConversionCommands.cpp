// The File menu's voice conversions on the PC list's selection: WAV files to
// voice files in one of the three modes, voice files to WAV files. The
// dialogs do the work; the commands check the selection and the folder, and
// show the new files afterwards.
#include <windows.h>

#include <cwctype>

#include "convert/ConversionDialogs.h"
#include "MainForm.h"
#include "vcl/dialogs.h"
#include "Vosker6.h"

namespace {

const wchar_t kTitle[] = L"Ravelin";

void SelectMsg(const wchar_t* text) {
  ShowMessageBox(MainForm ? MainForm->Handle() : nullptr, text, kTitle, MB_OK | MB_ICONWARNING);
}

bool HasLowerExtension(const std::wstring& name, const wchar_t* ext) {
  if (name.size() < 4) return false;
  std::wstring tail = name.substr(name.size() - 4);
  for (auto& c : tail) c = static_cast<wchar_t>(std::towlower(c));
  return tail == ext;
}

}  // namespace

void SelectWAVMsg() { SelectMsg(L"WAVﾌｧｲﾙを選択します。"); }
void SelectMP3Msg() { SelectMsg(L"MP3ﾌｧｲﾙを選択します。"); }
void SelectDVFMsg() { SelectMsg(L"DVFﾌｧｲﾙを選択します。"); }

bool TMainForm::IsReadOnlyTarget() {
  const std::wstring folder = ShellTree->SelectedFolder();
  if (folder.empty() || GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  if (folder.size() >= 2 && folder[1] == L':') {
    const std::wstring root = folder.substr(0, 2) + L"\\";
    if (GetDriveTypeW(root.c_str()) == DRIVE_CDROM) {
      ShowMessageBox(Handle(), L"ﾌｫﾙﾀﾞが読込み専用になっています。", kTitle, MB_OK | MB_ICONWARNING);
      return true;
    }
  }
  return false;
}

namespace {

// Steps shared by both commands: the selection, the folder, the dialog, and
// the list afterwards. False when the command stopped before the dialog.
bool RunConversion(TMainForm& form, TConvertDlg& dlg, const wchar_t* ext, void (*selectMsg)(),
                   void (*prepare)(TObject*), TObject* sender) {
  TJamShellList* list = form.ShellListView;
  if (!list->Focused() || list->SelCount() == 0) {
    selectMsg();
    return false;
  }
  if (form.IsReadOnlyTarget()) return false;
  form.SelFiles->Clear();
  for (const auto& name : list->SelectedNames()) form.SelFiles->Add(name);
  if (form.SelFiles->Count() == 0) return false;
  bool any = false;
  for (int i = 0; i < form.SelFiles->Count(); ++i) any = any || HasLowerExtension((*form.SelFiles)[i], ext);
  if (!any) {
    selectMsg();
    return false;
  }
  if (prepare) prepare(sender);
  ConvertCount = 0;
  dlg.List = list;
  dlg.Names.clear();
  for (int i = 0; i < form.SelFiles->Count(); ++i) dlg.Names.push_back((*form.SelFiles)[i]);
  list->SelectAll(false);
  dlg.StaticText1->SetCaption(L"");
  dlg.Gauge->SetProgress(0);
  dlg.ShowModal();
  if (ConvertCount > 0) {
    if (list->IsDesktop()) {
      // The desktop's list learns of new files only from the shell, later.
      Screen->SetCursor(crHourGlass);
      const int before = list->ItemCount();
      form.Repaint();
      Sleep(2500);
      list->Refresh();
      for (int i = before; i < list->ItemCount(); ++i) list->Items(i)->SetSelected(true);
      Screen->SetCursor(crDefault);
    }
    if (list->ItemCount() > 0) list->Items(list->ItemCount() - 1)->MakeVisible();
    list->SetFocus();
    if (list->Focused()) form.GetStatistics();
  }
  return true;
}

void SetEncoderMode(TObject* sender) {
  VoiceMode = sender == MainForm->mnuWAVSC4SP ? 0 : sender == MainForm->mnuWAVSC4HQ ? 1 : 2;
  VoicePCMBytes = dovrel::VoiceBlockPcmBytes(VoiceMode);
  SetAudioEncoderQuality_A(VoiceMode);
}

}  // namespace

void TMainForm::mnuWAVSC4Click(TObject* Sender) {
  if (RunConversion(*this, *XmrDlg, L".wav", SelectWAVMsg, SetEncoderMode, Sender)) ForceFGWindow();
}

void TMainForm::mnuSC4WAVClick(TObject* Sender) {
  if (RunConversion(*this, *WavDlg, L".dvf", SelectDVFMsg, nullptr, Sender)) ForceFGWindow();
}
