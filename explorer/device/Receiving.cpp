// The device list's own commands: fetching player files into the PC pane's
// folder, deleting them on the player, the two hidden buttons that move a
// music file up or down, printing the list, and formatting the flash memory.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "device/FormatDialog.h"
#include "device/OstrelLink.h"
#include "device/ProgressDialog.h"
#include "device/ReceiveRules.h"
#include "MainForm.h"
#include "vcl/printers.h"
#include "vcl/sysutils.h"

namespace {

const wchar_t kTitle[] = L"Ravelin";
// What a drag of device rows carries: the rows are the device list's
// selection, since their files are still on the player.
const wchar_t kDeviceRowsFormat[] = L"Ravelin device rows";

// The folder a path lies in, with its trailing backslash.
std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

// The screen's dots per inch: what the form's pixels are measured in.
int ScreenDpi(int axis) {
  HDC dc = GetDC(nullptr);
  const int dpi = dc ? GetDeviceCaps(dc, axis) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

}  // namespace

void TMainForm::WireDeviceCommands() {
  btnUp->OnClick = bind(this, &TMainForm::btnUpClick);
  mnuUp->OnClick = bind(this, &TMainForm::btnUpClick);
  pumUp->OnClick = bind(this, &TMainForm::btnUpClick);
  MMCDeleteButton->OnClick = bind(this, &TMainForm::MMCDeleteButtonClick);
  pumDelete->OnClick = bind(this, &TMainForm::MMCDeleteButtonClick);
  btnMoveUp->OnClick = bind(this, &TMainForm::btnMoveUpClick);
  btnMoveDown->OnClick = bind(this, &TMainForm::btnMoveDownClick);
  btnPrint->OnClick = bind(this, &TMainForm::btnPrintClick);
  mnuFormatFlash->OnClick = bind(this, &TMainForm::mnuFormatFlashClick);
  pumFormat->OnClick = bind(this, &TMainForm::mnuFormatFlashClick);
  lvwBrin->OnStartDrag = bind(this, &TMainForm::lvwBrinStartDrag);
  lvwBrinDragSource = new TDropPrivateSource(this);
  lvwBrinDragSource->Name = L"lvwBrinDragSource";
  lvwBrinDragSource->Format = kDeviceRowsFormat;
  ShellListDropTarget = new TDropPrivateTarget(this);
  ShellListDropTarget->Name = L"ShellListDropTarget";
  ShellListDropTarget->Format = kDeviceRowsFormat;
  ShellListDropTarget->OnDrop = bind(this, &TMainForm::ShellListDropTargetDrop);
}

// ---- receiving ---------------------------------------------------------------------------------

void TMainForm::btnUpClick(TObject*) {
  if (lvwBrin->SelCount() == 0 || pane_->CurCardId() == -1) return;
  if (!pane_->Formatted()) {
    UnformatMsg();
    return;
  }
  const std::wstring folder = ShellListView->Path();
  if (folder.empty() || GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  if (folder.size() >= 3 && folder[1] == L':' && GetDriveTypeW(folder.substr(0, 3).c_str()) == DRIVE_CDROM) {
    Application->MessageBox(L"指定されたﾌｫﾙﾀﾞは、読込み専用のためｱｯﾌﾟﾛｰﾄﾞできません。", kTitle, MB_OK | MB_ICONWARNING);
    return;
  }
  pane_->PausePoll();
  ShellListView->SelectAll(false);
  TransferCount = 0;
  // The rows are noted before the first dialog: its message loop may
  // re-read the list.
  std::vector<std::pair<std::wstring, uint64_t>> rows;
  for (int i = 0; i < lvwBrin->ItemCount(); ++i)
    if (lvwBrin->Items(i)->Selected()) rows.emplace_back(lvwBrin->Items(i)->Caption(), RowBytes(i));
  received_.clear();
  int result = dovrel::kReceiveGoOn;
  for (const auto& row : rows) {
    // A player's name is outside input: it becomes a PC name only when it
    // names one file in this folder.
    if (!dovrel::SafeDeviceName(row.first)) {
      ForceFGWindow();
      Application->MessageBox(L"ﾌｧｲﾙ名が正しくないので、ｱｯﾌﾟﾛｰﾄﾞできません。\r(" + row.first + L")", kTitle,
                              MB_OK | MB_ICONWARNING);
      continue;
    }
    const std::wstring destination = folder + row.first;
    if (destination.size() < 256) {
      result = MMC2Hard(destination, row.second);
      if (result <= 0) break;
    } else {
      ForceFGWindow();
      Application->MessageBox(L"ﾌｧｲﾙ名が長いので、ｱｯﾌﾟﾛｰﾄﾞできません。\r(" + row.first + L")", kTitle,
                              MB_OK | MB_ICONWARNING);
    }
  }
  if (TransferCount > 0) SLVUpdate();
  // A fetch fails when the file has gone from the player meanwhile, among
  // other reasons: the rows show what the player holds now, as after a send
  // or a delete.
  if (result == dovrel::kReceiveFailed) pane_->Refresh();
  ForceFGWindow();
  pane_->ResumePoll();
}

// The drag runs in OLE's own loop; the fetch, with its boxes and modal
// dialogs, follows once the rows were dropped and the drag is over.
void TMainForm::lvwBrinStartDrag(TObject*) {
  if (lvwBrin->SelCount() == 0 || pane_->CurCardId() == -1) return;
  rowsDropped_ = false;
  lvwBrinDragSource->Execute();
  if (!rowsDropped_) return;
  rowsDropped_ = false;
  btnUpClick(lvwBrin);
}

void TMainForm::ShellListDropTargetDrop(TObject*, TShiftState, POINT, DWORD&) { rowsDropped_ = true; }

int TMainForm::MMC2Hard(const std::wstring& Path, uint64_t Size) {
  const std::wstring name = dovrel::FileNameOf(Path);
  const std::wstring folder = FolderOf(Path);
  if (GetFileAttributesW(Path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    ForceFGWindow();
    if (Application->MessageBox(L"ﾌｧｲﾙ名'" + name + L"'はすでに存在します。\r上書きしますか？",
                                L"ファイルの上書きの確認", MB_YESNO | MB_ICONQUESTION) != IDYES)
      return dovrel::kReceiveGoOn;
  }
  if (!dovrel::IsNetworkFolder(folder) && !dovrel::FitsOnDisk(Size, GetDiskFreeKB())) {
    ForceFGWindow();
    Application->MessageBox(L"ﾃﾞｨｽｸの空き容量が足りません。", kTitle, MB_OK | MB_ICONWARNING);
    return dovrel::kReceiveDiskFull;
  }
  // A read-only PC file is never replaced: the fetch fails as the copy
  // into it would.
  if (IsReadOnlyFile(Path)) {
    ++TransferCount;
    ProgDlg->TransferErrorMsg();
    return dovrel::kReceiveFailed;
  }
  // The copy goes to the target's temporary name, beside it so that the
  // rename cannot cross volumes, and takes the real name only once it is
  // complete: a failed, cancelled or unplugged copy leaves no half file
  // under the real name, and an older PC file stays until then. What a
  // fetch of this file that never finished (a killed program) left there
  // goes first.
  const std::wstring partial = TemporaryFileFor(Path);
  DeleteFileW(partial.c_str());
  bool ok = ProgDlg->Execute(L"ｺﾝﾋﾟｭｰﾀにﾌｧｲﾙを転送", L"'" + name + L"'ﾌｧｲﾙをｱｯﾌﾟﾛｰﾄﾞ中です。", partial, name, false);
  ++TransferCount;
  if (ok && (IsReadOnlyFile(Path) ||
             !MoveFileExW(partial.c_str(), Path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))) {
    ok = false;
    ProgDlg->TransferErrorMsg();
  }
  if (!ok) {
    DeleteFileW(partial.c_str());
    return dovrel::kReceiveFailed;
  }
  received_.push_back(name);
  return dovrel::kReceiveGoOn;
}

void TMainForm::SLVUpdate() {
  // The received files show in the folder and are the selection. Our shell
  // list reads the folder at once, the desktop included: no wait for the
  // shell's own notice is needed.
  Screen->SetCursor(crHourGlass);
  ShellListView->Refresh();
  ShellListView->SelectNames(received_);
  Screen->SetCursor(crDefault);
  if (ShellListView->ItemCount() > 0) ShellListView->Items(ShellListView->ItemCount() - 1)->MakeVisible();
  if (ShellListView->CanFocus()) ShellListView->SetFocus();
  if (ShellListView->Focused()) GetStatistics();
}

// ---- deleting ----------------------------------------------------------------------------------

void TMainForm::MMCDeleteButtonClick(TObject*) {
  if (lvwBrin->Focused()) DeleteFM();
}

void TMainForm::DeleteFM() {
  const int n = lvwBrin->SelCount();
  if (pane_->CurCardId() == -1 || n == 0) return;
  pane_->PausePoll();
  if (!pane_->Formatted()) {
    UnformatMsg();
    pane_->ResumePoll();
    return;
  }
  std::wstring caption, text;
  if (n == 1) {
    caption = L"ﾌﾗｯｼｭﾒﾓﾘからﾌｧｲﾙを削除します。";
    text = L"'" + lvwBrin->Selected()->Caption() + L"'を削除しますか？";
  } else {
    caption = L"ﾌﾗｯｼｭﾒﾓﾘからﾏﾙﾁﾌﾟﾙﾌｧｲﾙを削除します。";
    text = std::to_wstring(n) + L"　ﾌｧｲﾙを削除しますか？";
  }
  if (Application->MessageBox(text, caption, MB_YESNO | MB_ICONQUESTION) != IDYES) {
    pane_->ResumePoll();
    return;
  }
  Screen->SetCursor(crHourGlass);
  lvwBrin->BeginUpdate();
  std::vector<std::wstring> names;
  for (int i = lvwBrin->ItemCount() - 1; i >= 0; --i) {
    if (!lvwBrin->Items(i)->Selected()) continue;
    names.insert(names.begin(), lvwBrin->Items(i)->Caption());
    lvwBrin->DeleteItem(i);
  }
  DelItem2lvwBrin(names);
  lvwBrin->EndUpdate();
  Screen->SetCursor(crDefault);
  pane_->ShowStatistics();
  pane_->ResumePoll();
}

void TMainForm::DelItem2lvwBrin(const std::vector<std::wstring>& Names) {
  if (Names.empty()) return;
  std::vector<std::string> bytes;
  bool refused = false;
  for (const auto& name : Names) {
    std::string b;
    if (DeviceLayer().DeviceBytes(name, b)) {
      bytes.push_back(b);
    } else {
      refused = true;
    }
  }
  std::vector<std::string> skipped;
  const std::string list = dovrel::DeleteList(bytes, &skipped);
  const bool deleted = !list.empty() && DeviceLayer().DeleteByName(list);
  // What is on the player now, whatever part of the list went: a partial
  // delete must not hide the files that remain.
  pane_->Refresh();
  if (!deleted || refused || !skipped.empty())
    Application->MessageBox(L"削除できません。", kTitle, MB_OK | MB_ICONWARNING);
}

// ---- the hidden move buttons -------------------------------------------------------------------

void TMainForm::OneFileOnlyMsg() { Application->MessageBox(L"一つのﾌｧｲﾙを選択", kTitle, MB_OK | MB_ICONINFORMATION); }

void TMainForm::MoveRow(bool up) {
  if (!lvwBrin->Focused() || pane_->CurCardId() == -1) return;
  if (CardNumber() != dovrel::kMusicFolder) {
    Application->MessageBox(L"音声アルバムの順番を変更することはできません。", kTitle, MB_OK | MB_ICONINFORMATION);
    return;
  }
  const int count = lvwBrin->ItemCount();
  if (count <= 1) return;
  if (lvwBrin->SelCount() != 1) {
    OneFileOnlyMsg();
    return;
  }
  const int i = lvwBrin->Selected()->Index();
  if (up ? i <= 0 : i >= count - 1) return;
  pane_->PausePoll();
  if (!pane_->Formatted()) {
    UnformatMsg();
  } else {
    Screen->SetCursor(crHourGlass);
    const HWND list = lvwBrin->Handle();
    const int top = ListView_GetTopIndex(list);
    const int lastVisible = top + ListView_GetCountPerPage(list) - 1;
    const int target = up ? i - 1 : i + 1;
    if (up) {
      DeviceLayer().ChangeFileOrder(i - 1, i);
    } else {
      DeviceLayer().ChangeFileOrder(i, i + 1);
    }
    pane_->Refresh();
    if (target < lvwBrin->ItemCount()) {
      lvwBrin->SelectAll(false);
      lvwBrin->Items(target)->SetSelected(true);
      int scrollTo = target >= top && target <= lastVisible ? lastVisible : (up ? i : target);
      scrollTo = std::min(scrollTo, lvwBrin->ItemCount() - 1);
      if (scrollTo >= 0) lvwBrin->Items(scrollTo)->MakeVisible();
    }
    Screen->SetCursor(crDefault);
    pane_->ShowStatistics();
  }
  pane_->ResumePoll();
}

void TMainForm::btnMoveUpClick(TObject*) { MoveRow(true); }
void TMainForm::btnMoveDownClick(TObject*) { MoveRow(false); }

// ---- printing ----------------------------------------------------------------------------------

void TMainForm::btnPrintClick(TObject*) {
  const int count = lvwBrin->ItemCount();
  if (count == 0) return;
  TPrintDialog dialog(nullptr);
  if (!dialog.Execute()) return;
  const TCursor saved = Screen->Cursor();
  Screen->SetCursor(crHourGlass);
  TPrinter* printer = Printer();
  try {
    const int sx = std::max(1, GetDeviceCaps(printer->Handle(), LOGPIXELSX) / ScreenDpi(LOGPIXELSX));
    const int sy = std::max(1, GetDeviceCaps(printer->Handle(), LOGPIXELSY) / ScreenDpi(LOGPIXELSY));
    printer->Title = L"Ravelin [File List]";
    printer->Orientation = poPortrait;
    printer->BeginDoc();
    printer->Canvas().Font.SetName(Font.Name());
    printer->Canvas().Font.SetSize(Font.Size());
    const int pages = dovrel::PrintPageCount(count);
    const std::wstring today = DateToStr(Date());
    for (int page = 1; page <= pages; ++page) {
      if (page > 1) printer->NewPage();
      printer->Canvas().TextOut(30 * sx, 30 * sy, dovrel::PrintHeader(page, pages, today));
      for (int k = 0; k < dovrel::kNamesPerPage; ++k) {
        const int index = (page - 1) * dovrel::kNamesPerPage + k;
        if (index >= count) break;
        printer->Canvas().TextOut(30 * sx, (84 + 18 * k) * sy,
                                  dovrel::PrintRow(index + 1, count, lvwBrin->Items(index)->Caption()));
      }
    }
    printer->EndDoc();
  } catch (...) {
    if (printer->Printing()) printer->Abort();
    Screen->SetCursor(saved);
    throw;
  }
  Screen->SetCursor(saved);
}

// ---- formatting --------------------------------------------------------------------------------

int TMainForm::G_FATFormat() { return DeviceLayer().Format() ? 1 : 0; }

void TMainForm::FlashFormatted(bool formatted) {
  if (!formatted) StaticText1->SetCaption(L"ﾌﾗｯｼｭﾒﾓﾘ:初期化されていません");
  pane_->SetFormatted(formatted);
  lvwBrin->ClearItems();
}

void TMainForm::mnuFormatFlashClick(TObject*) {
  if (pane_->CurCardId() == -1) return;
  pane_->PausePoll();
  FormatDlg->ShowModal();
  if (FormatDlg->FormatDone()) pane_->ShowFirmwareAndSize();
  if (lvwBrin->Focused()) {
    pane_->ShowStatistics();
  } else if (lvwBrin->CanFocus()) {
    lvwBrin->SetFocus();
  }
  pane_->ResumePoll();
}
