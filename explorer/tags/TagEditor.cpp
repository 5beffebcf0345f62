#include "tags/TagEditor.h"

#include <windows.h>

#include "vcl/dialogs.h"
#include "vcl/sysutils.h"

TTAGInfoEditor* TAGInfoEditor = nullptr;

namespace {

const wchar_t kTitle[] = L"Ravelin";

}  // namespace

TTAGInfoEditor::TTAGInfoEditor(TComponent* owner) : TForm(owner, L"TTAGInfoEditor") {
  Name = L"TAGInfoEditor";
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  SetClientSize(275, 205);

  auto label = [this](const wchar_t* caption, int left, int top) {
    auto* l = new TLabel(this);
    l->SetBounds(left, top, 56, 13);
    l->SetCaption(caption);
    l->SetParent(this);
    return l;
  };
  auto edit = [this](int top, size_t bytes) {
    auto* e = new TEdit(this);
    e->SetBounds(66, top, 201, 21);
    e->MaxLength = static_cast<int>(bytes);
    e->TabStop = true;
    e->OnChange = [this, e, bytes](TObject*) { LimitBytes(e, bytes); };
    e->SetParent(this);
    return e;
  };
  editFile = new TEdit(this);
  editFile->SetBounds(8, 8, 259, 21);
  editFile->ReadOnly = true;
  editFile->TabStop = false;
  editFile->SetColor(clBtnFace);
  editFile->SetParent(this);

  lblTitle = label(L"Title", 8, 41);
  editTitle = edit(38, dovrel::kTitleBytes);
  lblArtist = label(L"Artist", 8, 67);
  editArtist = edit(64, dovrel::kArtistBytes);
  lblAlbum = label(L"Album", 8, 93);
  editAlbum = edit(90, dovrel::kAlbumBytes);
  lblYear = label(L"Year", 8, 119);
  editYear = new TMaskEdit(this);
  editYear->EditMask = L"!0000;0; ";
  editYear->MaxLength = 4;
  editYear->TabStop = true;
  editYear->SetBounds(66, 116, 40, 21);
  editYear->SetParent(this);
  lblGenre = label(L"Genre", 114, 119);
  comboGenre = new TComboBox(this);
  comboGenre->Style = csDropDownList;
  comboGenre->Items.Sorted = true;
  comboGenre->DropDownCount = 16;
  comboGenre->SetBounds(152, 116, 115, 21);
  comboGenre->SetParent(this);
  lblComment = label(L"Comment", 8, 145);
  editComment = edit(142, dovrel::kCommentBytes);

  btnSave = new TButton(this);
  btnSave->SetBounds(8, 174, 75, 25);
  btnSave->SetDefault(true);
  btnSave->ModalResult = mrOk;
  btnSave->OnClick = bind(this, &TTAGInfoEditor::btnSaveClick);
  btnSave->SetParent(this);
  btnCancel = new TButton(this);
  btnCancel->SetBounds(88, 174, 75, 25);
  btnCancel->SetCancel(true);
  btnCancel->ModalResult = mrCancel;
  btnCancel->SetParent(this);
  btnRemove = new TButton(this);
  btnRemove->SetBounds(168, 174, 99, 25);
  btnRemove->ModalResult = mrOk;
  btnRemove->OnClick = bind(this, &TTAGInfoEditor::btnRemoveClick);
  btnRemove->SetParent(this);

  OnCreate = bind(this, &TTAGInfoEditor::FormCreate);
  OnShow = bind(this, &TTAGInfoEditor::FormShow);
  OnClose = bind(this, &TTAGInfoEditor::FormClose);
}

void TTAGInfoEditor::FormCreate(TObject*) {
  LOGFONTW font{};
  if (SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0)) {
    for (TEdit* e : {editFile, editTitle, editArtist, editAlbum, editComment}) {
      e->Font.SetName(std::wstring(font.lfFaceName, wcsnlen(font.lfFaceName, LF_FACESIZE)));
      e->Font.SetHeight(font.lfHeight);
    }
  }
  Font.SetName(L"ＭＳ Ｐゴシック");
  Font.SetSize(9);
  SetCaption(L"ID3 Tag 編集");
  btnSave->SetCaption(L"保存");
  btnCancel->SetCaption(L"ｷｬﾝｾﾙ");
  btnRemove->SetCaption(L"ID3 Tag 削除");
  for (int g = 0; g < dovrel::kGenreCount; ++g)
    comboGenre->Items.Add(AnsiToWide(dovrel::GenreNames[g]), reinterpret_cast<void*>(static_cast<intptr_t>(g)));
}

void TTAGInfoEditor::FormShow(TObject*) { editTitle->SetFocus(); }

void TTAGInfoEditor::FormClose(TObject*, TCloseAction&) {}

void TTAGInfoEditor::ShowTagEditor(dovrel::TFileInfo* info) {
  if (!info) return;
  info_ = info;
  const dovrel::TTAGInfo& tag = info->Tag;
  editFile->SetText(info->FileName);
  editTitle->SetText(AnsiToWide(tag.Title));
  editArtist->SetText(AnsiToWide(tag.Artist));
  editAlbum->SetText(AnsiToWide(tag.Album));
  editYear->SetText(AnsiToWide(tag.Year));
  editComment->SetText(AnsiToWide(tag.Comment));
  int index = -1;
  if (tag.Genre < dovrel::kGenreCount) index = comboGenre->Items.IndexOf(AnsiToWide(dovrel::GenreNames[tag.Genre]));
  comboGenre->SetItemIndex(index);
  ShowModal();
}

void TTAGInfoEditor::btnSaveClick(TObject*) {
  if (!info_) return;
  dovrel::TTAGInfo& tag = info_->Tag;
  // Tags are display text in the ANSI code page: a character it lacks is
  // stored as its nearest look-alike ("café" as "cafe"), which reads better
  // than a question mark.
  tag.Title = WideToAnsiNearest(editTitle->Text());
  tag.Artist = WideToAnsiNearest(editArtist->Text());
  tag.Album = WideToAnsiNearest(editAlbum->Text());
  tag.Year = WideToAnsiNearest(editYear->Text());
  tag.Comment = WideToAnsiNearest(editComment->Text());
  const int index = comboGenre->ItemIndex();
  tag.Genre = index < 0 ? 255 : static_cast<uint8_t>(reinterpret_cast<intptr_t>(comboGenre->Items.Object(index)));
  if (!dovrel::WriteId3Tag(info_->FileName, tag)) Failed(L"保存");
}

void TTAGInfoEditor::btnRemoveClick(TObject*) {
  if (!info_) return;
  if (dovrel::RemoveId3Tag(info_->FileName, info_->Tag)) return;
  // A file without a tag has nothing to lose: only a tag that stays is a failure.
  dovrel::TTAGInfo still;
  if (dovrel::ReadId3Tag(info_->FileName, still) || GetFileAttributesW(info_->FileName.c_str()) == INVALID_FILE_ATTRIBUTES)
    Failed(L"削除");
}

void TTAGInfoEditor::Failed(const wchar_t* what) {
  ShowMessageBox(Handle(), L"'" + info_->FileName + L"'のID3 Tagを" + what + L"できませんでした。", kTitle,
                 MB_OK | MB_ICONWARNING);
  // The dialog stays, so that the user sees the tag was not changed.
  SetModalResult(mrNone);
}

void TTAGInfoEditor::LimitBytes(TEdit* edit, size_t bytes) {
  const std::wstring text = edit->Text();
  if (WideToAnsiNearest(text).size() <= bytes) return;
  size_t keep = text.size();
  while (keep > 0 && WideToAnsiNearest(text.substr(0, keep)).size() > bytes) --keep;
  // Never between the two halves of a surrogate pair.
  if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
  edit->SetText(text.substr(0, keep));
  SendMessageW(edit->Handle(), EM_SETSEL, keep, keep);
}
