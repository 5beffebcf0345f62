#include "wave_run.h"

#include "Cadrin6.h"

#include <string.h>

namespace waveio {

namespace {

const WAVEFORMATEX kVoiceFormat = {
    WAVE_FORMAT_PCM,  // wFormatTag
    1,                // nChannels
    8000,             // nSamplesPerSec
    16000,            // nAvgBytesPerSec
    2,                // nBlockAlign
    16,               // wBitsPerSample
    0,                // cbSize
};

#ifndef WAVEIO_PLAYBACK_ONLY
// What the encoder is given when a recorded buffer could not be encoded:
// its block then decodes as silence in the recording's mode.
const int16_t kSilence[WaveRun::kMaxSamples] = {};
#endif

// A header is the device's again once it is done and no longer queued.
bool Returned(const WAVEHDR* hdr) {
  return (hdr->dwFlags & WHDR_DONE) != 0 && (hdr->dwFlags & WHDR_INQUEUE) == 0;
}

}  // namespace

WaveDevices SystemWaveDevices() {
  WaveDevices d;
  d.OutGetNumDevs = waveOutGetNumDevs;
  d.OutOpen = waveOutOpen;
  d.OutPrepareHeader = waveOutPrepareHeader;
  d.OutUnprepareHeader = waveOutUnprepareHeader;
  d.OutWrite = waveOutWrite;
  d.OutReset = waveOutReset;
  d.OutClose = waveOutClose;
  d.InGetNumDevs = waveInGetNumDevs;
  d.InOpen = waveInOpen;
  d.InPrepareHeader = waveInPrepareHeader;
  d.InUnprepareHeader = waveInUnprepareHeader;
  d.InAddBuffer = waveInAddBuffer;
  d.InStart = waveInStart;
  d.InReset = waveInReset;
  d.InClose = waveInClose;
  return d;
}

uint32_t BufferSamples(uint8_t quality) {
  switch (quality) {
    case VOICE_MODE_HQ: return VOICE_HQ_SAMPLES;
    case VOICE_MODE_SHQ: return VOICE_SHQ_SAMPLES;
    default: return VOICE_SP_SAMPLES;
  }
}

// Index of hdr among this run's headers when it is one and the device has
// given it back; -1 otherwise (another run's message, a stranger's header).
int WaveRun::Own(const WAVEHDR* hdr, Direction dir) const {
  const bool active = dir == Direction::kOut ? out_ != nullptr : in_ != nullptr;
  if (!active) return -1;
  for (int i = 0; i < 2; ++i)
    if (hdr == &hdr_[i] && Returned(hdr)) return i;
  return -1;
}

bool WaveRun::Open(Direction dir, HWND wnd, uint8_t quality) {
  samples_ = BufferSamples(quality);
  bytes_ = samples_ * 2;
  const DWORD_PTR callback = reinterpret_cast<DWORD_PTR>(wnd);
  if (dir == Direction::kOut) {
    if (dev_.OutGetNumDevs() == 0) return false;
    if (dev_.OutOpen(nullptr, WAVE_MAPPER, &kVoiceFormat, 0, 0, WAVE_FORMAT_QUERY) != MMSYSERR_NOERROR)
      return false;
    HWAVEOUT h = nullptr;
    if (dev_.OutOpen(&h, WAVE_MAPPER, &kVoiceFormat, callback, 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR ||
        h == nullptr)
      return false;
    out_ = h;
  } else {
    if (dev_.InGetNumDevs() == 0) return false;
    if (dev_.InOpen(nullptr, WAVE_MAPPER, &kVoiceFormat, 0, 0, WAVE_FORMAT_QUERY) != MMSYSERR_NOERROR)
      return false;
    HWAVEIN h = nullptr;
    if (dev_.InOpen(&h, WAVE_MAPPER, &kVoiceFormat, callback, 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR ||
        h == nullptr)
      return false;
    in_ = h;
  }
  return true;
}

// Prepares both headers over silent buffers; on failure releases what it
// had and closes the device.
bool WaveRun::PrepareHeaders(Direction dir) {
  for (int i = 0; i < 2; ++i) {
    memset(buffer_[i], 0, sizeof buffer_[i]);
    memset(&hdr_[i], 0, sizeof hdr_[i]);
    hdr_[i].lpData = reinterpret_cast<LPSTR>(buffer_[i]);
    hdr_[i].dwBufferLength = bytes_;
    effect_applied_[i] = false;
    const MMRESULT r = dir == Direction::kOut ? dev_.OutPrepareHeader(out_, &hdr_[i], sizeof(WAVEHDR))
                                              : dev_.InPrepareHeader(in_, &hdr_[i], sizeof(WAVEHDR));
    if (r != MMSYSERR_NOERROR) {
      Release(dir, i);
      return false;
    }
  }
  return true;
}

// Resets and closes the device after unpreparing the first `prepared` headers.
void WaveRun::Release(Direction dir, int prepared) {
  if (dir == Direction::kOut) {
    dev_.OutReset(out_);
    for (int i = 0; i < prepared; ++i) dev_.OutUnprepareHeader(out_, &hdr_[i], sizeof(WAVEHDR));
    dev_.OutClose(out_);
    out_ = nullptr;
  } else {
    dev_.InReset(in_);
    for (int i = 0; i < prepared; ++i) dev_.InUnprepareHeader(in_, &hdr_[i], sizeof(WAVEHDR));
    dev_.InClose(in_);
    in_ = nullptr;
  }
  // A header that comes back later must not pass as done.
  for (WAVEHDR& h : hdr_) h.dwFlags = 0;
}

int32_t WaveRun::PreWaveOut(HWND wnd, uint8_t quality, uint8_t effect_index, uint8_t level) {
  if (out_ != nullptr || in_ != nullptr) return WAVEIO_NO_DEVICE;
  if (!Open(Direction::kOut, wnd, quality)) return WAVEIO_NO_DEVICE;
  if (!PrepareHeaders(Direction::kOut)) return WAVEIO_NO_BUFFERS;

  codec_.InitializeDecoder();
  coding_.OutLength = &out_length_;
  first_buffer_ = true;
  run_quality_ = quality;
  effect_.Prepare(static_cast<int8_t>(effect_index), static_cast<int8_t>(level));

  for (int i = 0; i < 2; ++i) {
    if (dev_.OutWrite(out_, &hdr_[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      Release(Direction::kOut, 2);
      return WAVEIO_NO_BUFFERS;
    }
  }
  return WAVEIO_STARTED;
}

int16_t* WaveRun::GetOutDataPtr(WAVEHDR* hdr, uint8_t quality, const void* block) {
  const int i = Own(hdr, Direction::kOut);
  if (i < 0) return nullptr;
  int16_t* samples = buffer_[i];
  // The buffers hold the largest block, so a block of a larger mode than the
  // run's is decoded whole and its surplus is simply not played.
  memset(samples, 0, sizeof buffer_[i]);
  if (block != nullptr) {
    coding_.InData = block;
    coding_.OutData = samples;
    coding_.InLength = VOICE_BLOCK_BYTES;
    if (first_buffer_) {
      // Consumes the decoder's first-block rule: the block is decoded again
      // below as a later block.
      codec_.Decode(&coding_);
      first_buffer_ = false;
    }
    if (quality <= VOICE_MODE_SHQ) {
      if (codec_.Decode(&coding_) == 0) memset(samples, 0, sizeof buffer_[i]);
    } else {
      memset(samples, 0, sizeof buffer_[i]);
    }
  }
  // The effect runs before the device owns the buffer; the caller's Effect
  // on it afterwards then has nothing left to do.
  effect_.Apply(samples, samples_);
  effect_applied_[i] = true;
  dev_.OutWrite(out_, hdr, sizeof(WAVEHDR));
  return samples;
}

void WaveRun::Effect(int16_t* samples) {
  if (samples == nullptr) return;
  for (int i = 0; i < 2; ++i) {
    if (samples == buffer_[i] && effect_applied_[i]) {
      effect_applied_[i] = false;
      return;
    }
  }
  effect_.Apply(samples, samples_);
}

MMRESULT WaveRun::WaveOutPCM(WAVEHDR* hdr) {
  if (Own(hdr, Direction::kOut) < 0) return MMSYSERR_INVALPARAM;
  return dev_.OutWrite(out_, hdr, sizeof(WAVEHDR));
}

void WaveRun::PostWaveOut() {
  if (out_ == nullptr) return;
  Release(Direction::kOut, 2);
  effect_applied_[0] = effect_applied_[1] = false;
}

#ifndef WAVEIO_PLAYBACK_ONLY

int32_t WaveRun::PreWaveIn(HWND wnd, uint8_t quality) {
  if (out_ != nullptr || in_ != nullptr) return WAVEIO_NO_DEVICE;
  if (!Open(Direction::kIn, wnd, quality)) return WAVEIO_NO_DEVICE;
  if (!PrepareHeaders(Direction::kIn)) return WAVEIO_NO_BUFFERS;

  codec_.SetEncoderQuality(static_cast<int32_t>(static_cast<int8_t>(quality)));
  codec_.InitializeEncoder();
  coding_.OutLength = &out_length_;
  run_quality_ = quality;

  for (int i = 0; i < 2; ++i) {
    if (dev_.InAddBuffer(in_, &hdr_[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      Release(Direction::kIn, 2);
      return WAVEIO_NO_BUFFERS;
    }
  }
  dev_.InStart(in_);
  return WAVEIO_STARTED;
}

uint8_t* WaveRun::GetInDataPtr(WAVEHDR* hdr, uint8_t quality) {
  const int i = Own(hdr, Direction::kIn);
  if (i < 0) return nullptr;
  memset(block_, 0, sizeof block_);
  if (quality <= VOICE_MODE_SHQ) coding_.InLength = BufferSamples(quality) * 2;
  coding_.InData = buffer_[i];
  coding_.OutData = block_;
  if (codec_.Encode(&coding_) != 1) {
    // A zero block is no block of HQ or SHQ at all, and would end the
    // decoding of everything after it: code silence in the run's mode
    // instead, and keep the zero block only if even that fails.
    memset(block_, 0, sizeof block_);
    coding_.InData = kSilence;
    if (codec_.Encode(&coding_) != 1) memset(block_, 0, sizeof block_);
  }
  dev_.InAddBuffer(in_, hdr, sizeof(WAVEHDR));
  return block_;
}

int16_t* WaveRun::GetInDataPtrOnly(WAVEHDR* hdr) {
  for (int i = 0; i < 2; ++i)
    if (hdr == &hdr_[i]) return buffer_[i];
  return nullptr;
}

void WaveRun::PostWaveIn() {
  if (in_ == nullptr) return;
  Release(Direction::kIn, 2);
}

#endif  // WAVEIO_PLAYBACK_ONLY

}  // namespace waveio
