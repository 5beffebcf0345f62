// GetTickCount64 as this image's thread runtime reaches it: through the
// import slot that our library fills, the system's function where there is
// one (as under wine), else GetTickCount extended to 64 bits, which the
// runtime's timed waits use across a wrap of the 32-bit count.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "get_tick_count64.h"

// Declared as the thread runtime declares it: called through its import
// slot. (The headers hide it below the Vista API level.)
extern "C" __declspec(dllimport) ULONGLONG WINAPI GetTickCount64(void);

namespace {

using xpruntime::GetTickCount64Replacement;
using xpruntime::UseEmulationForTesting;

using SystemTickCount64 = ULONGLONG(WINAPI*)();

SystemTickCount64 SystemFunction() {
  return reinterpret_cast<SystemTickCount64>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount64")));
}

// GetTickCount moved on so that it wraps `beforeWrap` ms after WrapIn, and
// the readings taken of it.
std::atomic<DWORD> g_offset{0};
std::atomic<int> g_readings{0};
DWORD WINAPI TickNearWrap() {
  g_readings.fetch_add(1);
  return GetTickCount() + g_offset.load();
}
void WrapIn(DWORD beforeWrap) { g_offset = 0u - GetTickCount() - beforeWrap; }

struct EmulationOff {
  ~EmulationOff() { UseEmulationForTesting(nullptr); }
};

TEST(GetTickCount64, TheImportSlotHoldsOurFunction) {
  EXPECT_EQ(reinterpret_cast<void*>(&GetTickCount64), reinterpret_cast<void*>(&GetTickCount64Replacement));
}

TEST(GetTickCount64, WhereTheSystemHasOneItsCountIsAnswered) {
  SystemTickCount64 system = SystemFunction();
  ASSERT_NE(system, nullptr) << "wine's kernel32 exports GetTickCount64";
  // The emulation would give the same count until the system has run for
  // 49.7 days: the choice itself is what is judged.
  EXPECT_EQ(xpruntime::ChosenForTesting(), system);
  const ULONGLONG before = system();
  const ULONGLONG ours = GetTickCount64();
  const ULONGLONG after = system();
  EXPECT_LE(before, ours);
  EXPECT_LE(ours, after);
}

TEST(GetTickCount64, WithoutOneGetTickCountIsExtendedThroughTheWrap) {
  EmulationOff off;
  UseEmulationForTesting(&GetTickCount);
  const DWORD low = GetTickCount();
  const ULONGLONG emulated = GetTickCount64();
  EXPECT_EQ(emulated >> 32, 0u) << "no wrap seen yet";
  EXPECT_LE(static_cast<DWORD>(emulated) - low, 1000u);

  WrapIn(300);
  UseEmulationForTesting(&TickNearWrap);
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(start >> 32, 0u);
  ULONGLONG last = start;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (last >> 32 == 0 && std::chrono::steady_clock::now() < end) {
    Sleep(20);
    const ULONGLONG now = GetTickCount64();
    ASSERT_GE(now, last) << "the count went back";
    last = now;
  }
  EXPECT_EQ(last >> 32, 1u) << "the wrap 300 ms after the start was not counted";
  EXPECT_LT(last - start, 5000u);
}

// A timed wait of the runtime while the 32-bit count wraps: it ends after
// its time, neither at once nor 49.7 days later.
TEST(GetTickCount64, TheRuntimesTimedWaitsOutlastAWrapOfTheCount) {
  EmulationOff off;
  std::mutex mutex;
  std::condition_variable changed;
  bool rescued = false;
  for (const DWORD beforeWrap : {20u, 100u, 250u}) {
    WrapIn(beforeWrap);
    UseEmulationForTesting(&TickNearWrap);
    const int readings = g_readings.load();
    std::atomic<bool> done{false};
    std::chrono::steady_clock::duration waited{};
    std::thread waiter([&] {
      std::unique_lock<std::mutex> lock(mutex);
      const auto start = std::chrono::steady_clock::now();
      changed.wait_for(lock, std::chrono::milliseconds(400), [&] { return rescued; });
      waited = std::chrono::steady_clock::now() - start;
      done = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < end) Sleep(10);
    if (!done) {
      std::lock_guard<std::mutex> lock(mutex);
      rescued = true;
      changed.notify_all();
    }
    waiter.join();
    EXPECT_FALSE(rescued) << "a wait of 400 ms with the wrap " << beforeWrap << " ms in did not end by itself";
    EXPECT_GE(waited, std::chrono::milliseconds(395)) << "wrap " << beforeWrap << " ms in";
    EXPECT_GE(g_readings.load() - readings, 2) << "the wait should have read the count before and after";
    rescued = false;
  }
}

}  // namespace
