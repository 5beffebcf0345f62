// Dovrel, the device explorer: one instance, its forms, the message loop.
#include <windows.h>

#include "Instance.h"
#include "StartUp.h"
#include "vcl/forms.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Application->SetTitle(L"Ravelin");
  if (FindPrevInstance()) return 0;
  Application->Initialize();
  CreateExplorerForms();
  Application->Run();
  return 0;
}
