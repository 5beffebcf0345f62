// The player's transport: play, pause, stop, previous and next, and what the
// wave output's start and stop events do, including the advance to the next
// entry at the end of a track. The wave output and the displays are reached
// through TransportView; the play list and the sources through PlayList.
#pragma once

#include <string>

#include "player/PlayerFigures.h"
#include "player/PlayList.h"

namespace dovrel {

// The box shown by Play with an empty play list.
extern const wchar_t kNoTrackText[];

class TransportView {
 public:
  virtual ~TransportView() = default;
  // The wave output. Stop raises the stop event before it returns, and so
  // does the end of the data; Close stops first.
  virtual bool OutputOpen() = 0;
  virtual bool OutputPlaying() = 0;  // started, also while paused
  virtual bool OutputPaused() = 0;
  virtual void OutputStart() = 0;
  virtual void OutputPause() = 0;
  virtual void OutputRestart() = 0;
  virtual void OutputStop() = 0;
  virtual void OutputClose() = 0;
  // The displays.
  virtual void NoTrackBox() = 0;
  virtual void SetPositionTimer(bool on) = 0;
  virtual void ShowStateImage(bool playing) = 0;  // the play or the pause picture
  virtual void ClearPlayDisplay() = 0;            // time 0, bar 0, meters 0, pictures hidden
  virtual void ModeLedOff() = 0;
  virtual void ClearFileSources() = 0;

  // Skips, seeks and the position display.
  virtual TrackClock Clock() = 0;        // where the open source stands
  virtual int32_t OutputPosition() = 0;  // ms played since the start or the last reset
  virtual void OutputReset() = 0;        // empties the buffers; position 0
  // Files: puts the source at `position` (frames or ms); false when the
  // source refuses it.
  virtual bool PositionSource(int32_t position) = 0;
  // CD: the reader's range from `sector` of the track to its end; the
  // output is closed meanwhile and started again afterwards.
  virtual void SetCDRangeFrom(int32_t sector) = 0;
  virtual void SetWaitCursor(bool on) = 0;
  virtual void ShowTime(int32_t ms) = 0;
  virtual void ShowBar(int percent) = 0;

  // The volume: the open device's now (false when it cannot tell), and the
  // volume the output gives the device from now on, at every opening too.
  virtual bool OutputVolume(uint32_t& volume) = 0;
  virtual void SetOutputVolume(uint32_t volume) = 0;
};

class Transport {
 public:
  Transport(PlayList& list, TransportView& view) : list_(list), view_(view) {}

  bool AutoNext = false;
  bool HandleWaveEvents = true;
  bool Seeking = false;
  int TickCount = 0;
  bool TickBusy = false;
  int32_t PlayPos = 0;     // ms heard of the current track
  int32_t LastOutPos = 0;  // the output's position at the last display update
  // The volume last read from and written to the device (left channel in
  // the low word, right in the high word): the program's own, so that it
  // holds for the next track, a skip on a CD and a new Play, which all open
  // the output anew.
  uint32_t Volume = 0xFFFFFFFF;

  void Play();
  void Pause();
  void Stop();
  void Previous();
  void Next();
  // 5 s back or forward (10 s on a CD), while playing.
  void SkipBack();
  void SkipForward();
  // A click `offset` pixels into the position bar's `span`, while open.
  void SeekBar(int offset, int span);
  // The volume buttons, while open: one step from the device's volume.
  void StepVolume(bool up);
  // The 30 ms timer: every fifth tick the time and the bar follow the output.
  void Tick();

  // The wave output's events.
  void Started();
  void Paused();
  void Restarted();
  void Stopped();

 private:
  void Move(int step);
  void Skip(bool forward);
  void Go(const TrackClock& clock, const TrackMove& move);
  PlayList& list_;
  TransportView& view_;
};

}  // namespace dovrel
