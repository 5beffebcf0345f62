// Whether a window answers while its program works: a thread of the caller's
// asks it (WM_NULL) every 20 ms from construction to destruction and keeps
// the longest it took to answer. A window whose thread is busy with a long
// job answers only when the job ends. Works across processes.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

class WindowAnswers {
 public:
  explicit WindowAnswers(HWND window) : window_(window), thread_([this] { Ask(); }) {}
  ~WindowAnswers() {
    stop_ = true;
    thread_.join();
  }
  WindowAnswers(const WindowAnswers&) = delete;
  WindowAnswers& operator=(const WindowAnswers&) = delete;

  // The longest wait for an answer so far, in milliseconds, and how often it was asked.
  double LongestMs() const { return longestMs_; }
  int Asked() const { return asked_; }

 private:
  void Ask() {
    using Clock = std::chrono::steady_clock;
    while (!stop_ && IsWindow(window_)) {
      const Clock::time_point asked = Clock::now();
      DWORD_PTR result = 0;
      SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, 120000, &result);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
      if (ms > longestMs_) longestMs_ = ms;
      ++asked_;
      Sleep(20);
    }
  }

  HWND window_;
  std::atomic<bool> stop_{false};
  std::atomic<double> longestMs_{0};
  std::atomic<int> asked_{0};
  std::thread thread_;  // last: it starts asking once the rest is made
};
