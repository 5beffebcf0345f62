// The system's wave mapper as a wave device, with window call-back: the
// device posts MM_WOM_DONE to a hidden window of the thread that opened it,
// so finished buffers are handled on the window thread.
#include <windows.h>
#include <mmsystem.h>

#include <memory>
#include <vector>

#include "mmtools/mmwaveout.h"
#include "vcl/controls.h"

namespace {

class TSystemWaveDevice : public TMMWaveDevice {
 public:
  ~TSystemWaveDevice() override { Close(); }

  bool Open(const TMMWaveFormat& format, TDoneHandler done) override {
    if (wave_) return false;
    done_ = std::move(done);
    window_ = AllocateHWnd([this](TMessage& m) {
      if (m.Msg != MM_WOM_DONE) return false;
      Done(reinterpret_cast<WAVEHDR*>(m.LParam));
      return true;
    });
    WAVEFORMATEX wf{};
    wf.wFormatTag = format.wFormatTag;
    wf.nChannels = format.nChannels;
    wf.nSamplesPerSec = format.nSamplesPerSec;
    wf.nAvgBytesPerSec = format.nAvgBytesPerSec;
    wf.nBlockAlign = format.nBlockAlign;
    wf.wBitsPerSample = format.wBitsPerSample;
    wf.cbSize = 0;
    if (waveOutOpen(&wave_, WAVE_MAPPER, &wf, DWORD_PTR(window_), 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
      wave_ = nullptr;
      DeallocateHWnd(window_);
      window_ = nullptr;
      return false;
    }
    headers_ = std::vector<Slot>(kMaxBuffers);
    expected_.assign(kMaxBuffers, 0);
    return true;
  }

  bool Write(int index, const uint8_t* data, int32_t bytes) override {
    if (!wave_ || index < 0 || size_t(index) >= headers_.size()) return false;
    Slot& slot = headers_[size_t(index)];
    Unprepare(slot);
    slot.hdr = WAVEHDR{};
    slot.hdr.lpData = reinterpret_cast<LPSTR>(const_cast<uint8_t*>(data));
    slot.hdr.dwBufferLength = DWORD(bytes);
    slot.hdr.dwUser = DWORD_PTR(++sequence_);
    if (waveOutPrepareHeader(wave_, &slot.hdr, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) return false;
    slot.prepared = true;
    expected_[size_t(index)] = sequence_;
    if (waveOutWrite(wave_, &slot.hdr, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      expected_[size_t(index)] = 0;
      return false;
    }
    return true;
  }

  void Pause() override {
    if (wave_) waveOutPause(wave_);
  }
  void Restart() override {
    if (wave_) waveOutRestart(wave_);
  }

  void Reset() override {
    if (!wave_) return;
    waveOutReset(wave_);
    // The posted done messages of these buffers arrive later and are
    // ignored; the owner hears of every returned buffer now.
    std::vector<int> returned;
    for (size_t i = 0; i < expected_.size(); ++i)
      if (expected_[i]) {
        expected_[i] = 0;
        returned.push_back(int(i));
      }
    for (int i : returned)
      if (done_) done_(i);
  }

  void Close() override {
    if (wave_) {
      for (size_t i = 0; i < expected_.size(); ++i) expected_[i] = 0;
      waveOutReset(wave_);
      for (Slot& slot : headers_) Unprepare(slot);
      waveOutClose(wave_);
      wave_ = nullptr;
    }
    if (window_) {
      DeallocateHWnd(window_);
      window_ = nullptr;
    }
    headers_.clear();
    expected_.clear();
    done_ = nullptr;
  }

  int64_t PlayedBytes() override {
    if (!wave_) return 0;
    MMTIME t{};
    t.wType = TIME_BYTES;
    if (waveOutGetPosition(wave_, &t, sizeof t) != MMSYSERR_NOERROR || t.wType != TIME_BYTES) return 0;
    return t.u.cb;
  }

  bool GetVolume(uint32_t& volume) override {
    DWORD v = 0;
    if (!wave_ || waveOutGetVolume(wave_, &v) != MMSYSERR_NOERROR) return false;
    volume = v;
    return true;
  }
  bool SetVolume(uint32_t volume) override { return wave_ && waveOutSetVolume(wave_, volume) == MMSYSERR_NOERROR; }

 private:
  struct Slot {
    WAVEHDR hdr{};
    bool prepared = false;
  };

  void Unprepare(Slot& slot) {
    if (slot.prepared && wave_) waveOutUnprepareHeader(wave_, &slot.hdr, sizeof(WAVEHDR));
    slot.prepared = false;
  }

  void Done(WAVEHDR* hdr) {
    for (size_t i = 0; i < headers_.size(); ++i) {
      if (&headers_[i].hdr != hdr) continue;
      if (expected_[i] == 0 || hdr->dwUser != DWORD_PTR(expected_[i])) return;  // stale: returned by a reset
      // The message of a buffer returned by a reset may arrive after the
      // buffer was filled and queued again: the header is then the new one,
      // still queued, and its data not yet played.
      if (!(hdr->dwFlags & WHDR_DONE)) return;
      expected_[i] = 0;
      if (done_) done_(int(i));
      return;
    }
  }

  HWAVEOUT wave_ = nullptr;
  HWND window_ = nullptr;
  TDoneHandler done_;
  static constexpr size_t kMaxBuffers = 64;
  std::vector<Slot> headers_;  // sized once at Open: the device holds pointers into it
  std::vector<unsigned> expected_;
  unsigned sequence_ = 0;
};

}  // namespace

std::unique_ptr<TMMWaveDevice> CreateSystemWaveDevice() { return std::make_unique<TSystemWaveDevice>(); }
