// The main window's side of the disc database: the client's state, error and
// match events, the title cache files in CDDBDir, and the lookup command.
#include <windows.h>

#include "cd/CddbCache.h"
#include "cd/CddbProgressDialog.h"
#include "cd/CddbSelectDialog.h"
#include "MainForm.h"

bool WriteCDDBCache(TMMCDDB* Client) { return WriteCDDBCacheFile(Client, MainForm->CDDBDir); }

bool ReadCDDBCache(TMMCDDB* Client) {
  uint32_t id = 0;
  const bool titles = ReadCDDBCacheFile(Client, MainForm->CDDBDir, id);
  MainForm->CDDiscID = id;
  return titles;
}

// ---- the client's events --------------------------------------------------------------------

void TMainForm::CreateCDDB() {
  CDDB = new TMMCDDB(this);
  CDDB->Name = L"CDDB";
  CDDB->SetAppName("Sarvic");
  CDDB->SetRevision("4.0");
  CDDB->SetEmail("titles@sarvic.invalid");
  CDDB->OnError = bind(this, &TMainForm::CDDBError);
  CDDB->OnState = bind(this, &TMainForm::CDDBState);
  CDDB->OnSelectMatch = bind(this, &TMainForm::CDDBSelectMatch);
  CDDBDisc = std::make_unique<TCDReaderDisc>(CDReader);
  CDDB->CDReader = CDDBDisc.get();
  Player->OnCdTitles = [this](int T, std::wstring& artist, std::wstring& title) { CDTrackTitle(T, artist, title); };

  // The lookup command stays hidden; its caption names it for programs
  // that drive the window from outside.
  btnCDDB = NewButton(MMPanel2, L"btnCDDB", 292, 28);
  btnCDDB->SetCaption(L"CDDB");
  btnCDDB->SetVisible(false);
  btnCDDB->OnClick = bind(this, &TMainForm::btnCDDBClick);

  TimerCD = new TTimer(this);
  TimerCD->Name = L"TimerCD";
  TimerCD->SetEnabled(false);
  TimerCD->SetInterval(500);
  TimerCD->OnTimer = bind(this, &TMainForm::TimerCDTimer);
}

// ---- the track display and the CD watch -----------------------------------------------------

void TMainForm::CDTrackTitle(int T, std::wstring& Artist, std::wstring& Title) {
  if (CDDB->ComputeDiscId() != CDDiscID) ReadCDDBCache(CDDB);
  if (CDDiscID == 0 || T < 0 || size_t(T) >= CDDB->TrackTitles.size()) return;
  Artist = AnsiToWide(CDDB->Artist);
  Title = AnsiToWide(CDDB->TrackTitles[size_t(T)]);
}

void TMainForm::TimerCDTimer(TObject*) {
  if (CDReader->DeviceStatus() != 5) return;  // 5: the door is open
  CDChanged = true;
  CDDiscID = 0;
  if (!CDDB->TrackTitles.empty()) {
    CDDB->TrackTitles.clear();
    CDDB->Artist.clear();
  }
}

bool TMainForm::HasAudioTrack() { return dovrel::cddb::HasAudioTrack(dovrel::cddb::TocOf(*CDReader->TrackList())); }

void TMainForm::CDDBState(TObject*, const std::wstring& Msg) {
  if (!CDDBProgress) return;
  CDDBProgress->Label1->SetCaption(Msg);
  CDDBProgress->Label1->Repaint();
}

void TMainForm::CDDBError(TObject*, const std::wstring& Msg, bool& Handled) {
  Handled = true;
  // The client's messages carry a code and a blank, or four blanks, in front.
  if (Msg.size() > 4) Application->MessageBox(Msg.substr(4), L"Ravelin", MB_OK | MB_ICONINFORMATION);
}

void TMainForm::CDDBSelectMatch(TObject*, const TMMCDDBMatches& Matches, int& Match) {
  if (CDDBProgress) CDDBProgress->Hide();
  auto* dlg = NewForm<TCDDBSelectDlg>(this);
  struct Cleanup {
    TCDDBSelectDlg* dlg;
    int& match;
    ~Cleanup() {
      Free(dlg);
      if (match >= 0 && CDDBProgress) CDDBProgress->Show();
    }
  } cleanup{dlg, Match};
  dlg->Header->SetSectionText(0, L"ｱｰﾃｨｽﾄ");
  dlg->Header->SetSectionText(1, L"ｱﾙﾊﾞﾑ");
  for (int i = 0; i < 2; ++i) dlg->Header->SetSectionWidth(i, dlg->Width() / 2);
  dlg->SetCaption(L"不適切な相手を見つけました。");
  dlg->Label1->SetCaption(L"ｱｰﾃｨｽﾄの変更します。");
  dlg->btnCancel->SetCaption(L"ｷｬﾝｾﾙ");
  for (const auto& m : Matches) {
    dlg->ListBox->Items.Add(AnsiToWide(m.Artist) + L"\t" + AnsiToWide(m.Title) + L"\t" + AnsiToWide(m.Category) +
                            L"\t" + AnsiToWide(m.DiscId));
  }
  if (dlg->ShowModal() == mrOk && dlg->SelectedMatch >= 0) Match = dlg->SelectedMatch;
}

// ---- the lookup -----------------------------------------------------------------------------

// Looks the disc in the PC list's CD drive up; with titles found, the play
// list becomes the disc's tracks.
void TMainForm::btnCDDBClick(TObject*) {
  if (!Player->IsOnCdRomDrive(ShellListView->Path())) {
    GotoFirstCDDrive();
    if (!Player->IsOnCdRomDrive(ShellListView->Path())) {
      Application->MessageBox(L"CD-ROMﾄﾞﾗｲﾌﾞの選択します。", L"Ravelin", MB_OK | MB_ICONINFORMATION);
      return;
    }
  } else if (CDChanged) {
    ShellTree->Refresh();
    ShellListView->Refresh();
  }
  CDDB->TrackTitles.clear();
  btnStopClick(nullptr);
  SelectCDDrive(ShellListView->Path());
  if (!CDReader->DeviceReady() || !HasAudioTrack()) {
    Application->MessageBox(L"音楽CDではありません。", L"Ravelin", MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (!LookupCDTitles()) return;
  const int tracks = CDReader->TrackList()->Count();
  if (tracks == 0) return;
  Player->List.Clear();
  Player->List.PlayIndex = 0;
  ShellListView->SelectNames({});
  const std::wstring folder = IncludeTrailingBackslash(ShellListView->Path());
  for (int i = 1; i <= tracks; ++i) {
    wchar_t name[16];
    swprintf(name, 16, L"Track%2.2d.cda", i);
    Player->List.Entries.push_back(folder + name);
  }
  OpenTrack(0);
}

bool TMainForm::LookupCDTitles() {
  CDDBProgress = new TCDDBProgress(this, CDDB);
  CDDBProgress->DoCreate();
  const HWND active = GetActiveWindow();
  const std::vector<HWND> disabled = DisableTaskWindows(CDDBProgress);
  auto restore = [&] {
    EnableTaskWindows(disabled);
    if (active && IsWindow(active)) SetActiveWindow(active);
    if (CDDBProgress) Free(CDDBProgress);
  };
  std::wstring text;
  try {
    CDDBProgress->Show();
    CDDBProgress->Update();
    CDDB->LookupDisc(text);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  if (CDDB->TrackTitles.empty()) return false;
  if (!WriteCDDBCache(CDDB)) {
    // Another disc is in the drive by now: these titles are not its own.
    CDDB->Clear();
    CDDiscID = 0;
    return false;
  }
  CDDiscID = CDDB->QueriedId;
  return true;
}
