// The ID3 tag editor: one modal dialog per selected MP3 file, showing its
// ID3v1 tag, saving a changed tag or removing it.
#pragma once

#include "tags/Id3Tag.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TTAGInfoEditor : public TForm {
 public:
  explicit TTAGInfoEditor(TComponent* owner);

  TLabel *lblTitle, *lblArtist, *lblAlbum, *lblYear, *lblGenre, *lblComment;
  TEdit* editFile;
  TEdit *editTitle, *editArtist, *editAlbum;
  TMaskEdit* editYear;
  TComboBox* comboGenre;
  TEdit* editComment;
  TButton *btnSave, *btnCancel, *btnRemove;

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void btnSaveClick(TObject* Sender);
  void btnRemoveClick(TObject* Sender);

  // Fills the dialog from `info` and shows it modally; nothing without one.
  void ShowTagEditor(dovrel::TFileInfo* info);

 private:
  // Keeps an edit's text within `bytes` bytes of the ANSI code page, cutting
  // only between whole characters.
  void LimitBytes(TEdit* edit, size_t bytes);
  void Failed(const wchar_t* what);
  dovrel::TFileInfo* info_ = nullptr;
};

extern TTAGInfoEditor* TAGInfoEditor;
