// TCDDBSelectDlg: the chooser shown when the disc database knows several
// discs close to the one in the drive. One line per match under a header of
// two sections (artist, album); a press of a mouse button on a line chooses
// it, Esc or the cancel button chooses none.
#pragma once

#include "vcl/comctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TCDDBSelectDlg : public TForm {
 public:
  explicit TCDDBSelectDlg(TComponent* owner);

  TPanel* Panel1;
  TLabel* Label1;
  TButton* btnCancel;
  TPanel* Panel2;
  THeader* Header;
  TListBox* ListBox;

  // The line pressed, -1 for none.
  int SelectedMatch = -1;

  void FormCreate(TObject* Sender);
  void HeaderSized(TObject* Sender);
  void ListBoxDrawItem(TWinControl* Control, int Index, RECT Rect, TOwnerDrawState State);
  void ListBoxMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
};
