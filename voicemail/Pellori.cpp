// Pellori, the voice mail program: one running copy, four forms, the loop.
#include <windows.h>

#include "Dialogs.h"
#include "Instance.h"
#include "MainForm.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Application->SetTitle(L"Quillon");
  if (CheckPrevInstance()) return 0;
  Application->Initialize();
  Application->CreateForm(KM5531Form);
  Application->CreateForm(VOPDlg);
  Application->CreateForm(MailDlg);
  Application->CreateForm(AboutBox);
  Application->Run();
  return 0;
}
