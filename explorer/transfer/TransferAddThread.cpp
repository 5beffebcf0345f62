#include "transfer/TransferAddThread.h"

#include <process.h>

#include <utility>

#include "vcl/controls.h"

namespace {

constexpr UINT kNewsMessage = WM_APP + 0x144;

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
    if (m.Msg != kNewsMessage) return false;
    Deliver();
    return true;
  });
}

TransAddThread::~TransAddThread() {
  cancel_ = true;
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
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
  cancel_ = false;
  discard_ = false;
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

void TransAddThread::Discard() {
  if (!busy_) return;
  cancel_ = true;
  discard_ = true;
}

unsigned __stdcall TransAddThread::Main(void* self) {
  auto* me = static_cast<TransAddThread*>(self);
  try {
    dovrel::RunTransAdd(me->request_, me->files_, [me](dovrel::TransAddNews&& news) { me->Report(&news); },
                        me->cancel_);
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
    wake = !posted_;
    posted_ = true;
  }
  if (wake) PostMessageW(window_, kNewsMessage, 0, 0);
}

void TransAddThread::Deliver() {
  dovrel::TransAddNews news;
  {
    Held held(lock_);
    std::swap(news, pending_);
    posted_ = false;
  }
  if (!busy_) return;
  if (discard_) {
    // Of an add dropped, only its end is told, with nothing in it.
    if (!news.finished) return;
    dovrel::TransAddNews end;
    end.done = news.done;
    end.total = news.total;
    end.finished = true;
    news = std::move(end);
  }
  if (news.finished) busy_ = false;
  onNews_(std::move(news));
}
