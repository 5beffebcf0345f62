// The transfer list pane of the main window: PC files collected to be sent
// together, their needed space, M3U play lists imported and saved, send all,
// and a double-click that plays a row. The rows and their texts are
// TransferList's, and adds run on a thread of their own (TransAddThread);
// this file lays the pane out and wires it to the window.
#include <windows.h>

#include "MainForm.h"
#include "mmtools/mmmpeg.h"
#include "transfer/TransferAddThread.h"
#include "vcl/dialogs.h"
#include "vcl/sysutils.h"

namespace {

std::wstring UpperExt(const std::wstring& path) {
  return dovrel::UpperName(dovrel::ExtensionOf(path));
}

}  // namespace

void TMainForm::CreateTransferPane() {
  Panel7 = new TPanel(this);
  Panel7->Name = L"Panel7";
  Panel7->BevelOuter = bvNone;
  Panel7->SetHeight(80);
  Panel7->SetAlign(alTop);
  Panel7->SetParent(Panel5);
  Panel7->OnResize = bind(this, &TMainForm::Panel7Resize);
  auto label = [this](const wchar_t* name, int left, int top) {
    auto* l = new TLabel(this);
    l->Name = name;
    l->SetBounds(left, top, 90, 15);
    l->SetParent(Panel7);
    return l;
  };
  Label9 = label(L"Label9", 4, 5);
  stxMSelect = label(L"stxMSelect", 126, 5);
  Label8 = label(L"Label8", 4, 21);
  stxMFree = label(L"stxMFree", 126, 21);
  Label10 = label(L"Label10", 4, 37);
  lblTLFCount = label(L"lblTLFCount", 96, 37);
  // The two numbers keep a fixed width and line up at the right.
  for (TLabel* l : {stxMSelect, stxMFree}) {
    l->SetAutoSize(false);
    l->Alignment = taRightJustify;
    l->SetBounds(l->Left(), l->Top(), 90, 15);
  }
  Bevel1 = new TBevel(this);
  Bevel1->Name = L"Bevel1";
  Bevel1->Shape = bsTopLine;
  Bevel1->SetBounds(2, 53, 215, 2);
  Bevel1->SetParent(Panel7);

  const struct {
    TSpeedButton** field;
    const wchar_t *name, *glyph, *caption;
    int left;
    void (TMainForm::*click)(TObject*);
  } buttons[] = {
      {&btnTLAdd, L"btnTLAdd", nullptr, L"+", 2, &TMainForm::btnTLAddClick},
      {&btnTLRemove, L"btnTLRemove", L"BTNDELETE", nullptr, 25, &TMainForm::btnTLRemoveClick},
      {&btnTLClear, L"btnTLClear", L"SHDELETE", nullptr, 48, &TMainForm::btnTLClearClick},
      {&btnTLMoveDown, L"btnTLMoveDown", nullptr, L"▼", 75, &TMainForm::btnTLMoveDownClick},
      {&btnTLMoveUp, L"btnTLMoveUp", nullptr, L"▲", 98, &TMainForm::btnTLMoveUpClick},
      {&btnTLSave, L"btnTLSave", nullptr, L"M3U", 125, &TMainForm::btnTLSaveClick},
      {&btnTLCancel, L"btnTLCancel", nullptr, L"×", 161, &TMainForm::btnTLCancelClick},
      {&btnTLDown, L"btnTLDown", L"BTNDOWN", nullptr, 186, &TMainForm::btnTLDownClick},
  };
  for (const auto& b : buttons) {
    TSpeedButton* button = NewButton(Panel7, b.name, b.left, 56, b.caption && wcslen(b.caption) > 1 ? 34 : 23);
    if (b.glyph) button->Glyph.LoadFromResourceName(GetModuleHandleW(nullptr), b.glyph);
    if (b.caption) button->SetCaption(b.caption);
    button->OnClick = bind(this, b.click);
    *b.field = button;
  }

  // A long add shows how far it is, in the bevel's place, beside the
  // button that cancels it.
  pbTLAdd = new TProgressBar(this);
  pbTLAdd->Name = L"pbTLAdd";
  pbTLAdd->SetBounds(2, 50, 215, 6);
  pbTLAdd->SetRange(0, 1000);
  pbTLAdd->SetVisible(false);
  pbTLAdd->SetParent(Panel7);
  btnTLCancel->SetVisible(false);
  TimerTLAdd = new TTimer(this);
  TimerTLAdd->SetEnabled(false);
  TimerTLAdd->SetInterval(300);
  TimerTLAdd->OnTimer = bind(this, &TMainForm::TimerTLAddTimer);

  lbxTrans = new TListView(this);
  lbxTrans->Name = L"lbxTrans";
  lbxTrans->SetViewStyle(vsReport);
  lbxTrans->ShowColumnHeaders = false;
  lbxTrans->OwnerDraw = true;
  lbxTrans->MultiSelect = true;
  lbxTrans->ReadOnly = true;
  lbxTrans->HideSelection = false;
  lbxTrans->AddColumn(L"File", 200);
  lbxTrans->SetAlign(alClient);
  lbxTrans->SetParent(Panel5);
  lbxTrans->OnDrawItem = [this](TListView*, TListItem* Item, RECT Rect, TOwnerDrawState State) {
    lbxTransDrawItem(Item, Rect, State);
  };
  lbxTrans->OnDblClick = bind(this, &TMainForm::lbxTransDblClick);
  lbxTrans->OnEnter = bind(this, &TMainForm::lbxTransEnter);
  lbxTrans->OnKeyUp = bind(this, &TMainForm::lbxTransKeyUp);
}

void TMainForm::SetTransferCaptions() {
  btnTLAdd->SetHint(L"追加");
  btnTLRemove->SetHint(L"削除");
  btnTLClear->SetHint(L"すべて削除");
  btnTLMoveDown->SetHint(L"ﾌｧｲﾙを下に移動");
  btnTLMoveUp->SetHint(L"ﾌｧｲﾙを上に移動");
  btnTLSave->SetHint(L"再生ﾘｽﾄの保存");
  btnTLCancel->SetHint(L"追加の中止");
  btnTLDown->SetHint(L"ﾌﾗｯｼｭﾒﾓﾘにﾀﾞｳﾝﾛｰﾄﾞﾘｽﾄのすべてのﾌｧｲﾙをﾀﾞｳﾝﾛｰﾄﾞ");
}

// ---- adding ------------------------------------------------------------------------------------

// Adds run one at a time on the add thread; the window only applies what
// they report. Picks and drops made while one runs wait their turn.
void TMainForm::AddToTransList(const std::vector<std::wstring>& Paths, bool fromDrop) {
  transAdds_.push_back({Paths, fromDrop});
  StartTransAdd();
}

void TMainForm::StartTransAdd() {
  if (!transAdd_)
    transAdd_ = std::make_unique<TransAddThread>(static_cast<dovrel::TransFiles&>(*this),
                                                 [this](dovrel::TransAddNews&& news) { TransAddReported(news); });
  if (transAdd_->Busy() || transAdds_.empty()) return;
  PendingTransAdd next = std::move(transAdds_.front());
  transAdds_.pop_front();
  transAddFromDrop_ = next.fromDrop;
  transAddCuts_.clear();
  trans_.BeginAdd();
  TimerTLAdd->SetEnabled(true);  // the progress shows once the add takes a while
  transAdd_->Start({std::move(next.paths), trans_.RowNames(), dovrel::kPlayListEntryLimit});
}

void TMainForm::TransAddReported(const dovrel::TransAddNews& news) {
  trans_.ApplyAdd(news, pane_->ClusterSize(), {ThousandSeparator(), DecimalSeparator()});
  // The first imported play list names the list: saving offers to overwrite it.
  for (const std::wstring& list : news.playLists) {
    if (SaveDialog->FileName != L"Default.m3u") break;
    SaveDialog->FileName = ExtractFileName(list);
    std::wstring folder = ExtractFilePath(list);
    if (transAddFromDrop_ && folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    SaveDialog->InitialDir = folder;
  }
  transAddCuts_.insert(transAddCuts_.end(), news.cuts.begin(), news.cuts.end());
  if (news.total > 0) pbTLAdd->SetPosition(int(int64_t{news.done} * 1000 / news.total));
  if (!news.finished) return;
  TimerTLAdd->SetEnabled(false);
  pbTLAdd->SetVisible(false);
  btnTLCancel->SetVisible(false);
  Bevel1->SetVisible(true);
  RefreshTLSize();
  // Said once the rows are in; the next add waits for the boxes.
  const std::vector<int> cuts = std::move(transAddCuts_);
  transAddCuts_.clear();
  for (int limit : cuts) PlayListCut(limit);
  StartTransAdd();
}

void TMainForm::TimerTLAddTimer(TObject*) {
  TimerTLAdd->SetEnabled(false);
  if (!transAdd_ || !transAdd_->Busy()) return;
  Bevel1->SetVisible(false);
  pbTLAdd->SetVisible(true);
  btnTLCancel->SetVisible(!transAdd_->Cancelled());
}

bool TMainForm::TransListAdding() const { return !transAdds_.empty() || (transAdd_ && transAdd_->Busy()); }

void TMainForm::btnTLCancelClick(TObject*) { CancelTransAdds(); }

// A cancelled add finds no more files, and the rows it shows get their
// details before it ends: its progress shows how far they are, and there
// is nothing left to cancel.
void TMainForm::CancelTransAdds() {
  transAdds_.clear();
  if (!transAdd_) return;
  transAdd_->Cancel();
  if (transAdd_->Cancelled()) btnTLCancel->SetVisible(false);
}

void TMainForm::ShutDownTransAdds() {
  transAdds_.clear();
  transAdd_.reset();  // cancels the add and waits for its thread
}

void TMainForm::btnTLAddClick(TObject*) {
  const std::vector<std::wstring> names = ShellListView->SelectedNames();
  if (names.empty()) return;
  SelFiles->Clear();
  for (const auto& n : names) SelFiles->Add(n);
  const std::wstring folder = ShellListView->Path();
  std::vector<std::wstring> paths;
  for (const auto& n : names) paths.push_back(folder + n);
  AddToTransList(paths, false);
}

void TMainForm::DropFileTarget3Drop(TObject*, TShiftState, POINT, DWORD&) {
  const std::vector<std::wstring> paths = DropFileTarget3->Files;
  if (paths.empty()) return;
  AddToTransList(paths, true);
}

// ---- the rows ----------------------------------------------------------------------------------

void TMainForm::RefreshTLSize() {
  if (!pane_) return;  // panes are resized while the window is still being made
  trans_.RefreshSize(pane_->ClusterSize(), {ThousandSeparator(), DecimalSeparator()});
}

bool TMainForm::FindSameName(const std::wstring& Name) { return trans_.FindSameName(Name); }

void TMainForm::btnTLClearClick(TObject*) {
  // An add under way goes with the rows, and so does what it has not shown
  // yet, boxes included.
  transAdds_.clear();
  transAddCuts_.clear();
  if (transAdd_) transAdd_->Discard();
  lbxTrans->ClearItems();
  trans_.Cleared();
  pane_->SetNeeded(0);
  lblTLFCount->SetCaption(dovrel::TransCountText(0));
  lbxTrans->Columns(0)->SetWidth(lbxTrans->Width() / 2 + 1);
  SaveDialog->FileName = L"Default.m3u";
}

void TMainForm::btnTLRemoveClick(TObject*) {
  const int selected = lbxTrans->SelCount();
  if (selected == 0) return;
  lbxTrans->BeginUpdate();
  for (int i = 0; i < selected; ++i)
    if (TListItem* item = lbxTrans->Selected()) lbxTrans->DeleteItem(item->Index());
  lbxTrans->EndUpdate();
  RefreshTLSize();
}

void TMainForm::lbxTransKeyUp(TObject*, WORD& Key, TShiftState Shift) {
  if (Key == 'A' && (Shift & ssCtrl)) {
    lbxTrans->BeginUpdate();
    lbxTrans->SelectAll(true);
    lbxTrans->EndUpdate();
  } else if (Key == VK_DELETE) {
    btnTLRemoveClick(lbxTrans);
  } else if (Key == VK_ESCAPE) {
    CancelTransAdds();
  }
}

void TMainForm::lbxTransEnter(TObject*) { RefreshTLSize(); }

void TMainForm::btnTLMoveUpClick(TObject*) { MoveTransRow(true); }
void TMainForm::btnTLMoveDownClick(TObject*) { MoveTransRow(false); }

void TMainForm::MoveTransRow(bool up) {
  if (!lbxTrans->Focused() || lbxTrans->ItemCount() <= 1) return;
  if (lbxTrans->SelCount() != 1) {
    OneFileOnlyMsg();
    return;
  }
  const int a = lbxTrans->Selected()->Index();
  const int b = up ? a - 1 : a + 1;
  if (b < 0 || b >= lbxTrans->ItemCount()) return;
  TListItem* rowA = lbxTrans->Items(a);
  TListItem* rowB = lbxTrans->Items(b);
  const std::wstring caption = rowA->Caption();
  rowA->SetCaption(rowB->Caption());
  rowB->SetCaption(caption);
  rowA->SetSelected(false);
  rowB->SetSelected(true);
  rowB->SetFocused(true);
  const int row = dovrel::MoveScrollRow(b, lbxTrans->TopIndex(), lbxTrans->VisibleRowCount());
  if (row >= 0 && row < lbxTrans->ItemCount()) lbxTrans->Items(row)->MakeVisible();
}

void TMainForm::lbxTransDrawItem(TListItem* Item, RECT Rect, TOwnerDrawState State) {
  TCanvas& canvas = lbxTrans->Canvas();
  // The state's colours only while the list has the focus.
  if ((State & odSelected) && !lbxTrans->Focused()) {
    canvas.Brush.Color = lbxTrans->Color();
    canvas.Font.Assign(lbxTrans->Font);
  }
  canvas.FillRect(Rect);
  const dovrel::TransItem row = dovrel::ParseTransItem(Item->Caption());
  if (!row.Info.empty()) canvas.Font.SetColor(static_cast<TColor>(0xFF0000));
  if ((State & odSelected) && lbxTrans->Focused()) {
    canvas.Brush.Color = clHighlight;
    canvas.Font.SetColor(clHighlightText);
    canvas.FillRect(Rect);
  }
  canvas.TextOut(Rect.left + 1, Rect.top, dovrel::TransDisplayText(row, {ThousandSeparator(), DecimalSeparator()}));
}

void TMainForm::lbxTransDblClick(TObject*) {
  TListItem* item = lbxTrans->Selected();
  if (!item) return;
  const dovrel::TransItem row = dovrel::ParseTransItem(item->Caption());
  const std::wstring ext = UpperExt(row.Name);
  if (ext != L".MP3" && ext != L".MP2" && ext != L".WAV" && !(ext == L".CDA" && IsCdRomTrack(row.Path))) return;
  btnStopClick(nullptr);
  Player->List.Clear();
  AddToPlayList(row.Path);
  Player->List.PlayIndex = 0;
  if (Player->List.Count() > 0) btnPlayClick(nullptr);
}

void TMainForm::Panel7Resize(TObject*) {
  Bevel1->SetWidth(Panel7->Width() - 3);
  pbTLAdd->SetWidth(Panel7->Width() - 4);
  btnTLDown->SetLeft(std::max(Panel7->Width() - 34, 186));
  RefreshTLSize();
}

// ---- play lists --------------------------------------------------------------------------------

void TMainForm::LoadM3UToTransList(const std::wstring& M3UPath) { AddToTransList({M3UPath}, false); }

bool TMainForm::SaveTransListM3U(const std::wstring& Path) { return WriteFileReplacing(Path, trans_.M3UBytes()); }

void TMainForm::btnTLSaveClick(TObject*) {
  RefreshTLSize();
  SaveDialog->Options = ofOverwritePrompt | ofHideReadOnly | ofPathMustExist;
  if (!SaveDialog->Execute()) return;
  if (!SaveTransListM3U(SaveDialog->FileName)) MessageDlg(L"Unable to save Playlist!", mtError, mbOK);
  SaveDialog->InitialDir.clear();
}

// ---- send all ----------------------------------------------------------------------------------

void TMainForm::btnTLDownClick(TObject*) {
  RefreshTLSize();
  if (!ReadyToSend()) return;
  // The rows are read before the first transfer: boxes and the transfer
  // dialog run message loops in which the list repaints.
  SendBatch(trans_.Paths());
}

// ---- what the transfer list works through ------------------------------------------------------

int TMainForm::TransRowCount() { return lbxTrans->ItemCount(); }
std::wstring TMainForm::TransRowCaption(int row) { return lbxTrans->Items(row)->Caption(); }
void TMainForm::AppendTransRow(const std::wstring& caption) { lbxTrans->AddItem()->SetCaption(caption); }

void TMainForm::AppendTransRows(const std::vector<std::wstring>& captions) {
  lbxTrans->BeginUpdate();
  for (const auto& c : captions) AppendTransRow(c);
  lbxTrans->EndUpdate();
}

void TMainForm::SetTransRowCaption(int row, const std::wstring& caption) { lbxTrans->Items(row)->SetCaption(caption); }

int TMainForm::TransTextWidth(const std::wstring& text) {
  if (!lbxTrans->HandleAllocated()) return 0;
  // A context of its own, kept: the list's canvas belongs to its drawing,
  // and asking the list for a context for each of thousands of rows costs
  // far more than the measuring. The font is selected for each text only,
  // so that a font the list lets go is never held here.
  if (!measureDc_) measureDc_ = CreateCompatibleDC(nullptr);
  HGDIOBJ before = SelectObject(measureDc_, lbxTrans->Font.Handle());
  SIZE extent{};
  GetTextExtentPoint32W(measureDc_, text.c_str(), static_cast<int>(text.size()), &extent);
  TEXTMETRICW metrics{};
  GetTextMetricsW(measureDc_, &metrics);
  SelectObject(measureDc_, before);
  return static_cast<uint16_t>(extent.cx + metrics.tmAveCharWidth);
}

void TMainForm::SetTransNeeded(uint64_t bytes) { pane_->SetNeeded(bytes); }
void TMainForm::SetTransCountText(const std::wstring& text) { lblTLFCount->SetCaption(text); }
void TMainForm::SetTransColumnWidth(int width) { lbxTrans->Columns(0)->SetWidth(width); }

bool TMainForm::IsFile(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}
int64_t TMainForm::FileSize(const std::wstring& path) { return GetFileSizeByName(path); }
bool TMainForm::IsCdTrack(const std::wstring& path) { return IsCdRomTrack(path); }

std::wstring TMainForm::MpegInfo(const std::wstring& path) {
  TMpegFileInfo info{};
  if (UpperExt(path) != L".MP3" || !IsFile(path)) return L"";
  // ReadMpegFileFormat answers only for files that CheckMpegFile takes as
  // MPEG audio: asking both would read each file twice. It reads the file's
  // head, by its ANSI spelling (AnsiPath), never by a nearest one.
  if (!ReadMpegFileFormat(path, info)) return L"";
  return dovrel::MpegInfoText(info.BitRate, info.Mode);
}

bool TMainForm::ReadListText(const std::wstring& path, std::string& bytes, bool& cut) {
  return Player->ReadListText(path, bytes, cut);
}
std::wstring TMainForm::FromAnsi(const std::string& text) { return AnsiToWide(text); }
std::string TMainForm::ToAnsi(const std::wstring& text) {
  std::string ansi;
  return AnsiPath(text, ansi) ? ansi : std::string();
}

std::wstring TMainForm::LongPath(const std::wstring& path) { return LongPathName(path); }

void TMainForm::PlayListCut(int limit) {
  Information(L"再生ﾘｽﾄのﾌｧｲﾙ数が限度を超えています。（" + std::to_wstring(limit) +
              L"ﾌｧｲﾙ）\r残りのﾌｧｲﾙは追加されませんでした。");
}
