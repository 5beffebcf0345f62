#include "transfer/TransferAddThread.h"

#include <process.h>

#include <chrono>
#include <utility>

#include "vcl/controls.h"

namespace {

constexpr UINT kNewsMessage = WM_APP + 0x144;
constexpr UINT_PTR kSliceTimer = 1;
// Between two slices: input, painting and the timers that are due come first.
constexpr UINT kSliceGapMs = USER_TIMER_MINIMUM;

class Held {
 public:
  explicit Held(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
  ~Held() { LeaveCriticalSection(&lock_); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  CRITICAL_SECTION& lock_;
};

}  // namespace

TransAddThread::TransAddThread(dovrel::TransFiles& files, std::function<void(dovrel::TransAddNews&&)> onNews)
    : files_(files), onNews_(std::move(onNews)) {
  InitializeCriticalSection(&lock_);
  window_ = AllocateHWnd([this](TMessage& m) {
    if (m.Msg == kNewsMessage) {
      // News after a quiet while: the slices begin at the timer's first turn.
      SetTimer(window_, kSliceTimer, kSliceGapMs, nullptr);
      return true;
    }
    if (m.Msg == WM_TIMER && m.WParam == kSliceTimer) {
      Slice();
      return true;
    }
    return false;
  });
}

TransAddThread::~TransAddThread() {
  stop_.quit = true;
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  KillTimer(window_, kSliceTimer);
  DeallocateHWnd(window_);  // with any wake-up still posted to it
  DeleteCriticalSection(&lock_);
}

void TransAddThread::Start(dovrel::TransAddRequest request) {
  if (busy_) return;
  if (thread_) {
    // The last add has reported that it finished: its thread is ending.
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  request_ = std::move(request);
  pending_ = dovrel::TransAddNews();  // nothing of the last add, its cancel included
  stop_.cancelled = false;
  stop_.quit = false;
  stop_.shownRows = 0;
  cancelled_ = false;
  discard_ = false;
  rowsShown_ = 0;
  thread_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &TransAddThread::Main, this, 0, nullptr));
  if (!thread_) {
    // No thread to be had: the add ends at once, having added nothing.
    dovrel::TransAddNews none;
    none.finished = true;
    onNews_(std::move(none));
    return;
  }
  busy_ = true;
}

void TransAddThread::Cancel() {
  if (!busy_ || cancelled_) return;
  cancelled_ = true;
  Held held(lock_);
  pending_.LeaveOutUnshown(rowsShown_);
  // The rows shown so far are all that the add still reads details for.
  stop_.Cancel(rowsShown_);
}

void TransAddThread::Discard() {
  if (!busy_) return;
  stop_.quit = true;
  Cancel();
  discard_ = true;
}

unsigned __stdcall TransAddThread::Main(void* self) {
  auto* me = static_cast<TransAddThread*>(self);
  try {
    dovrel::RunTransAdd(me->request_, me->files_, [me](dovrel::TransAddNews&& news) { me->Report(&news); },
                        me->stop_);
  } catch (...) {
    me->Report(nullptr);  // out of memory: the add ends with what it reported
  }
  return 0;
}

void TransAddThread::Report(dovrel::TransAddNews* news) {
  bool wake = false;
  {
    Held held(lock_);
    if (news) {
      pending_.Merge(std::move(*news));
    } else {
      pending_.finished = true;
    }
    wake = !woken_;
    woken_ = true;
  }
  if (wake) PostMessageW(window_, kNewsMessage, 0, 0);
}

void TransAddThread::Slice() {
  // A box shown by OnNews runs a message loop in which this timer comes
  // again: the news waits for the box.
  if (slicing_) return;
  dovrel::TransAddNews news;
  bool more = false;
  {
    Held held(lock_);
    // A cancelled add shows no row it has not shown yet; what a
    // discarded one reported goes.
    if (cancelled_) pending_.LeaveOutUnshown(rowsShown_);
    if (discard_) {
      pending_.details.clear();
      pending_.playLists.clear();
      pending_.cuts.clear();
    }
    news = pending_.TakeFront(sliceSize_.Next());
    rowsShown_ += static_cast<int>(news.rows.size());
    more = pending_.Items() > 0 || pending_.finished;
    // All taken: the next news wakes the window again.
    if (!more) woken_ = false;
  }
  if (more) {
    SetTimer(window_, kSliceTimer, kSliceGapMs, nullptr);  // the next slice, after what waits
  } else {
    KillTimer(window_, kSliceTimer);
  }
  if (!busy_) return;  // news of an add that has already told its end
  if (news.Items() == 0 && news.playLists.empty() && news.cuts.empty() && !news.finished) return;
  const bool last = news.finished;
  if (last) busy_ = false;
  struct Slicing {
    bool& on;
    explicit Slicing(bool& flag) : on(flag) { on = true; }
    ~Slicing() { on = false; }
  } slicing(slicing_);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const size_t items = news.Items();
  onNews_(std::move(news));
  // The last news may wait for boxes: it says nothing of the rate.
  if (!last) sliceSize_.Took(items, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
}
