/*
 * Plays a track by feeding the chosen source (an MPEG file, a wave file or the CD reader) into the
 * PCM converter, which is the wave output's only input. The Use*Source methods and UseCdTrack
 * switch the converter's input. The output's start, pause, restart and stop events go to Deck, and
 * the Output* wrappers let Deck drive the output. ShowTrackInfo turns whichever source is loaded
 * into the title, which CdSkip and CdSeek keep in step by restarting the output on a new CD range.
 */
#include "PlayerDeck.h"

#include "mmtools/waveio.h"
#include "vcl/sysutils.h"

// Sources are never wired to out_ directly: out_ reads only the converter, so a source change is a
// converter SetInput and leaves the output's settings alone.
PlayerDeck::PlayerDeck(TMMMPEGFile* mpeg, TMMWaveFile* wave, TMMPCMConverter* converter, TMMWaveOut* out)
    : mpeg_(mpeg), wave_(wave), converter_(converter), out_(out) {
  // 16-bit stereo whatever the source, into 16 buffers of 16 KB.
  converter_->RequiredBits = 16;
  converter_->RequiredChannels = 2;
  out_->NumBuffers = 16;
  out_->BufferSize = 16384;
  out_->SetInput(converter_);
  out_->OnStart = [this](TObject*) { Deck.Started(); };
  out_->OnPause = [this](TObject*) { Deck.Paused(); };
  out_->OnRestart = [this](TObject*) { Deck.Restarted(); };
  out_->OnStop = [this](TObject*) { Deck.Stopped(); };
}

// False for a missing path or a folder, since the attribute check needs both tests.
bool PlayerDeck::IsFile(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool PlayerDeck::IsMpegFile(const std::wstring& path) { return CheckMpegFile(path); }

bool PlayerDeck::IsWaveFile(const std::wstring& path) { return CheckWaveFile(path, kWaveModeFile); }

// False when the file cannot be opened, is over the limit (64 << 20 = 67,108,864 bytes) or reads
// short. An empty file gives true with empty bytes, and the empty test keeps &bytes[0] from being
// taken on it.
bool PlayerDeck::ReadWhole(const std::wstring& path, std::string& bytes) {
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

std::wstring PlayerDeck::FromAnsi(const std::string& text) { return AnsiToWide(text); }

// Emptying both names makes ShowTrackInfo's Empty tests fall through to the CD or "NO File"
// branch.
void PlayerDeck::ClearFileSources() {
  mpeg_->SetFileName(L"");
  wave_->Wave()->SetFileName(L"");
}

void PlayerDeck::UseMpegSource(const std::wstring& path) {
  mpeg_->SetFileName(path);
  converter_->SetInput(mpeg_);
}

void PlayerDeck::UseWaveSource(const std::wstring& path) {
  wave_->Wave()->SetFileName(path);
  converter_->SetInput(wave_);
}

void PlayerDeck::UseNoSource() { converter_->SetInput(nullptr); }

void PlayerDeck::ResetPlayPositions() { PlayPos = LastOutPos = 0; }

// MPEG wins over wave, and the CD counts only while it is the converter's input and PlayIndex is a
// valid entry. With no source the list is cleared too.
void PlayerDeck::ShowTrackInfo() {
  if (!mpeg_->Empty()) {
    SetTitleText(dovrel::TrackTitle(List.PlayIndex, List.Count(), mpeg_->FileName()));
  } else if (!wave_->Wave()->Empty()) {
    SetTitleText(dovrel::TrackTitle(List.PlayIndex, List.Count(), wave_->Wave()->FileName()));
  } else if (Cd && converter_->Input() == Cd && List.PlayIndex >= 0 && List.PlayIndex < List.Count()) {
    SetTitleText(dovrel::TrackTitle(List.PlayIndex, List.Count(), List.Entries[size_t(List.PlayIndex)]));
  } else {
    SetTitleText(L"NO File");
    List.Clear();
  }
}

// ---- audio-CD tracks

bool PlayerDeck::IsOnCdRomDrive(const std::wstring& path) {
  // Needs a drive letter: "E:\Track01.cda" gives root "E:\", and a UNC or relative path is false.
  if (path.size() < 2 || path[1] != L':') return false;
  const wchar_t root[] = {path[0], L':', L'\\', 0};
  return GetDriveTypeW(root) == DRIVE_CDROM;
}

// CDTrack is set even when this fails, and the converter's input changes only once the track is
// found to be audio.
bool PlayerDeck::UseCdTrack(const std::wstring& path) {
  if (!Cd) return false;
  if (OnSelectCdDrive) OnSelectCdDrive(path);
  CDTrack = dovrel::CDTrackIndex(path);
  if (!Cd->DeviceReady() || Cd->DeviceStatus() == 5 || CDTrack >= Cd->TrackList()->Count()) return false;
  const TMMCDTrackEntry& e = Cd->TrackList()->Track(CDTrack);
  if (e.TrackType != CDDA_TRACK_AUDIO) return false;
  converter_->SetInput(Cd);
  Cd->SetRange(e.StartMsf, e.LengthMsf);
  return true;
}

dovrel::CdTrackSpan PlayerDeck::CdSpan() const {
  return Cd ? dovrel::CdTrackSpan::Of(Cd->TrackList()->Track(CDTrack)) : dovrel::CdTrackSpan{};
}

int PlayerDeck::CdBarPercent() const { return Cd ? dovrel::CdBarPercent(Cd->CurSector(), CdSpan()) : 0; }

void PlayerDeck::RestartCdAt(const dovrel::CdRange& range) {
  // Closing the output ends the copy, so the range may change; the stop
  // event it raises must not advance the list.
  Deck.HandleWaveEvents = false;
  out_->Close();
  Cd->SetRange(range.StartMsf, range.LengthMsf);
  PlayPos = range.PlayPosMs;
  LastOutPos = 0;
  out_->Start();
  Deck.HandleWaveEvents = true;
}

bool PlayerDeck::CdSkip(bool forward) {
  if (!Cd) return false;
  const dovrel::CdTrackSpan span = CdSpan();
  // Only a forward skip past the track's end is refused; a backward skip always restarts the
  // output.
  if (forward && dovrel::CdSkipBeyondEnd(Cd->CurSector(), span)) return false;
  RestartCdAt(dovrel::CdSkip(Cd->CurSector(), span, forward));
  return true;
}

bool PlayerDeck::CdSeek(int32_t offset, int32_t span) {
  dovrel::CdRange range;
  // False, with nothing restarted, when there is no reader or the offset gives no range.
  if (!Cd || !dovrel::CdSeek(offset, span, CdSpan(), range)) return false;
  RestartCdAt(range);
  return true;
}

// Title keeps the text even when no OnTitle handler is set.
void PlayerDeck::SetTitleText(const std::wstring& text) {
  Title = text;
  if (OnTitle) OnTitle(text);
}

bool PlayerDeck::OutputPlaying() { return out_->IsPlaying(); }
bool PlayerDeck::OutputOpen() { return out_->IsOpenDevice(); }
bool PlayerDeck::OutputPaused() { return out_->IsPaused(); }
void PlayerDeck::OutputStart() { out_->Start(); }
void PlayerDeck::OutputPause() { out_->Pause(); }
void PlayerDeck::OutputRestart() { out_->Restart(); }
void PlayerDeck::OutputStop() { out_->Stop(); }
void PlayerDeck::OutputClose() { out_->Close(); }

void PlayerDeck::NoTrackBox() {
  if (OnNoTrack) OnNoTrack();
}
