// The player's transport: play, pause, stop, previous and next, and what the
// wave output's start and stop events do, including the advance to the next
// entry at the end of a track. The wave output and the displays are reached
// through TransportView; the play list and the sources through PlayList.
#pragma once

#include <string>

#include "PlayList.h"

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
  virtual void ClearPlayDisplay() = 0;            // time 0, bar 0, pictures hidden
  virtual void ModeLedOff() = 0;
  virtual void ClearFileSources() = 0;
};

class Transport {
 public:
  Transport(PlayList& list, TransportView& view) : list_(list), view_(view) {}

  bool AutoNext = false;
  bool HandleWaveEvents = true;
  bool Seeking = false;
  int TickCount = 0;

  void Play();
  void Pause();
  void Stop();
  void Previous();
  void Next();

  // The wave output's events.
  void Started();
  void Paused();
  void Restarted();
  void Stopped();

 private:
  void Move(int step);
  PlayList& list_;
  TransportView& view_;
};

}  // namespace dovrel
