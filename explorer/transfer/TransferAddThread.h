// The transfer list's adds, each run on a thread of its own while the
// window answers. What an add reports waits here until the window thread
// takes it: the add's thread posts one wake-up to a hidden window of this
// object's when news comes after a quiet while, and from then on a timer
// hands the news to OnNews in slices of about kSliceMs each, in order,
// until none is left. A timer's turn comes after input, painting and the
// other timers, so that clicks, keys and the close button take effect, and
// rows paint, while a long add goes on; a wake-up for each piece of news
// would come before all of those. One add runs at a time.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

#include "transfer/SliceSize.h"
#include "transfer/TransferAdd.h"

class TransAddThread {
 public:
  // About how long the window applies news before it looks at its input.
  static constexpr double kSliceMs = 30;

  // `files` is used from the add's thread and must outlive this object.
  TransAddThread(dovrel::TransFiles& files, std::function<void(dovrel::TransAddNews&&)> onNews);
  // Cancels a running add and waits for its thread; news not yet taken is
  // dropped.
  ~TransAddThread();
  TransAddThread(const TransAddThread&) = delete;
  TransAddThread& operator=(const TransAddThread&) = delete;

  // An add runs: its finished news has not reached OnNews yet.
  bool Busy() const { return busy_; }
  // The running add was cancelled (it may still be reading details).
  bool Cancelled() const { return busy_ && cancelled_; }
  // Starts an add; only while none runs.
  void Start(dovrel::TransAddRequest request);
  // The running add looks for no more files, and the rows it found that
  // have not reached OnNews are left out: no row comes that the list does
  // not show yet. The rows it shows still get their details, which come to
  // OnNews in slices as before; then its last news says it finished. Its
  // play lists and cuts still come.
  void Cancel();
  // The add ends soon, and what it reported and has not reached OnNews is
  // dropped: only its finished news, empty, still comes.
  void Discard();

 private:
  static unsigned __stdcall Main(void* self);
  // On the add's thread: the news kept for the window thread; without news
  // only the add's end, which takes no memory to tell.
  void Report(dovrel::TransAddNews* news);
  void Slice();  // on the window thread: one slice of the news to OnNews

  dovrel::TransFiles& files_;
  std::function<void(dovrel::TransAddNews&&)> onNews_;
  HWND window_ = nullptr;
  HANDLE thread_ = nullptr;
  dovrel::TransAddRequest request_;  // the running add's, read by its thread
  dovrel::TransAddStop stop_;
  // The window thread's.
  bool busy_ = false, cancelled_ = false, discard_ = false;
  int rowsShown_ = 0;  // the running add's rows taken to OnNews
  bool slicing_ = false;  // in OnNews (which may run a box's message loop)
  dovrel::SliceSize sliceSize_{kSliceMs};

  CRITICAL_SECTION lock_;  // guards the two below
  dovrel::TransAddNews pending_;
  bool woken_ = false;  // the window has been told of the news pending
};
