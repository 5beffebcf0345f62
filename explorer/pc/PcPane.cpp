// The PC pane: the shell views' tool buttons, the new-folder command, the
// file mask, find, and the statistics in the status bar with the needed
// device space of the selection.
#include <windows.h>

#include "MainForm.h"
#include "pc/PcFigures.h"

namespace {

const wchar_t kMyDocuments[] = L"ﾏｲ ﾄﾞｷｭﾒﾝﾄ";

dovrel::NumberStyle Style() { return {ThousandSeparator(), DecimalSeparator()}; }

}  // namespace

// ---- tool buttons ----------------------------------------------------------------------------

void TMainForm::ParentButtonClick(TObject*) { ShellTree->SelectParent(); }

// "properties", "cut", "copy" and "paste" act on the view that has the focus:
// the list's selection (paste: into its folder) or the tree's folder.
void TMainForm::ShellVerb(const std::wstring& verb) {
  if (ShellListView->Focused()) {
    ShellListView->InvokeVerb(verb);
  } else if (ShellTree->Focused()) {
    ShellTree->InvokeVerb(verb);
  }
}

void TMainForm::PropertiesButtonClick(TObject*) { ShellVerb(L"properties"); }
void TMainForm::CutButtonClick(TObject*) { ShellVerb(L"cut"); }
void TMainForm::CopyButtonClick(TObject*) { ShellVerb(L"copy"); }
void TMainForm::PasteButtonClick(TObject*) { ShellVerb(L"paste"); }

void TMainForm::DeleteButtonClick(TObject*) {
  if (ShellListView->Focused() && ShellListView->SelCount() > 0) {
    ShellListView->InvokeVerb(L"delete");
  } else if (ShellTree->Focused()) {
    if (FolderExists(ShellTree->SelectedFolder()) && ShellTree->SelectedNodeText() != kMyDocuments)
      ShellTree->InvokeVerb(L"delete");
  }
}

void TMainForm::RefreshButtonClick(TObject*) {
  if (ShellTree->Focused()) {
    ShellTree->Refresh();
  } else {
    ShellListView->Refresh();
    ShellListView->SetFocus();
  }
}

void TMainForm::SpeedButton1Click(TObject* Sender) {
  const auto tag = static_cast<TComponent*>(Sender)->Tag;
  if (tag >= 0 && tag <= 3) ShellListView->SetViewStyle(static_cast<TViewStyle>(tag));
}

void TMainForm::SpeedButton5Click(TObject*) { ShellTree->ConnectNetworkDrive(); }

// ---- new folder --------------------------------------------------------------------------------

void TMainForm::btnNewClick(TObject*) {
  const std::wstring folder = ShellListView->Path();
  if (folder.empty() || ShellListView->ReadOnly) return;
  const std::wstring name = dovrel::NewFolderName(folder, [](const std::wstring& n) {
    return GetFileAttributesW(n.c_str()) != INVALID_FILE_ATTRIBUTES;
  });
  if (!CreateDirectoryW(name.c_str(), nullptr)) return;  // not reported
  if (ShellListView->IsDesktop()) {
    // The desktop's own view takes a moment to show a new folder.
    Screen->SetCursor(crHourGlass);
    Sleep(2500);
    Screen->SetCursor(crDefault);
  }
  ShellTree->Refresh();
  ShellListView->Refresh();
  // The new folder's item, named in place.
  const std::wstring created = ExtractFileName(name);
  const std::vector<std::wstring> names = ShellListView->ItemNames();
  int item = ShellListView->ItemCount() - 1;
  for (int i = 0; i < static_cast<int>(names.size()); ++i)
    if (names[i] == created) item = i;
  if (item >= 0) {
    ShellListView->SelectNames({created});
    ShellListView->Items(item)->MakeVisible();
    ShellListView->SetFocus();
    ShellListView->EditItem(item);
  }
  GetStatistics();
}

// ---- find --------------------------------------------------------------------------------------

void TMainForm::mnuFindClick(TObject*) { ShellFind(ShellListView->Path()); }

void TMainForm::ShellFind(const std::wstring& Folder) {
  if (shell::Execute(Handle(), L"find", Folder)) return;
  // Without the shell's find window the user still hears why nothing opened.
  Application->MessageBox(L"ﾌｧｲﾙ/ﾌｫﾙﾀﾞの検索を開始できませんでした。", L"Ravelin", MB_OK | MB_ICONINFORMATION);
}

bool TMainForm::FolderExists(const std::wstring& Path) {
  std::wstring p = Path;
  while (!p.empty() && p.back() == L'\\') p.pop_back();
  return !p.empty() && GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// ---- file mask ---------------------------------------------------------------------------------

void TMainForm::ApplyMask() {
  LastMaskIndex = cmbMask->ItemIndex();
  LastMask = cmbMask->Text();
  ShellListView->SetFilter(LastMask);
}

void TMainForm::cmbMaskChange(TObject*) {
  const int i = cmbMask->ItemIndex();
  if (i != -1 && i != LastMaskIndex) ApplyMask();
}

void TMainForm::cmbMaskKeyUp(TObject*, WORD& Key, TShiftState) {
  if (Key != VK_RETURN) return;
  SendMessageW(cmbMask->Handle(), CB_SHOWDROPDOWN, FALSE, 0);
  if (cmbMask->Text() != LastMask) ApplyMask();
}

void TMainForm::cmbMaskExit(TObject*) {
  if (cmbMask->Text() != LastMask) ApplyMask();
}

// ---- keyboard and mouse ------------------------------------------------------------------------

void TMainForm::ShellListViewPopulated(TObject*) { GetStatistics(); }

void TMainForm::ShellListViewMouseUp(TObject*, TMouseButton, TShiftState, int, int) {
  GetStatistics();
  BuildPlayList();
}

void TMainForm::ShellListViewKeyUp(TObject*, WORD& Key, TShiftState Shift) {
  if (Shift & ssCtrl) {
    if (Key == 'A') {
      GetStatistics();
      BuildPlayList();
    } else if (Key == 'F') {
      ShellFind(ShellListView->Path());
    }
    return;
  }
  switch (Key) {
    case VK_BACK: case VK_TAB: case VK_RETURN: case VK_SPACE: case VK_PRIOR: case VK_NEXT:
    case VK_END: case VK_HOME: case VK_UP: case VK_DOWN:
      GetStatistics();
      BuildPlayList();
      break;
    case VK_F3:
      ShellFind(ShellListView->Path());
      break;
    default:
      break;
  }
}

void TMainForm::ShellTreeKeyUp(TObject*, WORD& Key, TShiftState Shift) {
  if ((Key == 'F' && (Shift & ssCtrl)) || (Key == VK_F3 && !(Shift & ssCtrl))) ShellFind(ShellListView->Path());
}

void TMainForm::ShellComboKeyUp(TObject*, WORD& Key, TShiftState) {
  switch (Key) {
    case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME:
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
      ShellCombo->SetItemIndex(ShellCombo->ItemIndex());
      break;
    default:
      break;
  }
}

// ---- statistics --------------------------------------------------------------------------------

void TMainForm::GetStatistics() {
  // The first two calls come while the window is still being built.
  if (StatCallCount < 2) {
    ++StatCallCount;
    return;
  }
  const int selected = ShellListView->SelCount();
  if (selected > 0) {
    StatusBar->Panels(0)->SetText(dovrel::ObjectCountText(selected, true));
    uint64_t needed = 0;
    const uint64_t bytes = GetSelectedSize(needed);
    pane_->SetNeeded(needed);
    StatusBar->Panels(1)->SetText(dovrel::SelectionSizeText(bytes, Style()));
  } else {
    StatusBar->Panels(0)->SetText(dovrel::ObjectCountText(ShellListView->ItemCount(), false));
    pane_->SetNeeded(0);
    StatusBar->Panels(1)->SetText(dovrel::FolderSizeText(GetTotalSize(), GetDiskFreeKB(), Style()));
  }
}

// The sizes are those the list's last reading of its folder found: a
// selection of thousands of files is summed without looking at each file
// again, and every reading after a change renews the figures.
uint64_t TMainForm::GetSelectedSize(uint64_t& Needed) {
  Needed = 0;
  const uint32_t cluster = pane_->ClusterSize();
  uint64_t sum = 0;
  for (const uint64_t bytes : ShellListView->SelectedSizes()) {
    sum += bytes;
    Needed += dovrel::ClusterRoundedSize(bytes, cluster);
  }
  return sum;
}

uint64_t TMainForm::GetTotalSize() {
  if (ShellListView->Path().empty()) return 0;
  uint64_t sum = 0;
  for (const uint64_t bytes : ShellListView->ItemSizes()) sum += bytes;
  return sum;
}

uint64_t TMainForm::GetDiskFreeKB() {
  const std::wstring folder = ShellListView->Path();
  if (folder.empty() || folder[0] == L'\\') return 0;
  const wchar_t root[] = {static_cast<wchar_t>(towupper(folder[0])), L':', L'\\', 0};
  ULARGE_INTEGER free{};
  if (!GetDiskFreeSpaceExW(root, &free, nullptr, nullptr)) return 0;
  return free.QuadPart / 1024;
}
