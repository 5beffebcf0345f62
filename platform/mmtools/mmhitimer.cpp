// The high-resolution timer and the glyph recolouring.
#include "mmtools/mmhitimer.h"

#include <mmsystem.h>

#include "vcl/controls.h"

namespace {
constexpr UINT kTickMessage = WM_APP + 0x131;
}

TMMHiTimer::TMMHiTimer(TComponent* owner) : TComponent(owner) {
  window_ = AllocateHWnd([this](TMessage& m) {
    if (m.Msg != kTickMessage) return false;
    pending_ = false;
    // Ticks posted before a stop or a restart are stale.
    if (enabled_ && unsigned(m.WParam) == generation_ && OnTimer) OnTimer(this);
    return true;
  });
}

TMMHiTimer::~TMMHiTimer() {
  Stop();
  DeallocateHWnd(window_);
}

void TMMHiTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  if (enabled) {
    Start();
  } else {
    Stop();
  }
}

void TMMHiTimer::SetInterval(int ms) {
  ms = ms < 1 ? 1 : ms;
  if (ms == interval_) return;
  interval_ = ms;
  if (enabled_) {
    Stop();
    Start();
  }
}

void TMMHiTimer::Start() {
  const unsigned generation = ++generation_;
  tick_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  quit_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  timerId_ = timeSetEvent(UINT(interval_), 1, reinterpret_cast<LPTIMECALLBACK>(tick_), 0,
                          TIME_PERIODIC | TIME_CALLBACK_EVENT_SET);
  enabled_ = true;
  thread_ = std::thread([this, generation] { Run(generation); });
}

void TMMHiTimer::Stop() {
  if (!enabled_) return;
  enabled_ = false;
  ++generation_;
  if (timerId_) timeKillEvent(timerId_);
  timerId_ = 0;
  SetEvent(quit_);
  if (thread_.joinable()) thread_.join();
  CloseHandle(tick_);
  CloseHandle(quit_);
  tick_ = quit_ = nullptr;
}

void TMMHiTimer::Run(unsigned generation) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
  HANDLE waits[2] = {quit_, tick_};
  for (;;) {
    DWORD r = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (r != WAIT_OBJECT_0 + 1) return;
    if (!pending_.exchange(true)) PostMessageW(window_, kTickMessage, WPARAM(generation), 0);
  }
}

void RecolorGlyph(TBitmap& bitmap, std::initializer_list<std::pair<TColor, TColor>> map) {
  if (bitmap.Empty()) return;
  TCanvas& canvas = bitmap.Canvas();
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TColor c = bitmap.Pixel(x, y);
      for (const auto& m : map)
        if (ColorToRGB(m.first) == COLORREF(c)) {
          canvas.SetPixel(x, y, m.second);
          break;
        }
    }
}
