// Open, Save and Save As; the outgoing copies in DATA; dragging the finished
// file out of the window and dropping a file onto it.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

#include "Dialogs.h"
#include "Instance.h"
#include "VoiceFiles.h"
#include "MainForm.h"

using pellori::FileExists;
using pellori::IsPlayerName;

namespace {

const wchar_t* const kOpenTitle = L"열기";
const wchar_t* const kErrorOpen = L"파일을 열 수 없습니다!\r(파일 포맷이 이상합니다.)";
const wchar_t* const kNotPExe = L"재생기 파일이 없습니다.";
const wchar_t* const kCannotMake =
    L"파일을 만들 수 없습니다. (읽기전용 파일?)\r(이 파일은 연결되어 있으므로 메일을 보내거나 메일창을 닫아 주십시오.)";
const wchar_t* const kSaveFailed = L"파일을 저장하지 못했습니다!\r(디스크의 빈 영역이 부족하거나 쓸 수 없는 위치입니다.)";
const wchar_t* const kLoadFailed = L"파일을 열지 못했습니다!\r(작업 폴더에 쓸 수 없거나 디스크의 빈 영역이 부족합니다.)\r";
const wchar_t* const kWorkNotWhole =
    L"작업 파일의 녹음이 온전하지 않아 저장하지 않았습니다!\r(작업 파일이 지워졌거나 잘렸습니다.)";
const wchar_t* const kSaveAsVoiceFile = L"[파일] 메뉴의 [다른 이름으로 저장]을 이용해\r'dvf' 파일로 저장한 후 다시 하십시오.";
const wchar_t* const kReplaceTail = L"이(가) 이미 있습니다.\r바꾸시겠습니까?";
const wchar_t* const kNothingRecorded = L"녹음된 내용이 없습니다.";

// A voice file by its name: the extension ".dvf" in any case. Any other
// name is read as a self-playing file, with the header.
bool IsVoiceFileName(const std::wstring& name) { return AnsiLowerCase(ExtractFileExt(name)) == L".dvf"; }

}  // namespace

// ---- shared steps ------------------------------------------------------------------------------

bool TKM5531Form::CanMakeFile(const std::wstring& Path) {
  if (!FileExists(Path) || pellori::IsFileOpenable(Path)) return true;
  ShowMessageBox(Handle(), kCannotMake, pellori_text::Title, MB_ICONWARNING);
  return false;
}

void TKM5531Form::SaveFailed() { ShowMessageBox(Handle(), kSaveFailed, pellori_text::Title, MB_ICONWARNING); }

bool TKM5531Form::SaveWorkCopy(const std::wstring& Target) {
  // What the working file holds is all a save can take: when it no longer
  // holds the whole recording, the target keeps what it has.
  if (!Doc.WorkFileWhole()) {
    ShowMessageBox(Handle(), kWorkNotWhole, pellori_text::Title, MB_ICONWARNING);
    return false;
  }
  if (pellori::SaveVoiceCopy(Doc.WorkFileName(), Target, Doc.Holds(), Hourglass())) return true;
  SaveFailed();
  return false;
}

std::wstring TKM5531Form::PlayerFile() {
  const std::wstring player = ExtractFilePath(Application->ExeName()) + L"tessio.exe";
  if (pellori::PlayerFileUsable(player)) return player;
  ShowMessageBox(Handle(), kNotPExe, pellori_text::Title, MB_ICONWARNING);
  return {};
}

pellori::PlayerExeHeader TKM5531Form::CurrentPlayerHeader() {
  return pellori::MakePlayerHeader(Doc.CurMode, {VOPDlg->RGEffMode->ItemIndex(), VOPDlg->SLEffLevel->Position()});
}

bool TKM5531Form::MakePlayerExe(const std::wstring& Target) {
  if (!CanMakeFile(Target)) return false;
  const std::wstring player = PlayerFile();
  if (player.empty()) return false;
  // The data through a copy of its own: the working file may change while
  // the player is written.
  const pellori::fs::path temp = pellori::ChooseTempName(pellori::fs::path(DataDir));
  if (!SaveWorkCopy(temp.wstring())) return false;
  const bool built = pellori::BuildPlayerExe(player, temp, Target, CurrentPlayerHeader(), Hourglass());
  std::error_code ec;
  pellori::fs::remove(temp, ec);
  if (!built) SaveFailed();
  return built;
}

bool TKM5531Form::OpenDocument(const std::wstring& Name, bool WithHeader) {
  // A plain voice file is probed by the codec front, through its ANSI name.
  std::string ansi;
  if (!WithHeader && !AnsiPath(Name, ansi)) {
    ShowMessageBox(Handle(), pellori_text::NoAnsiName + Name, kOpenTitle, MB_ICONWARNING);
    return false;
  }
  uint8_t mode = Doc.CurMode;
  if (!pellori::ProbeVoiceFile(Name, WithHeader, mode)) {
    ShowMessageBox(Handle(), kErrorOpen, kOpenTitle, MB_ICONWARNING);
    return false;
  }
  // Until the file is in the working file whole, the document, its name,
  // mode and effect stay those of the one it would replace.
  pellori::EffectSettings effect;
  if (!pellori::LoadVoiceFile(Name, Doc, WithHeader, effect, Hourglass())) {
    ShowMessageBox(Handle(), kLoadFailed + DataDir, kOpenTitle, MB_ICONWARNING);
    return false;
  }
  Doc.CurMode = mode;
  VOPDlg->SetEffect(effect.index, effect.slider);
  OpenDialog->FileName = Name;
  SaveDialog->FileName = Name;
  return true;
}

bool TKM5531Form::OpenNamedFile(const std::wstring& Name) {
  // A self-playing file is told by its header, which this program writes;
  // a plain voice file never has one there.
  uint8_t mode = 0;
  const bool selfPlaying = !IsVoiceFileName(Name) && pellori::ProbeVoiceFile(Name, true, mode);
  return OpenDocument(Name, selfPlaying);
}

// ---- Open, Save, Save As -----------------------------------------------------------------------

void TKM5531Form::OpenClick(TObject*) {
  if (!AskSaveChanges()) return;
  const std::wstring remembered = OpenDialog->FileName;
  if (!OpenDialog->Execute() || PlayState != psIdle) return;
  OpenDialog->InitialDir.clear();
  SaveDialog->InitialDir.clear();
  const std::wstring name = OpenDialog->FileName;
  if (!FileExists(name)) {
    ShowMessageBox(Handle(), L"파일이 없습니다!", kOpenTitle, MB_ICONWARNING);
    OpenDialog->FileName = remembered;
    return;
  }
  if (!OpenDocument(name, !IsVoiceFileName(name))) {
    OpenDialog->FileName = remembered;
    return;
  }
  RefreshOpenedDocument(true);
  DisplayTime(0);
  Doc.FrameCount = 0;
  if (TrackBar->CanFocus()) TrackBar->SetFocus();
}

void TKM5531Form::SaveClick(TObject*) {
  // An empty recording replaces no file: it has nothing to keep either, so
  // no later question offers to save it.
  if (RefuseEmptyRecording()) {
    Doc.Modified = false;
    return;
  }
  const std::wstring name = OpenDialog->FileName;
  if (name.empty()) {
    SaveAsClick(this);
    return;
  }
  if (IsPlayerName(name)) {
    if (MakePlayerExe(name)) Doc.Modified = false;
    return;
  }
  if (!CanMakeFile(name)) return;
  if (Doc.Modified) Doc.OutFileStale = true;
  if (!SaveWorkCopy(name)) return;  // the document stays modified
  Doc.Modified = false;
}

bool TKM5531Form::ChooseSaveName(std::wstring& Name) {
  for (;;) {
    if (!SaveDialog->Execute() || PlayState != psIdle) return false;
    Name = SaveDialog->FileName;
    const std::wstring ext = AnsiLowerCase(ExtractFileExt(Name));
    if (SaveDialog->FilterIndex == 1 && ext != L".dvf") Name += L".dvf";
    if (SaveDialog->FilterIndex == 2 && ext != L".exe") Name += L".exe";
    // The file that will be written, with the extension the file type adds,
    // is the one asked about. One that cannot be replaced gets its warning
    // alone; No goes back to the dialog, as the dialog's own question does.
    if (!FileExists(Name)) return true;
    if (!CanMakeFile(Name)) return false;
    if (ShowMessageBox(Handle(), Name + kReplaceTail, pellori_text::Confirm,
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES)
      return true;
  }
}

void TKM5531Form::SaveAsClick(TObject*) {
  if (PlayState == psIdle && RefuseEmptyRecording()) {
    Doc.Modified = false;
    return;
  }
  std::wstring name;
  if (!ChooseSaveName(name)) return;
  if (IsPlayerName(name)) {
    if (MakePlayerExe(name)) {
      OpenDialog->FileName = SaveDialog->FileName = name;
      ShowDocumentName();
      Doc.Modified = false;
    }
  } else {
    if (!CanMakeFile(name)) return;
    if (Doc.Modified) Doc.OutFileStale = true;
    if (!SaveWorkCopy(name)) return;
    OpenDialog->FileName = SaveDialog->FileName = name;
    ShowDocumentName();
    Doc.Modified = false;
  }
  OpenDialog->InitialDir.clear();
  SaveDialog->InitialDir.clear();
}

// ---- what goes out by drag or mail -------------------------------------------------------------

bool TKM5531Form::RefuseSelfPlayingDocument() {
  if (!IsPlayerName(OpenDialog->FileName)) return false;
  ShowMessageBox(Handle(), kSaveAsVoiceFile, pellori_text::Title, MB_ICONINFORMATION);
  return true;
}

bool TKM5531Form::RefuseEmptyRecording() {
  // A working file that no longer holds what the document does (removed at
  // the close, cut or filled from outside) is no empty recording: the save
  // refuses it with its own box.
  if (Doc.Holds() > 0 || !Doc.WorkFileWhole()) return false;
  ShowMessageBox(Handle(), kNothingRecorded, pellori_text::Title, MB_ICONINFORMATION);
  return true;
}

bool TKM5531Form::PrepareOutgoingFile(bool WithPlayer, std::wstring& File) {
  const std::wstring name = OpenDialog->FileName;
  const pellori::fs::path data(DataDir);
  // A saved document goes out as it is now: a modified one is saved first,
  // and nothing goes out when that save did not succeed.
  auto saveFirst = [&] {
    if (!Doc.Modified) return true;
    if (!CanMakeFile(name)) return false;
    SaveClick(this);
    return !Doc.Modified;
  };
  if (!WithPlayer) {
    if (!name.empty()) {
      if (!saveFirst()) return false;
      File = name;
      return true;
    }
    File = pellori::FindOutgoingName(data, L".dvf").wstring();
    return SaveWorkCopy(File);
  }
  const std::wstring player = PlayerFile();
  if (player.empty()) return false;
  std::wstring voice;
  if (!name.empty()) {
    if (Doc.Modified) {
      if (!saveFirst()) return false;
      Doc.OutFileStale = true;
    }
    File = DataDir + ChangeFileExt(ExtractFileName(name), L".exe");
    if (Doc.OutFileStale && !CanMakeFile(File)) return false;
    voice = name;
  } else {
    voice = pellori::FindOutgoingName(data, L".dvf").wstring();
    if (!SaveWorkCopy(voice)) return false;
    File = pellori::FindOutgoingName(data, L".exe").wstring();
  }
  if (!pellori::BuildPlayerExe(player, voice, File, CurrentPlayerHeader(), Hourglass())) {
    SaveFailed();
    return false;
  }
  if (!name.empty()) Doc.OutFileStale = false;
  return true;
}

// ---- drag out ----------------------------------------------------------------------------------

void TKM5531Form::imgDDCMouseDown(TObject*, TMouseButton, TShiftState, int X, int Y) { DragStart = {X, Y}; }

void TKM5531Form::imgDDCMouseMove(TObject* Sender, TShiftState Shift, int X, int Y) {
  if (Shift != ssLeft) return;
  if (std::abs(X - DragStart.x) < 10 && std::abs(Y - DragStart.y) < 10) return;
  if (RefuseSelfPlayingDocument() || RefuseEmptyRecording()) return;
  std::wstring file;
  if (PrepareOutgoingFile(Sender == imgDDE, file)) QDD_DragDrop(file, L"");
}

void TKM5531Form::QDD_DragDrop(const std::wstring& File, const std::wstring& File2) {
  DragAcceptFiles(Handle(), FALSE);  // not onto ourselves
  DropSource1->Files.clear();
  DropSource1->Files.push_back(File);
  if (!File2.empty()) DropSource1->Files.push_back(File2);
  DropSource1->DragTypes = DROPEFFECT_COPY;
  DropSource1->Execute();
  DropSource1->Files.clear();
  DragAcceptFiles(Handle(), TRUE);
}

void TKM5531Form::DropSource1drop(TObject*) { ReleaseCapture(); }

// ---- drop in -----------------------------------------------------------------------------------

void TKM5531Form::WMDropFiles(TMessage& Msg) {
  const auto drop = reinterpret_cast<HDROP>(Msg.WParam);
  // Names of any length, each asked for its length first.
  if (PlayState == psIdle) OpenDroppedFiles(DroppedFileNames(drop));
  DragFinish(drop);
  Msg.Result = 0;
}

void TKM5531Form::OpenDroppedFiles(const std::vector<std::wstring>& Names) {
  ForceForegroundWindow(Handle());
  if (Names.size() != 1) {
    ShowMessageBox(Handle(), L"한개의 파일만 선택해 주십시오!", kOpenTitle, MB_ICONINFORMATION);
    return;
  }
  const std::wstring& name = Names.front();
  const std::wstring ext = AnsiLowerCase(ExtractFileExt(name));
  if (ext != L".dvf" && ext != L".exe") {
    ShowMessageBox(Handle(), L"이 파일 형태는 지원하지 않습니다!", kOpenTitle, MB_ICONINFORMATION);
    return;
  }
  if (Doc.Modified &&
      ShowMessageBox(Handle(), pellori_text::SaveChanges, pellori_text::Confirm, MB_YESNO | MB_ICONQUESTION) == IDYES) {
    SaveClick(this);
    if (Doc.Modified) return;  // not saved after all: the recording stays
  }
  DragAcceptFiles(Handle(), FALSE);
  const bool opened = OpenDocument(name, ext != L".dvf");
  if (opened) RefreshOpenedDocument(true);
  DragAcceptFiles(Handle(), TRUE);
  if (opened) PlayClick(this);
}
