// The wave output at the end of the chain: it pulls buffers from its input
// and queues them on a wave device, refilling each buffer the device hands
// back. The device reports finished buffers on the window thread (window
// call-back), so the whole chain runs there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "mmtools/mmobject.h"

// Where played buffers go: the system's wave device, or a test sink.
class TMMWaveDevice {
 public:
  using TDoneHandler = std::function<void(int index)>;
  virtual ~TMMWaveDevice() = default;
  // `done` is called on the window thread once per buffer the device has
  // finished with (played, or returned by Reset).
  virtual bool Open(const TMMWaveFormat& format, TDoneHandler done) = 0;
  virtual bool Write(int index, const uint8_t* data, int32_t bytes) = 0;
  virtual void Pause() = 0;
  virtual void Restart() = 0;
  virtual void Reset() = 0;  // hands back every queued buffer; position 0
  virtual void Close() = 0;
  virtual int64_t PlayedBytes() = 0;
  virtual bool GetVolume(uint32_t& volume) = 0;
  virtual bool SetVolume(uint32_t volume) = 0;
};

// A device that plays nothing: buffers wait until the test pulls them, and
// every pulled byte is recorded.
class TMMTestSink : public TMMWaveDevice {
 public:
  bool Open(const TMMWaveFormat& format, TDoneHandler done) override;
  bool Write(int index, const uint8_t* data, int32_t bytes) override;
  void Pause() override { paused_ = true; }
  void Restart() override { paused_ = false; }
  void Reset() override;
  void Close() override;
  int64_t PlayedBytes() override { return played_; }
  // Full at each opening, as a wave handle's volume is.
  bool GetVolume(uint32_t& volume) override {
    volume = volume_;
    return open_;
  }
  bool SetVolume(uint32_t volume) override {
    volume_ = volume;
    return open_;
  }

  // Plays the oldest queued buffer; false when none is queued or paused.
  bool Pull();
  int PullAll();  // until nothing is queued; the count pulled
  int Queued() const { return int(queue_.size()); }
  bool IsOpen() const { return open_; }

  std::vector<uint8_t> Recorded;
  TMMWaveFormat Format{};
  int Opens = 0;

 private:
  struct Item {
    int index;
    std::vector<uint8_t> bytes;
  };
  std::vector<Item> queue_;
  TDoneHandler done_;
  int64_t played_ = 0;
  uint32_t volume_ = 0xFFFFFFFF;
  bool open_ = false, paused_ = false;
};

class TMMWaveOut : public TMMDSPComponent {
 public:
  explicit TMMWaveOut(TComponent* owner);
  ~TMMWaveOut() override;

  // The device to play on; the system's wave mapper unless a test sets one.
  void SetDevice(std::unique_ptr<TMMWaveDevice> device);
  TMMWaveDevice* Device() const { return device_.get(); }

  int NumBuffers = 16;
  int32_t BufferSize = 16384;

  // The device's volume: left channel in the low word, right in the high
  // word, 0 to 65535 each. Once set, it is given to the device at every
  // opening as well, since a device's volume may end with its handle; until
  // then the device keeps its own.
  void SetVolume(uint32_t volume);
  // The open device's volume; false when no device is open or it cannot
  // tell.
  bool GetVolume(uint32_t& volume);

  void Open();
  void Start();
  void Pause();
  void Restart();
  void Stop();
  void Reset();
  void Close();

  bool IsOpenDevice() const { return state_ != kClosed; }
  bool IsPlaying() const { return state_ == kPlaying || state_ == kPaused; }
  bool IsPaused() const { return state_ == kPaused; }
  // Milliseconds played since the start or the last reset.
  int32_t Position();

  TNotifyEvent OnStart, OnPause, OnRestart, OnStop;

 private:
  enum State { kClosed, kOpen, kPlaying, kPaused };
  void BufferDone(int index);
  bool FillAndQueue(int index);
  void FillAll();
  void Fail(const std::wstring& message);

  std::unique_ptr<TMMWaveDevice> device_;
  std::vector<std::vector<uint8_t>> buffers_;
  std::vector<int32_t> counts_;  // bytes queued in each buffer
  int generation_ = 0;           // counts opens: a stop handler may reopen
  State state_ = kClosed;
  int queued_ = 0;
  bool endOfData_ = false;
  bool resetting_ = false;
  bool stopping_ = false;
  bool failing_ = false;
  bool volumeSet_ = false;
  uint32_t volume_ = 0xFFFFFFFF;
};
