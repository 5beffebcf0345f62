#include "cd/CddbSelectDialog.h"

#include "DialogParts.h"

TCDDBSelectDlg::TCDDBSelectDlg(TComponent* owner) : TForm(owner, L"TCDDBSelectDlg") {
  Name = L"CDDBSelectDlg";
  SetBorderStyle(bsDialog);
  SetBorderIcons(biSystemMenu);
  Position = poScreenCenter;
  SetClientSize(342, 165);

  Panel1 = new TPanel(this);
  Panel1->BevelOuter = bvNone;
  Panel1->SetBounds(0, 128, 342, 37);
  Panel1->SetAlign(alBottom);
  Panel1->SetParent(this);
  Label1 = new TLabel(this);
  Label1->SetAutoSize(false);
  Label1->SetBounds(8, 12, 240, 14);
  Label1->SetParent(Panel1);
  btnCancel = new TButton(this);
  btnCancel->SetBounds(259, 6, 75, 25);
  btnCancel->SetCancel(true);
  btnCancel->ModalResult = mrCancel;
  btnCancel->SetParent(Panel1);

  Panel2 = new TPanel(this);
  Panel2->BevelOuter = bvNone;
  Panel2->BorderWidth = 4;
  Panel2->SetAlign(alClient);
  Panel2->SetParent(this);
  Header = new THeader(this);
  Header->SetAlign(alTop);
  Header->SetBounds(0, 0, 334, 20);
  Header->AddSection(L"", 167);
  Header->AddSection(L"", 167);
  Header->OnSized = bind(this, &TCDDBSelectDlg::HeaderSized);
  Header->SetParent(Panel2);
  ListBox = new TListBox(this);
  ListBox->Style = lbOwnerDrawFixed;
  ListBox->ItemHeight = 14;
  ListBox->Font.SetColor(clNavy);
  ListBox->SetAlign(alClient);
  ListBox->OnDrawItem = bind(this, &TCDDBSelectDlg::ListBoxDrawItem);
  ListBox->OnMouseDown = bind(this, &TCDDBSelectDlg::ListBoxMouseDown);
  ListBox->SetParent(Panel2);

  OnCreate = bind(this, &TCDDBSelectDlg::FormCreate);
}

void TCDDBSelectDlg::FormCreate(TObject*) {
  SelectedMatch = -1;
  dialogparts::UseListFont(Font);
  dialogparts::UseListFont(ListBox->Font);
}

void TCDDBSelectDlg::HeaderSized(TObject*) { ListBox->Invalidate(); }

void TCDDBSelectDlg::ListBoxDrawItem(TWinControl*, int Index, RECT Rect, TOwnerDrawState) {
  if (Index < 0 || Index >= ListBox->Items.Count()) return;
  TCanvas& canvas = ListBox->Canvas();
  const std::wstring& line = ListBox->Items[Index];
  // Field i lies in a cell as wide as header section i; the last section
  // reaches to the header's right edge, fields beyond it have no room.
  int left = Rect.left;
  size_t from = 0;
  for (int i = 0;; ++i) {
    const size_t tab = line.find(L'\t', from);
    const std::wstring field = line.substr(from, tab == std::wstring::npos ? std::wstring::npos : tab - from);
    int width = 0;
    if (i < Header->SectionCount() - 1) width = Header->SectionWidth(i);
    else if (i == Header->SectionCount() - 1) width = Header->Width() - (left - Rect.left);
    if (width < 0) width = 0;
    const RECT cell{left, Rect.top, left + width, Rect.bottom};
    if (width > 0) canvas.TextRect(cell, cell.left + 2, Rect.top, field);
    left += width;
    if (tab == std::wstring::npos) break;
    from = tab + 1;
  }
  // What lies right of the last cell is cleared too.
  if (left < Rect.right) canvas.FillRect(RECT{left, Rect.top, Rect.right, Rect.bottom});
}

void TCDDBSelectDlg::ListBoxMouseDown(TObject*, TMouseButton, TShiftState, int X, int Y) {
  SelectedMatch = ListBox->ItemAtPos(POINT{X, Y});
  SetModalResult(mrOk);
}
