#include "Instance.h"

#include "vcl/forms.h"

bool FindPrevInstance() {
  // With one blank behind it our own application window no longer matches.
  const std::wstring title = Application->Title();
  Application->SetTitle(title + L" ");
  HWND other = FindWindowW(L"TApplication", title.c_str());
  Application->SetTitle(title);
  if (!other) return false;
  if (IsIconic(other)) {
    ShowWindow(other, SW_SHOWNORMAL);
    // The application window shows its forms again when told to restore.
    PostMessageW(other, WM_SYSCOMMAND, SC_RESTORE, 0);
  } else {
    ForceForegroundWindow(other);
  }
  return true;
}

bool ForceForegroundWindow(HWND window) {
  // Every Windows this program runs on (NT 5 and later) keeps a foreground
  // lock: lift it for the moment, then put the user's value back.
  DWORD timeout = 0;
  const bool haveTimeout = SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0) != 0;
  if (haveTimeout)
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
  const bool done = SetForegroundWindow(window) != 0;
  if (haveTimeout)
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void*>(static_cast<ULONG_PTR>(timeout)),
                          SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
  return done;
}
