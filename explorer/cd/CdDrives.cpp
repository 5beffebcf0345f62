// The player's CD drives: which drive the reader uses for a track, opening
// it and reading its table of contents, and showing a drive in the PC pane.
#include "MainForm.h"

#include <cwctype>

namespace {

wchar_t UpperLetter(wchar_t c) { return wchar_t(std::towupper(c)); }

}  // namespace

// Makes the reader use the drive of Path (such as E:\Track03.cda), opened
// and with its table of contents read. Nothing changes when it already
// does and the disc was not changed meanwhile.
void TMainForm::SelectCDDrive(const std::wstring& Path) {
  const int count = CDReader->DeviceList()->Count();
  if (count == 0 || Path.empty() || Path[0] == L'\\') return;
  const std::string current = CDReader->DriveLetter();
  if (current.size() == 1 && UpperLetter(wchar_t(current[0])) == UpperLetter(Path[0]) && !CDChanged) return;
  try {
    CDReader->CloseDevice();
  } catch (const EMMCDDAError&) {
    // A drive that was never opened has nothing to close.
  }
  for (int i = 0; i < count; ++i) {
    CDReader->SetDeviceID(i);
    const std::string letter = CDReader->DriveLetter();
    if (letter.size() == 1 && UpperLetter(wchar_t(letter[0])) == UpperLetter(Path[0])) {
      OpenCDDevice(i);
      return;
    }
  }
  OpenCDDevice(0);
}

void TMainForm::OpenCDDevice(int DeviceIndex) {
  if (CDReader->DeviceList()->Count() == 0 || DeviceIndex < 0 || DeviceIndex >= CDReader->DeviceList()->Count())
    return;
  try {
    CDReader->SetDeviceID(DeviceIndex);
    CDReader->OpenDevice();
  } catch (const EMMCDDAError&) {
    // A device that cannot be opened is closed again without a message.
    try {
      CDReader->CloseDevice();
    } catch (const EMMCDDAError&) {
    }
    return;
  }
  if (CDReader->DeviceReady() && !CDReader->ReadTOC()) throw Exception(L"Unable to read CD directory.");
  CDChanged = false;
}

// The first CD-ROM drive in the PC file list.
void TMainForm::GotoFirstCDDrive() {
  wchar_t roots[256] = {};
  const DWORD n = GetLogicalDriveStringsW(255, roots);
  if (n == 0 || n > 255) return;
  for (const wchar_t* root = roots; *root; root += wcslen(root) + 1) {
    if (GetDriveTypeW(root) != DRIVE_CDROM) continue;
    if (_wcsicmp(ShellListView->Path().c_str(), root) != 0) {
      ShellListView->SetPath(root);
      ShellListView->SetFocus();
    }
    return;
  }
}

// After a CD track that cannot be played: the PC list moves to the drive's
// root, or the tree is read again when it shows that drive already.
void TMainForm::ShowCDDrive(const std::wstring&) {
  const std::string letter = CDReader->DriveLetter();
  const std::wstring& shown = ShellListView->Path();
  if (letter.size() != 1) return;
  if (shown.empty() || UpperLetter(shown[0]) != UpperLetter(wchar_t(letter[0]))) {
    ShellListView->SetPath(std::wstring(1, wchar_t(letter[0])) + L":\\");
  } else {
    ShellTree->Refresh();
  }
}
