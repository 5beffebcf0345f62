// Sending PC files to the player: the send command on the shell list's
// selection, files dropped on the device list, and the rows, boxes and
// transfer dialog the rules of SendRules work through.
#include <windows.h>

#include "convert/VoiceProbe.h"
#include "device/OstrelLink.h"
#include "device/ProgressDialog.h"
#include "MainForm.h"

namespace {

const wchar_t kTitle[] = L"Ravelin";

}  // namespace

bool IsCdRomTrack(const std::wstring& path) {
  if (dovrel::UpperName(dovrel::ExtensionOf(path)) != L".CDA" || path.size() < 3 || path[1] != L':') return false;
  const std::wstring root = path.substr(0, 3);
  return GetDriveTypeW(root.c_str()) == DRIVE_CDROM;
}

void TMainForm::btnDownClick(TObject*) {
  if (ShellListView->SelCount() == 0 || !ReadyToSend()) return;
  // The batch walks a copy of its own: boxes and dialogs run message loops
  // in which the shared lists may be refilled.
  const std::vector<std::wstring> names = ShellListView->SelectedNames();
  SelFiles->Clear();
  for (const auto& n : names) SelFiles->Add(n);
  const std::wstring folder = ShellListView->Path();
  std::vector<std::wstring> paths;
  for (const auto& n : names) paths.push_back(folder + n);
  SendBatch(paths);
}

void TMainForm::DropFileTarget1Drop(TObject* Sender, TShiftState, POINT, DWORD&) {
  const std::vector<std::wstring> paths = static_cast<TDropFileTarget*>(Sender)->Files;
  if (paths.empty()) return;
  ForceFGWindow();
  if (!ReadyToSend()) return;
  // The dropped files also become the player's play list (the player panel
  // takes them over once it is there).
  PlaySelFiles->Clear();
  for (const auto& p : paths) PlaySelFiles->Add(p);
  SendBatch(paths);
}

bool TMainForm::ReadyToSend() {
  if (pane_->CurCardId() == -1) return false;
  if (!pane_->Formatted()) {
    UnformatMsg();
    return false;
  }
  pane_->PausePoll();
  lvwBrin->SelectAll(false);
  return true;
}

void TMainForm::SendBatch(const std::vector<std::wstring>& paths) {
  TransferCount = 0;
  SentFiles->Clear();
  dovrel::SendBatch batch;
  if (!paths.empty() && !IsCdRomTrack(paths.front())) batch = sender_.SendAll(paths, &TMainForm::GetFileSizeByName);
  TransferCount = batch.transferCount;
  for (const auto& name : batch.sent) SentFiles->Add(name);
  // Any transfer dialog may have changed the folder, even a failed or
  // cancelled one (the old copy of a replaced file is gone by then): the
  // rows are read again from the player.
  if (batch.dialogsRun > 0) pane_->RefreshSelect(batch.sent);
  ForceFGWindow();
  pane_->ResumePoll();
}

int TMainForm::AddItem2lvwBrinCopy(const std::wstring& Path, int64_t Size) { return sender_.AddItem(Path, Size); }

bool TMainForm::IsVoiceFile(const std::wstring& Path) { return dovrel::ProbeVoiceFile(Path); }

int64_t TMainForm::GetFileSizeByName(const std::wstring& Path) {
  HANDLE h = CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER size{};
  const bool ok = GetFileSizeEx(h, &size) != FALSE;
  CloseHandle(h);
  return ok ? size.QuadPart : -1;
}

void TMainForm::VoiceOnlyMsg(const std::wstring& Path) { Information(dovrel::VoiceOnlyText(ExtractFileName(Path))); }

void TMainForm::UnformatMsg() {
  Application->MessageBox(L"ﾌﾗｯｼｭﾒﾓﾘが初期化されていないかｼｽﾃﾑ異常のため、\r正常に操作できません。", kTitle,
                          MB_OK | MB_ICONWARNING);
}

// ---- what the rules work through ---------------------------------------------------------------

std::wstring TMainForm::RowName(int row) { return lvwBrin->Items(row)->Caption(); }

uint64_t TMainForm::RowBytes(int row) {
  TListItem* item = lvwBrin->Items(row);
  return item->SubItems.Count() > 1 ? std::wcstoull(item->SubItems[1].c_str(), nullptr, 10) : 0;
}

uint64_t TMainForm::DeviceFree() { return DeviceLayer().FreeSize(); }
uint32_t TMainForm::DeviceClusterSize() { return DeviceLayer().ClusterSize(); }

bool TMainForm::ReadRowsAgain() { return pane_->Refresh(); }

void TMainForm::Information(const std::wstring& text) {
  Application->MessageBox(text, kTitle, MB_OK | MB_ICONINFORMATION);
}

bool TMainForm::AskOverwrite(const std::wstring& text) {
  return Application->MessageBox(text, dovrel::kOverwriteCaption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool TMainForm::Transfer(const std::wstring& path, const std::wstring& deviceName) {
  return ProgDlg->Execute(L"ﾌﾗｯｼｭﾒﾓﾘにﾌｧｲﾙを転送", L"'" + path + L"'ﾌｧｲﾙをﾀﾞｳﾝﾛｰﾄﾞ中です。", path, deviceName, true);
}

void TMainForm::AppendRow(const std::wstring& name, uint64_t bytes) {
  pane_->AddItem(name, static_cast<int64_t>(bytes));
  if (lvwBrin->ItemCount() > 0) lvwBrin->Items(lvwBrin->ItemCount() - 1)->SetSelected(true);
}

void TMainForm::ReplaceRow(int row, const std::wstring& name, uint64_t bytes) {
  TListItem* item = lvwBrin->Items(row);
  item->SetCaption(name);
  item->SubItems.Clear();
  item->SubItems.Add(dovrel::SizeColumnText(bytes, {ThousandSeparator(), DecimalSeparator()}));
  item->SubItems.Add(std::to_wstring(bytes));
  item->SetSelected(true);
  item->MakeVisible();
}
