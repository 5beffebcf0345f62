// The player's chain as the play list and the transport see it: the two
// file sources, the converter at the head of the chain and the wave output
// at its end, and the title the scrolling label shows. The main form owns
// one; a test can build one over a test sink.
#pragma once

#include <functional>
#include <string>

#include "CdPosition.h"
#include "PlayList.h"
#include "Transport.h"
#include "mmtools/mmcdread.h"
#include "mmtools/mmmpeg.h"
#include "mmtools/mmpcm.h"
#include "mmtools/mmwave.h"
#include "mmtools/mmwaveout.h"

class PlayerDeck : public dovrel::PlayerHost, public dovrel::TransportView {
 public:
  PlayerDeck(TMMMPEGFile* mpeg, TMMWaveFile* wave, TMMPCMConverter* converter, TMMWaveOut* out);
  PlayerDeck(const PlayerDeck&) = delete;
  PlayerDeck& operator=(const PlayerDeck&) = delete;

  dovrel::PlayList List{*this};
  dovrel::Transport Deck{List, *this};

  int32_t PlayPos = 0, LastOutPos = 0;
  bool PositionTimerOn = false, StatePlaying = false;
  std::wstring Title = L"NO File";
  std::function<void(const std::wstring&)> OnTitle;  // the title changed
  std::function<void()> OnNoTrack;                   // Play with an empty list

  // The CD source: the main window's reader, and the track list's index of
  // the CD track opened last. OnSelectCdDrive makes the reader use the drive
  // of a path; OnShowCdDrive shows that drive in the PC pane after a track
  // that cannot be played.
  TMMCDReader* Cd = nullptr;
  int CDTrack = 0;
  std::function<void(const std::wstring&)> OnSelectCdDrive, OnShowCdDrive;
  // The CD track playing, in sectors.
  dovrel::CdTrackSpan CdSpan() const;
  // The position bar for the CD track, in percent.
  int CdBarPercent() const;
  // The CD kind of a skip and of a click on the bar: the output is closed,
  // the reader's range moved and the output started again. False when the
  // target lies beyond the track's end (nothing is changed then).
  bool CdSkip(bool forward);
  bool CdSeek(int32_t offset, int32_t span);

  // PlayerHost
  bool IsFile(const std::wstring& path) override;
  bool IsMpegFile(const std::wstring& path) override;
  bool IsWaveFile(const std::wstring& path) override;
  bool ReadWhole(const std::wstring& path, std::string& bytes) override;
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

  // TransportView
  bool OutputOpen() override;
  bool OutputPaused() override;
  void OutputStart() override;
  void OutputPause() override;
  void OutputRestart() override;
  void OutputStop() override;
  void OutputClose() override;
  void NoTrackBox() override;
  void SetPositionTimer(bool on) override { PositionTimerOn = on; }
  void ShowStateImage(bool playing) override { StatePlaying = playing; }
  void ClearPlayDisplay() override { PlayPos = LastOutPos = 0; }
  void ModeLedOff() override {}

 private:
  TMMMPEGFile* mpeg_;
  TMMWaveFile* wave_;
  TMMPCMConverter* converter_;
  TMMWaveOut* out_;
  void RestartCdAt(const dovrel::CdRange& range);
};
