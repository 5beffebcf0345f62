// Dovrel, the device explorer: one instance, its forms, the message loop.
#include <windows.h>

#include "About.h"
#include "ConvertDlg.h"
#include "FormatDlg.h"
#include "Instance.h"
#include "Progress.h"
#include "TagEditor.h"
#include "vcl/forms.h"
#include "main.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Application->SetTitle(L"Ravelin");
  if (FindPrevInstance()) return 0;
  Application->Initialize();
  Application->CreateForm(MainForm);
  Application->CreateForm(ProgDlg);
  Application->CreateForm(AboutBox);
  Application->CreateForm(FormatDlg);
  Application->CreateForm(WavDlg);
  Application->CreateForm(XmrDlg);
  Application->CreateForm(TAGInfoEditor);
  Application->Run();
  return 0;
}
