// The player's chain as the play list and the transport see it: the two
// file sources, the converter at the head of the chain and the wave output
// at its end. What the panel shows goes out through Show, which the main
// form fills with its displays; a test can build one over a test sink.
#pragma once

#include <functional>
#include <string>

#include "cd/CdPosition.h"
#include "mmtools/mmcdread.h"
#include "mmtools/mmmpeg.h"
#include "mmtools/mmpcm.h"
#include "mmtools/mmwave.h"
#include "mmtools/mmwaveout.h"
#include "player/PlayerFigures.h"
#include "player/PlayList.h"
#include "player/Transport.h"

class PlayerDeck : public dovrel::PlayerHost, public dovrel::TransportView {
 public:
  PlayerDeck(TMMMPEGFile* mpeg, TMMWaveFile* wave, TMMPCMConverter* converter, TMMWaveOut* out);
  PlayerDeck(const PlayerDeck&) = delete;
  PlayerDeck& operator=(const PlayerDeck&) = delete;

  dovrel::PlayList List{*this};
  dovrel::Transport Deck{List, *this};

  std::wstring Title = L"NO File";
  enum StateImage { kHidden, kPlayImage, kPauseImage };
  // The panel's displays; each may stay empty.
  struct Displays {
    std::function<void(const std::wstring&)> title;
    std::function<void(const dovrel::TrackInfo&)> trackInfo;  // the format displays
    std::function<void()> noTrackBox;                          // Play with an empty list
    std::function<void(bool)> positionTimer;
    std::function<void(StateImage)> stateImage;
    std::function<void(int32_t)> time;  // ms
    std::function<void(int)> bar;       // percent
    std::function<void()> modeLedOff;
    std::function<void()> metersOff;  // the level meters and the spectrum at zero
    std::function<void(bool)> waitCursor;
  } Show;

  // Before the window goes: no advance, the output closed, no more ticks.
  void Shutdown();

  // The CD source: the main window's reader, and the track list's index of
  // the CD track opened last. OnSelectCdDrive makes the reader use the drive
  // of a path; OnShowCdDrive shows that drive in the PC pane after a track
  // that cannot be played.
  TMMCDReader* Cd = nullptr;
  int CDTrack = 0;
  std::function<void(const std::wstring&)> OnSelectCdDrive, OnShowCdDrive;
  // The play list's later call (a timer of the window's) and its box for
  // entries left out.
  std::function<void()> OnCheckLater;
  std::function<void(int limit)> OnPlayListCut;
  // The disc database's artist and title of CD track T (from 0); both stay
  // empty when it has none.
  std::function<void(int T, std::wstring& artist, std::wstring& title)> OnCdTitles;
  // The CD track opened last, in sectors; the reader is the chain's source.
  dovrel::CdTrackSpan CdSpan() const;
  bool PlayingCd() const;

  // PlayerHost
  bool IsFile(const std::wstring& path) override;
  bool IsMpegFile(const std::wstring& path) override;
  bool IsWaveFile(const std::wstring& path) override;
  bool ReadListText(const std::wstring& path, std::string& bytes, bool& cut) override;
  std::wstring FromAnsi(const std::string& text) override;
  void ClearFileSources() override;
  void UseMpegSource(const std::wstring& path) override;
  void UseWaveSource(const std::wstring& path) override;
  void UseNoSource() override;
  void ResetPlayPositions() override;
  void ShowTrackInfo() override;
  bool OutputPlaying() override;
  std::wstring TitleText() override { return Title; }
  void SetTitleText(const std::wstring& text) override;
  bool IsOnCdRomDrive(const std::wstring& path) override;
  bool UseCdTrack(const std::wstring& path) override;
  void ShowCdDrive(const std::wstring& path) override {
    if (OnShowCdDrive) OnShowCdDrive(path);
  }
  void CheckLater() override {
    if (OnCheckLater) OnCheckLater();
  }
  void PlayListCut(int limit) override {
    if (OnPlayListCut) OnPlayListCut(limit);
  }

  // TransportView
  bool OutputOpen() override;
  bool OutputPaused() override;
  void OutputStart() override;
  void OutputPause() override;
  void OutputRestart() override;
  void OutputStop() override;
  void OutputClose() override;
  void NoTrackBox() override;
  void SetPositionTimer(bool on) override;
  void ShowStateImage(bool playing) override;
  void ClearPlayDisplay() override;
  void ModeLedOff() override;
  dovrel::TrackClock Clock() override;
  int32_t OutputPosition() override;
  void OutputReset() override;
  bool PositionSource(int32_t position) override;
  void SetCDRangeFrom(int32_t sector) override;
  void SetWaitCursor(bool on) override;
  void ShowTime(int32_t ms) override;
  void ShowBar(int percent) override;
  bool OutputVolume(uint32_t& volume) override { return out_->GetVolume(volume); }
  void SetOutputVolume(uint32_t volume) override { out_->SetVolume(volume); }

 private:
  TMMMPEGFile* mpeg_;
  TMMWaveFile* wave_;
  TMMPCMConverter* converter_;
  TMMWaveOut* out_;
};
