// The player panel's play list and track opening: the form's side of
// dovrel::PlayList (files, sources, the title) and the handlers that fill
// the list from the PC pane, drops and the command line.
#include "main.h"

#include <shellapi.h>

#include "mmtools/waveio.h"
#include "vcl/sysutils.h"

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

  // The chain: the current source, the converter to 16-bit stereo, the output.
  PCMConverter->RequiredBits = 16;
  PCMConverter->RequiredChannels = 2;
  WaveOut = new TMMWaveOut(this);
  WaveOut->Name = L"WaveOut";
  WaveOut->NumBuffers = 16;
  WaveOut->BufferSize = 16384;
  WaveOut->SetInput(PCMConverter);
  WaveOut->OnStart = [this](TObject*) { Deck.Started(); };
  WaveOut->OnPause = [this](TObject*) { Deck.Paused(); };
  WaveOut->OnRestart = [this](TObject*) { Deck.Restarted(); };
  WaveOut->OnStop = [this](TObject*) { Deck.Stopped(); };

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

void TMainForm::btnPlayClick(TObject*) { Deck.Play(); }
void TMainForm::btnPauseClick(TObject*) { Deck.Pause(); }
void TMainForm::btnStopClick(TObject*) { Deck.Stop(); }
void TMainForm::btnPrevClick(TObject*) { Deck.Previous(); }
void TMainForm::btnNextClick(TObject*) { Deck.Next(); }

bool TMainForm::OutputOpen() { return WaveOut->IsOpenDevice(); }
bool TMainForm::OutputPlaying() { return WaveOut->IsPlaying(); }
bool TMainForm::OutputPaused() { return WaveOut->IsPaused(); }
void TMainForm::OutputStart() { WaveOut->Start(); }
void TMainForm::OutputPause() { WaveOut->Pause(); }
void TMainForm::OutputRestart() { WaveOut->Restart(); }
void TMainForm::OutputStop() { WaveOut->Stop(); }
void TMainForm::OutputClose() { WaveOut->Close(); }
void TMainForm::NoTrackBox() { Application->MessageBox(dovrel::kNoTrackText, L"Ravelin", MB_OK | MB_ICONINFORMATION); }
void TMainForm::SetPositionTimer(bool on) { PositionTimerOn = on; }
void TMainForm::ShowStateImage(bool playing) { StatePlaying = playing; }
void TMainForm::ClearPlayDisplay() { PlayPos = LastOutPos = 0; }
void TMainForm::ModeLedOff() {}

// ---- filling the list from the PC pane, drops and the command line

void TMainForm::DropFileTarget2Drop(TObject*, TShiftState, POINT, DWORD&) {
  const std::vector<std::wstring> files = DropFileTarget2->Files;
  if (files.empty()) return;
  ForceFGWindow();
  btnStopClick(nullptr);
  Playlist.Clear();
  for (const auto& f : files) AddToPlayList(f);
  Playlist.PlayIndex = 0;
  if (Playlist.Count() > 0) btnPlayClick(nullptr);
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

// A double-click plays what the preceding mouse-up put in the list; other
// files open with their program, folders open in the list.
void TMainForm::ShellListViewDblClick(TObject*) {
  std::vector<std::wstring> names = ShellListView->SelectedNames();
  if (names.empty()) return;
  SelFiles->Clear();
  for (const auto& n : names) SelFiles->Add(n);
  const std::wstring ext = UpperExt(names.front());
  if (ext != L".MP3" && ext != L".MP2" && ext != L".WAV" && ext != L".M3U") {
    ShellListView->InvokeVerb(L"default");
    return;
  }
  Playlist.PlayIndex = 0;
  if (Playlist.Count() > 0) btnPlayClick(nullptr);
}

// Enter on a sound file plays the list; an .m3u is left to the shell list.
void TMainForm::ShellListViewKeyPress(TObject*, wchar_t& Key) {
  std::vector<std::wstring> names = ShellListView->SelectedNames();
  if (names.empty()) return;
  SelFiles->Clear();
  for (const auto& n : names) SelFiles->Add(n);
  if (Key != 13) return;
  const std::wstring ext = UpperExt(names.front());
  if (ext != L".MP3" && ext != L".MP2" && ext != L".WAV") return;
  Playlist.PlayIndex = 0;
  Key = 0;
  if (Playlist.Count() > 0) btnPlayClick(nullptr);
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
  Playlist.BuildFromSelection(ShellListView->Path(), names);
}

bool TMainForm::AddToPlayList(const std::wstring& Path) { return Playlist.Add(Path); }

bool TMainForm::OpenCommandLineFile(const std::wstring& Path) { return Playlist.OpenCommandLineFile(Path); }

bool TMainForm::OpenTrack(int Index) { return Playlist.OpenTrack(Index); }

// The first argument, when the program was started with one.
std::wstring TMainForm::CommandLineFile() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring file = argv && argc > 1 ? argv[1] : L"";
  if (argv) LocalFree(argv);
  return file;
}

void TMainForm::ShowTrackInfo() {
  const int count = Playlist.Count();
  if (!MpegFile->Empty()) {
    lblFile->SetText(dovrel::TrackTitle(Playlist.PlayIndex, count, MpegFile->FileName()));
  } else if (!WaveFile->Wave()->Empty()) {
    lblFile->SetText(dovrel::TrackTitle(Playlist.PlayIndex, count, WaveFile->Wave()->FileName()));
  } else {
    lblFile->SetText(L"NO File");
    Playlist.Clear();
  }
}

// ---- PlayerHost

bool TMainForm::IsFile(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool TMainForm::IsMpegFile(const std::wstring& path) { return ::CheckMpegFile(path); }

bool TMainForm::IsWaveFile(const std::wstring& path) { return ::CheckWaveFile(path, kWaveModeFile); }

bool TMainForm::ReadWhole(const std::wstring& path, std::string& bytes) {
  // A play list is a few kilobytes; anything beyond this is not one.
  constexpr LONGLONG kLargestPlayList = 64 << 20;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(f, &size) && size.QuadPart <= kLargestPlayList;
  if (ok) {
    bytes.resize(size_t(size.QuadPart));
    DWORD got = 0;
    ok = bytes.empty() || (ReadFile(f, &bytes[0], DWORD(bytes.size()), &got, nullptr) && got == bytes.size());
  }
  CloseHandle(f);
  return ok;
}

std::wstring TMainForm::FromAnsi(const std::string& text) { return ::AnsiToWide(text); }

void TMainForm::ClearFileSources() {
  MpegFile->SetFileName(L"");
  WaveFile->Wave()->SetFileName(L"");
}

void TMainForm::UseMpegSource(const std::wstring& path) {
  MpegFile->SetFileName(path);
  PCMConverter->SetInput(MpegFile);
}

void TMainForm::UseWaveSource(const std::wstring& path) {
  WaveFile->Wave()->SetFileName(path);
  PCMConverter->SetInput(WaveFile);
}

void TMainForm::UseNoSource() { PCMConverter->SetInput(nullptr); }

void TMainForm::ResetPlayPositions() { PlayPos = LastOutPos = 0; }

std::wstring TMainForm::TitleText() { return lblFile->Text(); }

void TMainForm::SetTitleText(const std::wstring& text) { lblFile->SetText(text); }
