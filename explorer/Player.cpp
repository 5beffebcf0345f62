// The player panel: its title, transport buttons and chain (PlayerDeck),
// and the handlers that fill the play list from the PC pane, drops and the
// command line.
#include "main.h"

#include <shellapi.h>


void TMainForm::CreatePlayer() {
  PCMConverter = new TMMPCMConverter(this);
  PCMConverter->Name = L"PCMConverter";
  WaveFile = new TMMWaveFile(this);
  WaveFile->Name = L"WaveFile";

  lblFile = new TALScrollingText(this);
  lblFile->Name = L"lblFile";
  lblFile->SetBounds(76, 4, 153, 18);
  lblFile->SetText(L"NO File");
  lblFile->SetSpeed(50);
  lblFile->SetTextDirection(tdRightToLeft);
  lblFile->Font.SetColor(clAqua);
  lblFile->SetParent(MMPanel2);
  lblFile->Loaded();

  WaveOut = new TMMWaveOut(this);
  WaveOut->Name = L"WaveOut";
  // The CD source loads MMCDDA32; without it the window cannot be made.
  CDReader = new TMMCDReader(this);
  CDReader->Name = L"CDReader";
  CDReader->SetBlockCount(26);
  CDReader->SetCopyMode(cmBurst);
  CDReader->SetDeviceID(MapperId);
  CDReader->SetDeviceType(dtAUTO);
  CDReader->SetIgnoreSpeed(true);
  Player = std::make_unique<PlayerDeck>(MpegFile, WaveFile, PCMConverter, WaveOut);
  Player->Cd = CDReader;
  Player->OnSelectCdDrive = [this](const std::wstring& path) { SelectCDDrive(path); };
  Player->OnShowCdDrive = [this](const std::wstring& path) { ShowCDDrive(path); };
  Player->OnTitle = [this](const std::wstring& text) { lblFile->SetText(text); };
  Player->OnNoTrack = [] {
    Application->MessageBox(dovrel::kNoTrackText, L"Ravelin", MB_OK | MB_ICONINFORMATION);
  };

  struct Spec {
    TSpeedButton** button;
    const wchar_t *name, *caption, *hint;
    void (TMainForm::*click)(TObject*);
  };
  const Spec buttons[] = {
      {&btnPrev, L"btnPrev", L"|<", L"Previous", &TMainForm::btnPrevClick},
      {&btnPlay, L"btnPlay", L">", L"Play", &TMainForm::btnPlayClick},
      {&btnPause, L"btnPause", L"||", L"Pause", &TMainForm::btnPauseClick},
      {&btnStop, L"btnStop", L"[]", L"Stop", &TMainForm::btnStopClick},
      {&btnNext, L"btnNext", L">|", L"Next", &TMainForm::btnNextClick},
  };
  int left = 76;
  for (const Spec& b : buttons) {
    TSpeedButton* button = NewButton(MMPanel2, b.name, left, 26);
    button->SetCaption(b.caption);
    button->SetHint(b.hint);
    button->OnClick = bind(this, b.click);
    *b.button = button;
    left += 25;
  }
}

// The player's handlers on panes made after the player panel.
void TMainForm::ConnectPlayer() {
  ShellListView->OnDblClick = bind(this, &TMainForm::ShellListViewDblClick);
  ShellListView->OnKeyPress = bind(this, &TMainForm::ShellListViewKeyPress);
  DropFileTarget2->OnDrop = bind(this, &TMainForm::DropFileTarget2Drop);
}

// ---- transport

void TMainForm::btnPlayClick(TObject*) { Player->Deck.Play(); }
void TMainForm::btnPauseClick(TObject*) { Player->Deck.Pause(); }
void TMainForm::btnStopClick(TObject*) { Player->Deck.Stop(); }
void TMainForm::btnPrevClick(TObject*) { Player->Deck.Previous(); }
void TMainForm::btnNextClick(TObject*) { Player->Deck.Next(); }

// ---- filling the list from the PC pane, drops and the command line

void TMainForm::DropFileTarget2Drop(TObject*, TShiftState, POINT, DWORD&) {
  const std::vector<std::wstring> files = DropFileTarget2->Files;
  if (files.empty()) return;
  ForceFGWindow();
  btnStopClick(nullptr);
  Player->List.Clear();
  for (const auto& f : files) AddToPlayList(f);
  Player->List.PlayIndex = 0;
  if (Player->List.Count() > 0) btnPlayClick(nullptr);
}

namespace {

std::wstring UpperExt(const std::wstring& name) {
  size_t dot = name.rfind(L'.');
  std::wstring e = dot == std::wstring::npos ? L"" : name.substr(dot);
  for (auto& c : e)
    if (c >= L'a' && c <= L'z') c = wchar_t(c - L'a' + L'A');
  return e;
}

}  // namespace

// A double-click plays what the preceding mouse-up put in the list (CD
// tracks too, on a CD-ROM drive); other files open with their program,
// folders open in the list.
void TMainForm::ShellListViewDblClick(TObject*) {
  std::vector<std::wstring> names = ShellListView->SelectedNames();
  if (names.empty()) return;
  SelFiles->Clear();
  for (const auto& n : names) SelFiles->Add(n);
  const std::wstring ext = UpperExt(names.front());
  const bool cdTrack = ext == L".CDA" && Player->IsOnCdRomDrive(ShellListView->Path());
  if (ext != L".MP3" && ext != L".MP2" && ext != L".WAV" && ext != L".M3U" && !cdTrack) {
    ShellListView->InvokeVerb(L"default");
    return;
  }
  Player->List.PlayIndex = 0;
  if (Player->List.Count() > 0) btnPlayClick(nullptr);
}

// Enter on a sound file or a CD track plays the list; an .m3u is left to
// the shell list.
void TMainForm::ShellListViewKeyPress(TObject*, wchar_t& Key) {
  std::vector<std::wstring> names = ShellListView->SelectedNames();
  if (names.empty()) return;
  SelFiles->Clear();
  for (const auto& n : names) SelFiles->Add(n);
  if (Key != 13) return;
  const std::wstring ext = UpperExt(names.front());
  const bool cdTrack = ext == L".CDA" && Player->IsOnCdRomDrive(ShellListView->Path());
  if (ext != L".MP3" && ext != L".MP2" && ext != L".WAV" && !cdTrack) return;
  Player->List.PlayIndex = 0;
  Key = 0;
  if (Player->List.Count() > 0) btnPlayClick(nullptr);
}

// A file named on the command line is shown in the PC pane and played.
void TMainForm::PlayCommandLineFile() {
  const std::wstring file = CommandLineFile();
  if (!OpenCommandLineFile(file)) return;
  ShellListView->SetPath(dovrel::FolderOf(file));
  btnPlayClick(nullptr);
}

// ---- the play list

void TMainForm::BuildPlayList() {
  std::vector<std::wstring> names = ShellListView->SelectedNames();
  PlaySelFiles->Clear();
  for (const auto& n : names) PlaySelFiles->Add(n);
  Player->List.BuildFromSelection(ShellListView->Path(), names);
}

bool TMainForm::AddToPlayList(const std::wstring& Path) { return Player->List.Add(Path); }

bool TMainForm::OpenCommandLineFile(const std::wstring& Path) { return Player->List.OpenCommandLineFile(Path); }

bool TMainForm::OpenTrack(int Index) { return Player->List.OpenTrack(Index); }

// The first argument, when the program was started with one.
std::wstring TMainForm::CommandLineFile() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring file = argv && argc > 1 ? argv[1] : L"";
  if (argv) LocalFree(argv);
  return file;
}
