// The high-resolution timer's ticks on the window thread, its stop from
// inside a tick, and the glyph recolouring.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

#include "mmtools/mmhitimer.h"

namespace {

// Runs the message loop of this thread for a while.
void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
}

TEST(HiTimer, TicksReachTheWindowThread) {
  TMMHiTimer timer(nullptr);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 30);
  const DWORD self = GetCurrentThreadId();
  int ticks = 0, elsewhere = 0;
  timer.OnTimer = [&](TObject*) {
    ++ticks;
    if (GetCurrentThreadId() != self) ++elsewhere;
  };
  timer.SetEnabled(true);
  Pump(600);
  EXPECT_GT(ticks, 3);
  EXPECT_EQ(elsewhere, 0);
  timer.SetEnabled(false);
  const int atStop = ticks;
  Pump(200);
  EXPECT_EQ(ticks, atStop) << "no tick after the timer was disabled";
}

TEST(HiTimer, DisabledFromInsideATickWithoutDeadlock) {
  TMMHiTimer timer(nullptr);
  int ticks = 0;
  timer.OnTimer = [&](TObject*) {
    ++ticks;
    if (ticks == 3) timer.SetEnabled(false);
    Sleep(40);  // a slow tick: the ones meanwhile are dropped, not queued
  };
  timer.SetEnabled(true);
  Pump(800);
  EXPECT_EQ(ticks, 3);
  // Many starts and stops, and destruction while running.
  for (int i = 0; i < 30; ++i) {
    timer.SetEnabled(true);
    timer.SetEnabled(false);
  }
  auto* running = new TMMHiTimer(nullptr);
  running->SetEnabled(true);
  Pump(50);
  delete running;
  Pump(100);  // its stale ticks find no window
}

TEST(Glyph, RecolouredLikeThePlayersStateBitmaps) {
  TBitmap bmp;
  bmp.SetSize(3, 1);
  bmp.Canvas().SetPixel(0, 0, clWhite);
  bmp.Canvas().SetPixel(1, 0, clSilver);
  bmp.Canvas().SetPixel(2, 0, clRed);
  RecolorGlyph(bmp, {{clWhite, clAqua}, {clBlack, clBlack}, {clSilver, clBlack}});
  EXPECT_EQ(bmp.Pixel(0, 0), clAqua);
  EXPECT_EQ(bmp.Pixel(1, 0), clBlack);
  EXPECT_EQ(bmp.Pixel(2, 0), clRed);
}

}  // namespace
