// Proves what every Windows test relies on under wine: a window receives a
// message posted by a worker thread, a wave output device opens, a DLL of
// ours loads by name from the test doubles' folder and binds its export. (A
// window program that crashes ends, never waiting on a crash dialog, and
// fails the test that started it: tests/verdict.)
#include <gtest/gtest.h>
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <thread>

#include "test_doubles.h"

namespace {

constexpr UINT kWorkerMessage = 9964;

struct Received {
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  int count = 0;
};

LRESULT CALLBACK ProbeWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kWorkerMessage) {
    auto* r = reinterpret_cast<Received*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
    r->wParam = wp;
    r->lParam = lp;
    ++r->count;
    if (wp == 2) PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

TEST(WineHarness, WorkerThreadPostsToWindow) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ProbeWndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"BrindleHarnessProbe";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND wnd = CreateWindowExW(0, wc.lpszClassName, L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                             nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(wnd, nullptr);
  Received got;
  SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&got));

  std::thread worker([wnd] {
    PostMessageW(wnd, kWorkerMessage, 1, 42);
    PostMessageW(wnd, kWorkerMessage, 2, 0);
  });
  UINT_PTR timer = SetTimer(nullptr, 0, 10000, nullptr);  // guard against a hang
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.hwnd == nullptr) break;
    DispatchMessageW(&msg);
  }
  KillTimer(nullptr, timer);
  worker.join();
  EXPECT_EQ(got.count, 2);
  EXPECT_EQ(got.wParam, 2u);
  DestroyWindow(wnd);
}

TEST(WineHarness, WaveOutputDeviceOpens) {
  ASSERT_GT(waveOutGetNumDevs(), 0u) << "no wave output device under wine";
  WAVEFORMATEX fmt{};
  fmt.wFormatTag = WAVE_FORMAT_PCM;
  fmt.nChannels = 1;
  fmt.nSamplesPerSec = 8000;
  fmt.wBitsPerSample = 16;
  fmt.nBlockAlign = 2;
  fmt.nAvgBytesPerSec = 16000;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &fmt, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

TEST(WineHarness, OurDllLoadsByNameAndBindsBothNames) {
  ASSERT_FALSE(testdoubles::Folder().empty());
  SetDllDirectoryW(testdoubles::Folder().c_str());
  HMODULE dll = LoadLibraryW(L"BrindleProbe.dll");
  SetDllDirectoryW(nullptr);
  ASSERT_NE(dll, nullptr);
  using SumFn = int(WINAPI*)(int, int);
  auto sum = reinterpret_cast<SumFn>(GetProcAddress(dll, "ProbeSum"));
  auto total = reinterpret_cast<SumFn>(GetProcAddress(dll, "ProbeTotal"));
  ASSERT_NE(sum, nullptr);
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(sum, total);
  EXPECT_EQ(sum(20, 22), 42);
  FreeLibrary(dll);
}

}  // namespace
