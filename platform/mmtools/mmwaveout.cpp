// The wave output and the test sink.
#include "mmtools/mmwaveout.h"

#include <algorithm>

// The system's wave mapper (mmwinwave.cpp); none natively.
std::unique_ptr<TMMWaveDevice> CreateSystemWaveDevice();
#ifndef _WIN32
std::unique_ptr<TMMWaveDevice> CreateSystemWaveDevice() { return nullptr; }
#endif

// ---- TMMTestSink -------------------------------------------------------------------

bool TMMTestSink::Open(const TMMWaveFormat& format, TDoneHandler done) {
  if (open_) return false;
  Format = format;
  done_ = std::move(done);
  open_ = true;
  paused_ = false;
  played_ = 0;
  volume_ = 0xFFFFFFFF;
  ++Opens;
  return true;
}

bool TMMTestSink::Write(int index, const uint8_t* data, int32_t bytes) {
  if (!open_ || bytes <= 0) return false;
  queue_.push_back({index, std::vector<uint8_t>(data, data + bytes)});
  return true;
}

bool TMMTestSink::Pull() {
  if (!open_ || paused_ || queue_.empty()) return false;
  Item item = std::move(queue_.front());
  queue_.erase(queue_.begin());
  Recorded.insert(Recorded.end(), item.bytes.begin(), item.bytes.end());
  played_ += int64_t(item.bytes.size());
  if (done_) done_(item.index);
  return true;
}

int TMMTestSink::PullAll() {
  int n = 0;
  while (Pull()) ++n;
  return n;
}

void TMMTestSink::Reset() {
  std::vector<Item> returned;
  returned.swap(queue_);
  played_ = 0;
  for (const Item& item : returned)
    if (done_) done_(item.index);
}

void TMMTestSink::Close() {
  queue_.clear();
  done_ = nullptr;
  open_ = false;
}

// ---- TMMWaveOut ----------------------------------------------------------------------

TMMWaveOut::TMMWaveOut(TComponent* owner) : TMMDSPComponent(owner) {}

TMMWaveOut::~TMMWaveOut() {
  OnStart = OnPause = OnRestart = OnStop = nullptr;
  try {
    Close();
  } catch (...) {
  }
}

void TMMWaveOut::SetDevice(std::unique_ptr<TMMWaveDevice> device) {
  if (state_ != kClosed) Close();
  device_ = std::move(device);
}

void TMMWaveOut::Fail(const std::wstring& message) {
  if (failing_) return;
  failing_ = true;
  try {
    Close();
  } catch (...) {
  }
  failing_ = false;
  ShowMMError(message);
}

// Runs one operation of the output; an exception of the chain ends the
// playback and is shown once, and never leaves this component.
#define MM_GUARDED(body)                                  \
  try {                                                   \
    body;                                                 \
  } catch (const Exception& e) {                          \
    Fail(e.Message());                                    \
  } catch (const std::exception& e) {                     \
    Fail(Utf8ToWide(e.what()));                           \
  }

void TMMWaveOut::Open() {
  if (state_ != kClosed) return;
  MM_GUARDED({
    ++generation_;
    if (!device_) device_ = CreateSystemWaveDevice();
    Opened();
    const TMMWaveFormat* f = PWaveFormat();
    if (!f) throw EMMDSPError(L"No wave format to play");
    if (!device_ || !device_->Open(*f, [this](int index) { BufferDone(index); }))
      throw EMMDSPError(L"Unable to open the wave output device");
    if (volumeSet_) device_->SetVolume(volume_);
    buffers_.assign(size_t(std::max(NumBuffers, 1)), std::vector<uint8_t>(size_t(std::max(BufferSize, 16))));
    counts_.assign(buffers_.size(), 0);
    queued_ = 0;
    state_ = kOpen;
  })
}

void TMMWaveOut::Start() {
  if (IsPlaying()) return;
  Open();
  if (state_ != kOpen) return;
  MM_GUARDED({
    Started();
    state_ = kPlaying;
    endOfData_ = false;
    queued_ = 0;
    Dispatch([this] {
      if (OnStart) OnStart(this);
    });
    if (state_ != kPlaying) return;
    FillAll();
    if (state_ == kPlaying && queued_ == 0) Stop();
  })
}

bool TMMWaveOut::FillAndQueue(int index) {
  std::vector<uint8_t>& b = buffers_[size_t(index)];
  TMMBuffer buffer;
  buffer.Data = b.data();
  buffer.Capacity = int32_t(b.size());
  bool more = false;
  BufferLoad(buffer, more);
  if (!more) endOfData_ = true;
  int32_t count = std::max(0, std::min(buffer.Count, buffer.Capacity));
  const TMMWaveFormat* f = PWaveFormat();
  if (f && f->nBlockAlign > 1) count -= count % f->nBlockAlign;  // whole sample frames only
  counts_[size_t(index)] = count;
  if (count <= 0) return false;
  if (!device_->Write(index, b.data(), count)) throw EMMDSPError(L"Unable to write to the wave output device");
  ++queued_;
  return true;
}

void TMMWaveOut::FillAll() {
  for (int i = 0; i < int(buffers_.size()) && !endOfData_ && IsPlaying(); ++i) FillAndQueue(i);
}

void TMMWaveOut::BufferDone(int index) {
  if (queued_ > 0) --queued_;
  if (resetting_ || !IsPlaying() || index < 0 || index >= int(buffers_.size())) return;
  MM_GUARDED({
    TMMBuffer played;
    played.Data = buffers_[size_t(index)].data();
    played.Capacity = int32_t(buffers_[size_t(index)].size());
    played.Count = counts_[size_t(index)];
    BufferReady(played);
    if (!endOfData_ && IsPlaying()) FillAndQueue(index);
    if (endOfData_ && queued_ == 0 && IsPlaying()) Stop();
  })
}

void TMMWaveOut::Pause() {
  if (state_ != kPlaying) return;
  MM_GUARDED({
    device_->Pause();
    state_ = kPaused;
    Dispatch([this] {
      if (OnPause) OnPause(this);
    });
  })
}

void TMMWaveOut::Restart() {
  if (state_ != kPaused) return;
  MM_GUARDED({
    device_->Restart();
    state_ = kPlaying;
    Dispatch([this] {
      if (OnRestart) OnRestart(this);
    });
  })
}

void TMMWaveOut::Stop() {
  if (!IsPlaying()) return;
  MM_GUARDED({
    state_ = kOpen;
    resetting_ = true;
    device_->Reset();
    resetting_ = false;
    queued_ = 0;
    Stopped();
    // Synchronous, and the handler may Stop, Close or Start again.
    Dispatch([this] {
      if (OnStop) OnStop(this);
    });
  })
}

void TMMWaveOut::Reset() {
  if (!IsPlaying()) return;
  MM_GUARDED({
    resetting_ = true;
    device_->Reset();
    resetting_ = false;
    queued_ = 0;
    endOfData_ = false;
    if (state_ == kPaused) device_->Pause();
    Refilled();
    FillAll();
    if (IsPlaying() && queued_ == 0) Stop();
  })
}

void TMMWaveOut::Close() {
  if (state_ == kClosed) {
    if (IsOpen()) Closed();  // a chain opened by a failed Open
    return;
  }
  const int generation = generation_;
  Stop();
  if (generation != generation_ || state_ == kClosed) return;  // the stop handler closed or reopened
  state_ = kClosed;
  try {
    device_->Close();
    Closed();
  } catch (const Exception& e) {
    ShowMMError(e.Message());
  } catch (const std::exception& e) {
    ShowMMError(Utf8ToWide(e.what()));
  }
}

void TMMWaveOut::SetVolume(uint32_t volume) {
  volume_ = volume;
  volumeSet_ = true;
  if (state_ != kClosed) device_->SetVolume(volume);
}

bool TMMWaveOut::GetVolume(uint32_t& volume) {
  return state_ != kClosed && device_->GetVolume(volume);
}

int32_t TMMWaveOut::Position() {
  const TMMWaveFormat* f = PWaveFormat();
  if (state_ == kClosed || !f || !f->nAvgBytesPerSec) return 0;
  return int32_t(device_->PlayedBytes() * 1000 / f->nAvgBytesPerSec);
}
