// The pack's Windows-only helpers: the high-resolution timer whose ticks
// reach the window thread, and the glyph recolouring of the player's
// bitmaps.
#pragma once

#include <windows.h>

#include <atomic>
#include <initializer_list>
#include <thread>
#include <utility>

#include "vcl/classes.h"
#include "vcl/graphics.h"

// A multimedia timer with a thread of its own at raised priority. The
// thread only waits for each tick and posts it to a hidden window of the
// thread that made the timer, where OnTimer runs. It never sends and never
// waits for the window thread, so disabling the timer (which waits for the
// thread) cannot deadlock, also from inside OnTimer. A tick that arrives
// while the previous one is still queued is dropped, and ticks queued
// before the timer was disabled or restarted are not delivered.
class TMMHiTimer : public TComponent {
 public:
  explicit TMMHiTimer(TComponent* owner);
  ~TMMHiTimer() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  int Interval() const { return interval_; }
  void SetInterval(int ms);
  TNotifyEvent OnTimer;

 private:
  void Start();
  void Stop();
  void Run(unsigned generation);

  HWND window_ = nullptr;
  std::thread thread_;
  HANDLE tick_ = nullptr, quit_ = nullptr;
  UINT timerId_ = 0;
  int interval_ = 30;
  bool enabled_ = false;
  std::atomic<unsigned> generation_{0};
  std::atomic<bool> pending_{false};
};

// Replaces colours in a bitmap, pixel by pixel: each (from, to) pair maps
// one exact colour to another; other pixels stay.
void RecolorGlyph(TBitmap& bitmap, std::initializer_list<std::pair<TColor, TColor>> map);
