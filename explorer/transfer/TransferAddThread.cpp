#include "transfer/TransferAddThread.h"

#include <process.h>

#include <utility>

#include "vcl/controls.h"

namespace {
constexpr UINT kNewsMessage = WM_APP + 0x144;
}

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
    dovrel::RunTransAdd(me->request_, me->files_, [me](dovrel::TransAddNews&& news) { me->Report(std::move(news)); },
                        me->cancel_);
  } catch (...) {
    // Out of memory: the add ends with what it reported.
    dovrel::TransAddNews last;
    last.finished = true;
    me->Report(std::move(last));
  }
  return 0;
}

void TransAddThread::Report(dovrel::TransAddNews&& news) {
  EnterCriticalSection(&lock_);
  pending_.Merge(std::move(news));
  const bool wake = !posted_;
  posted_ = true;
  LeaveCriticalSection(&lock_);
  if (wake) PostMessageW(window_, kNewsMessage, 0, 0);
}

void TransAddThread::Deliver() {
  EnterCriticalSection(&lock_);
  dovrel::TransAddNews news = std::move(pending_);
  pending_ = dovrel::TransAddNews();
  posted_ = false;
  LeaveCriticalSection(&lock_);
  if (!busy_) return;
  if (discard_) {
    if (!news.finished) return;
    const dovrel::TransAddNews unsaid = std::move(news);
    news = dovrel::TransAddNews();
    news.done = unsaid.done;
    news.total = unsaid.total;
    news.finished = true;
  }
  if (news.finished) busy_ = false;
  onNews_(std::move(news));
}
