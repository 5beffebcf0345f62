// The device pane's handlers and the controls it works through: the folder
// buttons, the poll's timers, the device list's keys and popup menu.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "AboutBox.h"
#include "MainForm.h"

namespace {

const wchar_t kTitle[] = L"Ravelin";

int SmallIconOf(const std::wstring& name) {
  // Only the extension matters; the name never reaches the file system.
  const size_t dot = name.find_last_of(L'.');
  const std::wstring probe = L"x" + (dot == std::wstring::npos ? std::wstring() : name.substr(dot));
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(probe.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                      SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON))
    return -1;
  return info.iIcon;
}


}  // namespace

// ---- device pane -------------------------------------------------------------------------

int TMainForm::CardNumber() {
  TSpeedButton* folders[] = {btnFD5, btnFD4, btnFD3, btnFD2, btnFD1};
  for (int i = 0; i < 5; ++i)
    if (folders[i]->Down()) return 5 - i;
  return 0;
}

void TMainForm::TimerFirstTimer(TObject*) {
  TimerFirst->SetEnabled(false);
  pane_->FirstTick();
}

void TMainForm::TimerTimer(TObject*) { pane_->Tick(); }

void TMainForm::btnFMC0Click(TObject* Sender) {
  pane_->FolderButton(static_cast<int>(static_cast<TComponent*>(Sender)->Tag));
}

void TMainForm::MMCRefreshButtonClick(TObject*) { pane_->RefreshButton(); }

void TMainForm::lvwBrinEnter(TObject*) { pane_->ShowStatistics(); }

void TMainForm::lvwBrinMouseUp(TObject*, TMouseButton, TShiftState, int, int) { pane_->ShowStatistics(); }

void TMainForm::lvwBrinKeyUp(TObject*, WORD& Key, TShiftState Shift) {
  if (Key == 'A' && (Shift & ssCtrl)) {
    if (lvwBrin->ItemCount() == 0) return;
    lvwBrin->BeginUpdate();
    lvwBrin->SelectAll(true);
    lvwBrin->EndUpdate();
    lvwBrin->SetFocus();
    pane_->ShowStatistics();
    return;
  }
  switch (Key) {
    case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME: case VK_UP: case VK_DOWN:
      pane_->ShowStatistics();
      break;
    case VK_F5:
      pane_->Refresh();
      break;
    case VK_DELETE:
      DeleteFM();
      break;
    default:
      break;
  }
}

void TMainForm::lvwBrinPopupMenuPopup(TObject*) {
  const bool any = lvwBrin->SelCount() > 0;
  pumDelete->SetVisible(any);
  pumUp->SetVisible(any);
  N2->SetVisible(any);
  pumFormat->SetVisible(!any);
}

// ---- the device pane's controls ------------------------------------------------------------

void TMainForm::SetStateText(const std::wstring& text) {
  StaticText2->SetCaption(text);
  StaticText2->Repaint();
}
void TMainForm::SetFlashText(const std::wstring& text) { StaticText1->SetCaption(text); }
bool TMainForm::LedOn() { return Led->State() == LEDOn; }
void TMainForm::SetLed(bool on) { Led->SetState(on ? LEDOn : LEDOff); }
void TMainForm::SetFirmwareText(const std::wstring& text) {
  if (AboutBox) AboutBox->lblFirmware->SetCaption(text);
}
int TMainForm::FolderInUse() { return CardNumber(); }
int TMainForm::RowCount() { return lvwBrin->ItemCount(); }

int TMainForm::AddRow(const std::wstring& name, const std::wstring& sizeText, uint64_t bytes) {
  TListItem* item = lvwBrin->AddItem();
  item->SetCaption(name);
  item->SubItems.Add(sizeText);
  item->SubItems.Add(std::to_wstring(bytes));
  item->SetImageIndex(SmallIconOf(name));
  return item->Index();
}

void TMainForm::SelectRow(int row) { lvwBrin->Items(row)->SetSelected(true); }
void TMainForm::ShowRowAndFocus(int row) {
  lvwBrin->Items(row)->MakeVisible();
  if (lvwBrin->CanFocus()) lvwBrin->SetFocus();
}
void TMainForm::ClearRows() { lvwBrin->ClearItems(); }
void TMainForm::BeginUpdate() { lvwBrin->BeginUpdate(); }
void TMainForm::EndUpdate() { lvwBrin->EndUpdate(); }
int TMainForm::SelectedCount() { return lvwBrin->SelCount(); }

uint64_t TMainForm::SelectedBytes() {
  uint64_t sum = 0;
  for (int i = 0; i < lvwBrin->ItemCount(); ++i)
    if (lvwBrin->Items(i)->Selected()) sum += RowBytes(i);
  return sum;
}

uint64_t TMainForm::TotalBytes() {
  uint64_t sum = 0;
  for (int i = 0; i < lvwBrin->ItemCount(); ++i) sum += RowBytes(i);
  return sum;
}

bool TMainForm::ListHasFocus() { return lvwBrin->Focused(); }
void TMainForm::SetStatusPanel(int panel, const std::wstring& text) { StatusBar->Panels(panel)->SetText(text); }
void TMainForm::SetUsage(int percent, const std::wstring& hint) {
  ProgressBar->SetPosition(percent);
  ProgressBar->SetHint(hint);
}
void TMainForm::SetFreeText(const std::wstring& text) { stxMFree->SetCaption(text); }
void TMainForm::SetNeededText(const std::wstring& text, uint32_t colour) {
  stxMSelect->SetCaption(text);
  stxMSelect->Font.SetColor(static_cast<TColor>(colour));
}
bool TMainForm::PollEnabled() { return Timer->Enabled(); }
void TMainForm::SetPollEnabled(bool on) { Timer->SetEnabled(on); }
void TMainForm::SetWaitCursor(bool on) { Screen->SetCursor(on ? crHourGlass : crDefault); }
void TMainForm::Warning(const std::wstring& text) { Application->MessageBox(text, kTitle, MB_OK | MB_ICONWARNING); }
bool TMainForm::AskYesNo(const std::wstring& text) {
  return Application->MessageBox(text, kTitle, MB_YESNO | MB_ICONQUESTION) == IDYES;
}
