#include "StartUp.h"

#include "AboutBox.h"
#include "MainForm.h"
#include "convert/ConversionDialogs.h"
#include "device/FormatDialog.h"
#include "device/ProgressDialog.h"
#include "tags/TagEditor.h"
#include "vcl/forms.h"

void CreateExplorerForms() {
  Application->CreateForm(MainForm);
  Application->CreateForm(ProgDlg);
  Application->CreateForm(AboutBox);
  Application->CreateForm(FormatDlg);
  Application->CreateForm(WavDlg);
  Application->CreateForm(XmrDlg);
  Application->CreateForm(TAGInfoEditor);
  // A form that could not be made has ended the start-up: nothing to connect.
  if (Application->Terminated()) return;
  MainForm->ConnectDialogs();
}
