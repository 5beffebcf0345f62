/*
 * Binds the play list's host calls and the transport's view calls to one mmtools chain, in which
 * an MPEG file, a WAV file or the CD reader feeds the converter and the converter feeds the wave
 * output. The constructor fixes the output format and forwards the output's events to Deck. A
 * source is chosen by giving it a file name or range and then making it the converter's input.
 * ShowTrackInfo and Clock find the current source by checking it in a fixed order: MPEG while its
 * file is open, then WAV, then the CD while the reader is the converter's input. Every display
 * call goes through Show and is skipped when that display is empty.
 */
#include "player/PlayerDeck.h"

#include "mmtools/waveio.h"
#include "transfer/M3uFiles.h"
#include "vcl/sysutils.h"

PlayerDeck::PlayerDeck(TMMMPEGFile* mpeg, TMMWaveFile* wave, TMMPCMConverter* converter, TMMWaveOut* out)
    : mpeg_(mpeg), wave_(wave), converter_(converter), out_(out) {
  // 16-bit stereo whatever the source, into 16 buffers of 16 KB.
  converter_->RequiredBits = 16;
  converter_->RequiredChannels = 2;
  out_->NumBuffers = 16;
  out_->BufferSize = 16384;
  out_->SetInput(converter_);
  // The skips, the seeks and the position bar count a WAV file in ms.
  wave_->Wave()->SetTimeFormat(tfMillisecond);
  // The lambdas keep `this`; copying is deleted, so they cannot end up pointing at a copied deck.
  out_->OnStart = [this](TObject*) { Deck.Started(); };
  out_->OnPause = [this](TObject*) { Deck.Paused(); };
  out_->OnRestart = [this](TObject*) { Deck.Restarted(); };
  out_->OnStop = [this](TObject*) { Deck.Stopped(); };
}

bool PlayerDeck::IsFile(const std::wstring& path) {
  // A missing path and a folder both give false.
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool PlayerDeck::IsMpegFile(const std::wstring& path) { return CheckMpegFile(path); }

bool PlayerDeck::IsWaveFile(const std::wstring& path) { return CheckWaveFile(path, kWaveModeFile); }

bool PlayerDeck::ReadListText(const std::wstring& path, std::string& bytes, bool& cut) {
  // Sharing write access lets a list still be read while another program has it open.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  // ReadListLines pulls the bytes through the lambda; a short read counts as a failure, and so
  // does a failed size query.
  const bool ok = GetFileSizeEx(f, &size) != 0 && size.QuadPart >= 0 &&
                  dovrel::ReadListLines(
                      uint64_t(size.QuadPart),
                      [f](char* to, size_t count) {
                        DWORD got = 0;
                        return ReadFile(f, to, DWORD(count), &got, nullptr) && got == count;
                      },
                      bytes, cut);
  // The handle is closed whether or not reading succeeded.
  CloseHandle(f);
  return ok;
}

std::wstring PlayerDeck::FromAnsi(const std::string& text) { return AnsiToWide(text); }

// Both names are emptied, because ShowTrackInfo and Clock pick the source by which file is not
// empty, so a stale name would make the old file win.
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

void PlayerDeck::ResetPlayPositions() { Deck.PlayPos = Deck.LastOutPos = 0; }

void PlayerDeck::ShowTrackInfo() {
  dovrel::TrackInfo info;
  const TMMWave* wave = wave_->Wave();
  // MPEG is checked first, then WAV, then the CD.
  if (!mpeg_->Empty()) {
    info = dovrel::MpegTrackInfo(List.PlayIndex, List.Count(), mpeg_->FileName(), mpeg_->Layer(), mpeg_->Mode(),
                                 mpeg_->BitRate(), mpeg_->PlayBackRate());
  } else if (!wave->Empty() || !wave->Unplayable().empty()) {
    // One that cannot play shows too, however short: Play tells why.
    info = dovrel::WaveTrackInfo(List.PlayIndex, List.Count(), wave->FileName(), wave->SampleRate(),
                                 wave->Mode() == mStereo, wave->BitLength());
  } else if (PlayingCd() && List.PlayIndex >= 0 && List.PlayIndex < List.Count()) {
    // For example, "D:\Track05.cda" gives CD track 4 to look up in the disc database.
    const std::wstring& entry = List.Entries[size_t(List.PlayIndex)];
    std::wstring artist, title;
    if (OnCdTitles) OnCdTitles(dovrel::CDTrackIndex(entry), artist, title);
    info = dovrel::CDTrackInfo(List.PlayIndex, List.Count(), entry, artist, title);
  } else {
    info = dovrel::NoTrackInfo();
  }
  SetTitleText(info.title);
  if (Show.trackInfo) Show.trackInfo(info);
  // NoTrackInfo sets clearList, so when there is no source the play list is emptied.
  if (info.clearList) List.Clear();
}

// ---- audio-CD tracks

bool PlayerDeck::IsOnCdRomDrive(const std::wstring& path) {
  // Only "X:" paths count: "D:\Track01.cda" asks about root "D:\"; a path without a drive letter
  // gives false.
  if (path.size() < 2 || path[1] != L':') return false;
  const wchar_t root[] = {path[0], L':', L'\\', 0};
  return GetDriveTypeW(root) == DRIVE_CDROM;
}

bool PlayerDeck::UseCdTrack(const std::wstring& path) {
  if (!Cd) return false;
  // The drive is chosen first, so the readiness and track checks below look at the drive of
  // `path`.
  if (OnSelectCdDrive) OnSelectCdDrive(path);
  // CDTrack is set even when the track is refused; CdSpan reads it.
  CDTrack = dovrel::CDTrackIndex(path);
  if (!Cd->DeviceReady() || Cd->DeviceStatus() == 5 || CDTrack >= Cd->TrackList()->Count()) return false;
  const TMMCDTrackEntry& e = Cd->TrackList()->Track(CDTrack);
  // On any refusal, the converter keeps its earlier input.
  if (e.TrackType != CDDA_TRACK_AUDIO) return false;
  converter_->SetInput(Cd);
  Cd->SetRange(e.StartMsf, e.LengthMsf);
  return true;
}

dovrel::CdTrackSpan PlayerDeck::CdSpan() const {
  // Without a reader, the span is empty.
  return Cd ? dovrel::CdTrackSpan::Of(Cd->TrackList()->Track(CDTrack)) : dovrel::CdTrackSpan{};
}

// The reader counts as playing only while it is the converter's input.
bool PlayerDeck::PlayingCd() const { return Cd && converter_->Input() == Cd; }

void PlayerDeck::SetTitleText(const std::wstring& text) {
  Title = text;
  if (Show.title) Show.title(text);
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
  if (Show.noTrackBox) Show.noTrackBox();
}

void PlayerDeck::SetPositionTimer(bool on) {
  if (Show.positionTimer) Show.positionTimer(on);
}

void PlayerDeck::ShowStateImage(bool playing) {
  if (Show.stateImage) Show.stateImage(playing ? kPlayImage : kPauseImage);
}

void PlayerDeck::ClearPlayDisplay() {
  ShowTime(0);
  ShowBar(0);
  // What was heard last no longer stands on the meters.
  if (Show.metersOff) Show.metersOff();
  if (Show.stateImage) Show.stateImage(kHidden);
}

void PlayerDeck::ModeLedOff() {
  if (Show.modeLedOff) Show.modeLedOff();
}

dovrel::TrackClock PlayerDeck::Clock() {
  using dovrel::SourceKind;
  // The length and position are in frames for MPEG, in ms for WAV (the time format set in the
  // constructor), and in sectors for the CD.
  if (!mpeg_->Empty()) return {SourceKind::Mpeg, mpeg_->Frames(), mpeg_->Position(), mpeg_->FrameTime()};
  const TMMWave* wave = wave_->Wave();
  if (!wave->Empty()) return {SourceKind::Wave, wave->DataSize(), wave->Position(), 0};
  if (PlayingCd()) {
    const dovrel::CdTrackSpan span = CdSpan();
    return {SourceKind::CD, span.Sectors, dovrel::CdOffset(Cd->CurSector(), span), 0};
  }
  return {};
}

int32_t PlayerDeck::OutputPosition() { return out_->Position(); }
void PlayerDeck::OutputReset() { out_->Reset(); }

bool PlayerDeck::PositionSource(int32_t position) {
  // A position the source cannot take raises its error; the caller then
  // goes back to the old one.
  try {
    // Only the file sources are positioned here; a CD position goes through SetCDRangeFrom.
    if (!mpeg_->Empty())
      mpeg_->SetPosition(position);
    else if (!wave_->Wave()->Empty())
      wave_->Wave()->SetPosition(position);
    else
      return false;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void PlayerDeck::SetCDRangeFrom(int32_t sector) {
  // Does nothing unless the CD is the source.
  if (!PlayingCd()) return;
  const dovrel::CdRange range = dovrel::CdRangeFrom(CdSpan(), sector);
  Cd->SetRange(range.StartMsf, range.LengthMsf);
}

void PlayerDeck::SetWaitCursor(bool on) {
  if (Show.waitCursor) Show.waitCursor(on);
}

void PlayerDeck::ShowTime(int32_t ms) {
  if (Show.time) Show.time(ms);
}

void PlayerDeck::ShowBar(int percent) {
  if (Show.bar) Show.bar(percent);
}

void PlayerDeck::Shutdown() {
  // The waiting seek is dropped and auto-advance turned off before the output closes; the ticks
  // stop last.
  List.CancelSeek();
  Deck.AutoNext = false;
  out_->Close();
  SetPositionTimer(false);
}
