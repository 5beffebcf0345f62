// The transfer list's adds, each run on a thread of its own while the
// window answers. What an add reports waits here until the window thread
// takes it: the add's thread posts a wake-up to a hidden window of this
// object's, whose handler hands everything gathered since to OnNews, on the
// window thread, in order. One add runs at a time.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

#include "transfer/TransferAdd.h"

class TransAddThread {
 public:
  // `files` is used from the add's thread and must outlive this object.
  TransAddThread(dovrel::TransFiles& files, std::function<void(dovrel::TransAddNews&&)> onNews);
  // Cancels a running add and waits for its thread; news not yet taken is
  // dropped.
  ~TransAddThread();
  TransAddThread(const TransAddThread&) = delete;
  TransAddThread& operator=(const TransAddThread&) = delete;

  // An add runs: its finished news has not reached OnNews yet.
  bool Busy() const { return busy_; }
  // Starts an add; only while none runs.
  void Start(dovrel::TransAddRequest request);
  // The running add stops soon; what it reported until then still comes,
  // and its last news says it finished.
  void Cancel() { cancel_ = true; }
  // Cancel, and what the add reported and has not reached OnNews is
  // dropped: only its finished news, empty, still comes.
  void Discard();

 private:
  static unsigned __stdcall Main(void* self);
  // On the add's thread: the news kept for the window thread; without news
  // only the add's end, which takes no memory to tell.
  void Report(dovrel::TransAddNews* news);
  void Deliver();                             // on the window thread

  dovrel::TransFiles& files_;
  std::function<void(dovrel::TransAddNews&&)> onNews_;
  HWND window_ = nullptr;
  HANDLE thread_ = nullptr;
  dovrel::TransAddRequest request_;  // the running add's, read by its thread
  std::atomic<bool> cancel_{false};
  bool busy_ = false, discard_ = false;  // the window thread's

  CRITICAL_SECTION lock_;  // guards the two below
  dovrel::TransAddNews pending_;
  bool posted_ = false;  // a wake-up is on its way
};
