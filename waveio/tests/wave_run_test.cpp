// The run's life cycle and buffer contract over stand-in wave devices and a
// stand-in codec: refusals, releases, stale and foreign headers, the first
// block's double decoding, the effect applied once, and the recording's
// fallbacks when a buffer cannot be encoded.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <vector>

#include "Cadrin6.h"
#include "voice_effect.h"
#include "wave_run.h"

namespace waveio {
namespace {

// ----------------------------------------------------- stand-in devices

struct Devices {
  // SetUp resets every knob and counter here by assigning a fresh Devices.
  UINT count = 1;
  bool refuse_format = false;
  bool fail_open = false;
  // Compared with the prepare count before it is incremented, so 0 fails the first call, 1 the
  // second, and -1 never matches.
  int fail_prepare_at = -1;  // which prepare call fails (0-based), -1 none
  int fail_queue_at = -1;    // which queue call fails
  int opens = 0, closes = 0, prepares = 0, unprepares = 0, queued = 0, resets = 0, starts = 0;
  // Holds the callback and flags of the last real open, so a test can check that the window handle
  // and CALLBACK_WINDOW reached the device.
  DWORD_PTR callback = 0;
  DWORD open_flags = 0;
};
Devices g_dev;
// Open hands back these non-null handles; WaveRun treats a null handle from an open as failure.
const HWAVEOUT kOut = reinterpret_cast<HWAVEOUT>(0x1234);
const HWAVEIN kIn = reinterpret_cast<HWAVEIN>(0x5678);

UINT WINAPI NumDevs() { return g_dev.count; }
template <typename H>
MMRESULT Open(H* h, H handle, LPCWAVEFORMATEX fmt, DWORD_PTR cb, DWORD flags) {
  EXPECT_EQ(fmt->nSamplesPerSec, 8000u);
  EXPECT_EQ(fmt->wBitsPerSample, 16);
  EXPECT_EQ(fmt->nChannels, 1);
  // A query passes a null handle pointer, so it must return before *h is written.
  if (flags & WAVE_FORMAT_QUERY) return g_dev.refuse_format ? WAVERR_BADFORMAT : MMSYSERR_NOERROR;
  if (g_dev.fail_open) return MMSYSERR_ALLOCATED;
  ++g_dev.opens;
  g_dev.callback = cb;
  g_dev.open_flags = flags;
  *h = handle;
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI OutOpen(LPHWAVEOUT h, UINT, LPCWAVEFORMATEX f, DWORD_PTR cb, DWORD_PTR, DWORD fl) {
  return Open(h, kOut, f, cb, fl);
}
MMRESULT WINAPI InOpen(LPHWAVEIN h, UINT, LPCWAVEFORMATEX f, DWORD_PTR cb, DWORD_PTR, DWORD fl) {
  return Open(h, kIn, f, cb, fl);
}
template <typename H>
MMRESULT WINAPI Prepare(H, LPWAVEHDR hdr, UINT) {
  // The failing call still counts in prepares but leaves WHDR_PREPARED clear, which is why
  // ExpectReleased subtracts one.
  if (g_dev.prepares++ == g_dev.fail_prepare_at) return MMSYSERR_NOMEM;
  hdr->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}
template <typename H>
MMRESULT WINAPI Unprepare(H, LPWAVEHDR hdr, UINT) {
  ++g_dev.unprepares;
  hdr->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}
template <typename H>
MMRESULT WINAPI Queue(H, LPWAVEHDR hdr, UINT) {
  if (g_dev.queued++ == g_dev.fail_queue_at) return MMSYSERR_NOMEM;
  // A queued header is in queue and not done, so the run's ownership check refuses it until Finish
  // is called.
  hdr->dwFlags = (hdr->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
  return MMSYSERR_NOERROR;
}
template <typename H>
MMRESULT WINAPI Reset(H) {
  ++g_dev.resets;
  return MMSYSERR_NOERROR;
}
template <typename H>
MMRESULT WINAPI Close(H) {
  ++g_dev.closes;
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI Start(HWAVEIN) {
  ++g_dev.starts;
  return MMSYSERR_NOERROR;
}

// This is a positional aggregate: its order must match the field order of WaveDevices, output
// functions first, then input.
WaveDevices StandInDevices() {
  return WaveDevices{NumDevs,
                     OutOpen,
                     Prepare<HWAVEOUT>,
                     Unprepare<HWAVEOUT>,
                     Queue<HWAVEOUT>,
                     Reset<HWAVEOUT>,
                     Close<HWAVEOUT>,
                     NumDevs,
                     InOpen,
                     Prepare<HWAVEIN>,
                     Unprepare<HWAVEIN>,
                     Queue<HWAVEIN>,
                     Start,
                     Reset<HWAVEIN>,
                     Close<HWAVEIN>};
}

// The device is done with a buffer.
void Finish(const WAVEHDR* hdr) {
  // Does what the device does when it gives a buffer back; only a header in this state is accepted
  // by the run.
  const_cast<WAVEHDR*>(hdr)->dwFlags = (hdr->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
}

// ------------------------------------------------------- stand-in codec
//
// Blocks: byte 0 is the sample value / 100, byte 1 the mode; byte 0 = 0xFF
// is refused. Decoding writes the mode's sample count (5040 for the first SP
// block). Encoding writes 'E' then the first sample; it fails when told to
// and the input is not silence, or always.

struct Codec {
  int decodes = 0, encodes = 0, decoder_resets = 0, encoder_resets = 0;
  // Starts at -99 so a test can tell that SetQuality was called.
  int32_t quality = -99;
  bool first = true;
  bool fail_speech = false, fail_always = false;
};
Codec g_codec;

int32_t VOICE_CDECL InitDecoder() {
  ++g_codec.decoder_resets;
  g_codec.first = true;
  return 1;
}
int32_t VOICE_CDECL Decode(AudioCodingBuffer* b) {
  ++g_codec.decodes;
  const uint8_t* block = static_cast<const uint8_t*>(b->InData);
  if (block[0] == 0xFF) return 0;
  // Mode 1 gives 4080 samples and mode 2 gives 2240. Any other mode gives 5040 on the first
  // decoding after InitDecoder and 5120 afterwards. For example, Block(7, 0) decoded twice writes
  // 5040, then 5120 samples of 700.
  int n = block[1] == 1 ? 4080 : block[1] == 2 ? 2240 : g_codec.first ? 5040 : 5120;
  g_codec.first = false;
  int16_t* out = static_cast<int16_t*>(b->OutData);
  for (int i = 0; i < n; ++i) out[i] = int16_t(block[0] * 100);
  *b->OutLength = 2 * n;
  return 1;
}
int32_t VOICE_CDECL SetQuality(int32_t q) {
  g_codec.quality = q;
  return 1;
}
int32_t VOICE_CDECL InitEncoder() {
  ++g_codec.encoder_resets;
  return 1;
}
int32_t VOICE_CDECL Encode(AudioCodingBuffer* b) {
  ++g_codec.encodes;
  const int16_t* in = static_cast<const int16_t*>(b->InData);
  // Only samples 0 and 100 are checked, so a buffer of 1200s counts as speech and the all-zero
  // silence buffer as silent.
  const bool silent = in[0] == 0 && in[100] == 0;
  if (g_codec.fail_always || (g_codec.fail_speech && !silent)) return 0;
  uint8_t* out = static_cast<uint8_t*>(b->OutData);
  out[0] = 'E';
  // For a buffer of 1200s this byte is 12.
  out[1] = uint8_t(in[0] / 100);
  *b->OutLength = 512;
  return 1;
}

class Run : public ::testing::Test {
 protected:
  // The table-driven tests call SetUp again, so it must reset both globals and build a new
  // WaveRun.
  void SetUp() override {
    g_dev = Devices();
    g_codec = Codec();
    run_.reset(new WaveRun(StandInDevices(), CodecFront{InitDecoder, Decode, SetQuality, InitEncoder, Encode}));
  }
  // Everything the device was given has been taken back.
  void ExpectReleased() {
    EXPECT_EQ(g_dev.opens, g_dev.closes);
    // After a failed prepare, the counter holds one call that prepared nothing; e.g.
    // fail_prepare_at 1 gives prepares 2 and unprepares 1.
    EXPECT_EQ(g_dev.prepares - (g_dev.fail_prepare_at >= 0 ? 1 : 0), g_dev.unprepares);
  }
  WAVEHDR* Hdr(int i) { return const_cast<WAVEHDR*>(run_->Header(i)); }
  std::vector<uint8_t> Block(uint8_t value, uint8_t mode) {
    std::vector<uint8_t> b(512, 0);
    b[0] = value;
    b[1] = mode;
    return b;
  }
  std::unique_ptr<WaveRun> run_;
  const HWND wnd_ = reinterpret_cast<HWND>(0x4242);
};

// Each failure is tried for playback and for recording; it must stop the run before any handle or
// header exists.
TEST_F(Run, NoDeviceRefusedFormatOrFailedOpenAnswer5AndHoldNothing) {
  struct Case {
    const char* name;
    UINT count;
    bool refuse, fail_open;
  };
  const Case cases[] = {{"no device", 0, false, false},
                        {"format refused", 1, true, false},
                        {"open fails", 1, false, true}};
  for (const Case& c : cases) {
    for (bool out : {true, false}) {
      SetUp();
      g_dev.count = c.count;
      g_dev.refuse_format = c.refuse;
      g_dev.fail_open = c.fail_open;
      const int32_t r = out ? run_->PreWaveOut(wnd_, 0, 0, 0) : run_->PreWaveIn(wnd_, 0);
      EXPECT_EQ(r, WAVEIO_NO_DEVICE) << c.name;
      EXPECT_EQ(g_dev.opens, 0) << c.name;
      EXPECT_EQ(g_dev.prepares, 0) << c.name;
      EXPECT_FALSE(run_->Playing() || run_->Recording()) << c.name;
    }
  }
}

// Covers failures at the first or second prepare and at the first or second queuing. In each, the
// device must be closed and every prepared header unprepared.
TEST_F(Run, PreparationOrFirstQueuingFailureAnswers6AndReleasesEverything) {
  struct Case {
    const char* name;
    int prepare_at, queue_at;
  };
  const Case cases[] = {{"first header", 0, -1},
                        {"second header", 1, -1},
                        {"first queuing", -1, 0},
                        {"second queuing", -1, 1}};
  for (const Case& c : cases) {
    for (bool out : {true, false}) {
      SetUp();
      g_dev.fail_prepare_at = c.prepare_at;
      g_dev.fail_queue_at = c.queue_at;
      const int32_t r = out ? run_->PreWaveOut(wnd_, 1, 5, 64) : run_->PreWaveIn(wnd_, 1);
      EXPECT_EQ(r, WAVEIO_NO_BUFFERS) << c.name << (out ? " out" : " in");
      ExpectReleased();
      EXPECT_FALSE(run_->Playing() || run_->Recording()) << c.name;
      // The library is idle again: the next run starts.
      g_dev.fail_prepare_at = g_dev.fail_queue_at = -1;
      EXPECT_EQ(out ? run_->PreWaveOut(wnd_, 1, 5, 64) : run_->PreWaveIn(wnd_, 1), WAVEIO_STARTED) << c.name;
    }
  }
}

TEST_F(Run, AStartWhileARunIsActiveAnswers5AndKeepsTheRun) {
  ASSERT_EQ(run_->PreWaveOut(wnd_, 2, 0, 0), WAVEIO_STARTED);
  // Quality 2 is SHQ, which uses 2240 samples, so each header plays 4480 bytes.
  EXPECT_EQ(g_dev.callback, reinterpret_cast<DWORD_PTR>(wnd_));
  EXPECT_EQ(g_dev.open_flags, DWORD(CALLBACK_WINDOW));
  EXPECT_EQ(Hdr(0)->dwBufferLength, 4480u);
  // While a run is active, any second start must leave the device and the running headers
  // untouched.
  EXPECT_EQ(run_->PreWaveOut(wnd_, 0, 0, 0), WAVEIO_NO_DEVICE);
  EXPECT_EQ(run_->PreWaveIn(wnd_, 0), WAVEIO_NO_DEVICE);
  EXPECT_EQ(g_dev.opens, 1);
  EXPECT_EQ(Hdr(0)->dwBufferLength, 4480u);
  run_->PostWaveOut();
  ExpectReleased();

  ASSERT_EQ(run_->PreWaveIn(wnd_, 1), WAVEIO_STARTED);
  EXPECT_EQ(g_dev.starts, 1);
  EXPECT_EQ(run_->PreWaveIn(wnd_, 1), WAVEIO_NO_DEVICE);
  EXPECT_EQ(run_->PreWaveOut(wnd_, 1, 0, 0), WAVEIO_NO_DEVICE);
  run_->PostWaveIn();
  ExpectReleased();
}

TEST_F(Run, OnlyAFinishedHeaderOfTheCurrentPlaybackIsFilled) {
  const std::vector<uint8_t> block = Block(3, 1);
  ASSERT_EQ(run_->PreWaveOut(wnd_, 1, 0, 0), WAVEIO_STARTED);
  const int queued = g_dev.queued;
  WAVEHDR stranger = {};
  stranger.dwFlags = WHDR_DONE;
  // Still queued, a stranger, null: refused, nothing queued or decoded.
  EXPECT_EQ(run_->GetOutDataPtr(Hdr(0), 1, block.data()), nullptr);
  EXPECT_EQ(run_->GetOutDataPtr(&stranger, 1, block.data()), nullptr);
  EXPECT_EQ(run_->GetOutDataPtr(nullptr, 1, block.data()), nullptr);
  EXPECT_EQ(g_dev.queued, queued);
  EXPECT_EQ(g_codec.decodes, 0);

  Finish(Hdr(0));
  // Once finished, the header's own buffer is decoded into and queued again.
  int16_t* samples = run_->GetOutDataPtr(Hdr(0), 1, block.data());
  ASSERT_EQ(samples, reinterpret_cast<int16_t*>(Hdr(0)->lpData));
  EXPECT_EQ(g_dev.queued, queued + 1);
  // The same message twice: the header is queued again by now.
  EXPECT_EQ(run_->GetOutDataPtr(Hdr(0), 1, block.data()), nullptr);

  // After the run: the messages of the reset buffers are refused.
  run_->PostWaveOut();
  // Finish marks the headers done again, as a late device message would; Own still refuses them
  // because no playback is active.
  Finish(Hdr(0));
  Finish(Hdr(1));
  EXPECT_EQ(run_->GetOutDataPtr(Hdr(0), 1, block.data()), nullptr);
  EXPECT_EQ(run_->GetOutDataPtr(Hdr(1), 1, block.data()), nullptr);
  EXPECT_EQ(run_->WaveOutPCM(Hdr(1)), MMRESULT(MMSYSERR_INVALPARAM));
  EXPECT_EQ(run_->GetInDataPtr(Hdr(0), 1), nullptr);

  // A recording's header is not a playback's, and the other way round.
  ASSERT_EQ(run_->PreWaveIn(wnd_, 1), WAVEIO_STARTED);
  Finish(Hdr(0));
  EXPECT_EQ(run_->GetOutDataPtr(Hdr(0), 1, block.data()), nullptr);
  EXPECT_NE(run_->GetInDataPtr(Hdr(0), 1), nullptr);
  run_->PostWaveIn();
}

// The first buffer gets one extra decoding for the first-block rule, and each later buffer gets
// one decoding.
TEST_F(Run, TheFirstBlockIsDecodedTwiceAndRefusalsPlaySilence) {
  struct Case {
    const char* name;
    uint8_t quality, value, mode;
    int decodes_first;   // decodings for the first buffer
    int16_t sample;      // every sample of the buffer
    uint32_t filled;     // samples written by the decoder
  };
  const Case cases[] = {
      {"SP", 0, 7, 0, 2, 700, 5120},  // decoded as a later block
      {"HQ", 1, 7, 1, 2, 700, 4080},
      {"SHQ", 2, 7, 2, 2, 700, 2240},
      {"refused", 1, 0xFF, 1, 2, 0, 0},
      {"quality 3", 3, 7, 0, 1, 0, 0},  // only the first-block decoding
  };
  for (const Case& c : cases) {
    SetUp();
    ASSERT_EQ(run_->PreWaveOut(wnd_, c.quality, 0, 0), WAVEIO_STARTED);
    EXPECT_EQ(g_codec.decoder_resets, 1);
    const std::vector<uint8_t> block = Block(c.value, c.mode);
    for (int i = 0; i < 2; ++i) {
      Finish(Hdr(i));
      int16_t* s = run_->GetOutDataPtr(Hdr(i), c.quality, block.data());
      ASSERT_NE(s, nullptr) << c.name;
      EXPECT_EQ(g_codec.decodes, i == 0 ? c.decodes_first : c.decodes_first + (c.quality <= 2 ? 1 : 0)) << c.name;
      const uint32_t n = Hdr(i)->dwBufferLength / 2;
      for (uint32_t k = 0; k < n; ++k) {
        ASSERT_EQ(s[k], k < c.filled ? c.sample : 0) << c.name << " sample " << k;
      }
      EXPECT_TRUE(Hdr(i)->dwFlags & WHDR_INQUEUE) << c.name;
    }
    run_->PostWaveOut();
  }
}

// An SP block yields 5120 samples while an SHQ header plays 4480 bytes. Sample 2239, the last one
// played, holds 5 × 100 = 500.
TEST_F(Run, AnSPBlockInAnSHQPlaybackStaysInsideTheBuffer) {
  ASSERT_EQ(run_->PreWaveOut(wnd_, 2, 0, 0), WAVEIO_STARTED);
  Finish(Hdr(1));
  const std::vector<uint8_t> block = Block(5, 0);
  int16_t* s = run_->GetOutDataPtr(Hdr(1), 2, block.data());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Hdr(1)->dwBufferLength, 4480u);
  EXPECT_EQ(s[2239], 500);
}

TEST_F(Run, TheEffectIsAppliedOncePerBuffer) {
  // Echo at full level on a steady block: the buffer holds the mix once,
  // whether or not the caller's Effect follows.
  ASSERT_EQ(run_->PreWaveOut(wnd_, 2, 9, 127), WAVEIO_STARTED);
  // This effect has the same index and level as the run's, so both process the same samples and
  // their states stay equal.
  std::unique_ptr<VoiceEffect> model(new VoiceEffect());
  model->Prepare(9, 127);
  const std::vector<uint8_t> block = Block(20, 2);
  for (int round = 0; round < 6; ++round) {
    const int i = round % 2;
    Finish(Hdr(i));
    int16_t* s = run_->GetOutDataPtr(Hdr(i), 2, block.data());
    ASSERT_NE(s, nullptr);
    // GetOutDataPtr has already applied the effect, so this call only clears the applied mark.
    run_->Effect(s);
    std::vector<int16_t> want(2240, 2000);
    model->Apply(want.data(), want.size());
    ASSERT_EQ(std::vector<int16_t>(s, s + 2240), want) << "round " << round;
  }
  // Effect(nullptr) does nothing; a buffer of the caller's gets the effect.
  run_->Effect(nullptr);
  // A caller's vector is not one of the run's buffers, so Effect applies the effect to it, and the
  // model does the same to keep step.
  std::vector<int16_t> mine(2240, 1000), want(2240, 1000);
  run_->Effect(mine.data());
  model->Apply(want.data(), want.size());
  EXPECT_EQ(mine, want);
  run_->PostWaveOut();
}

TEST_F(Run, AFailedEncodingStoresSilenceOfTheRunsMode) {
  struct Case {
    const char* name;
    bool fail_speech, fail_always;
    uint8_t b0, b1;
    int encodes;
  };
  // 'E' and 12 come from encoding 1200s, and 'E' and 0 from encoding the silence buffer after the
  // first encoding failed.
  const Case cases[] = {{"encoded", false, false, 'E', 12, 1},
                        {"silence coded instead", true, false, 'E', 0, 2},
                        {"zero block", false, true, 0, 0, 2}};
  for (const Case& c : cases) {
    SetUp();
    g_codec.fail_speech = c.fail_speech;
    g_codec.fail_always = c.fail_always;
    ASSERT_EQ(run_->PreWaveIn(wnd_, 2), WAVEIO_STARTED);
    EXPECT_EQ(g_codec.quality, 2);
    EXPECT_EQ(g_codec.encoder_resets, 1);
    // The device fills buffer 1.
    int16_t* raw = run_->GetInDataPtrOnly(Hdr(1));
    ASSERT_EQ(raw, reinterpret_cast<int16_t*>(Hdr(1)->lpData));
    for (int k = 0; k < 2240; ++k) raw[k] = 1200;
    Finish(Hdr(1));
    const int queued = g_dev.queued;
    uint8_t* block = run_->GetInDataPtr(Hdr(1), 2);
    ASSERT_NE(block, nullptr) << c.name;
    EXPECT_EQ(block[0], c.b0) << c.name;
    EXPECT_EQ(block[1], c.b1) << c.name;
    for (int k = 2; k < 512; ++k) ASSERT_EQ(block[k], 0) << c.name;
    EXPECT_EQ(g_codec.encodes, c.encodes) << c.name;
    // The header goes back to the device once per call, whether or not the encoding succeeded.
    EXPECT_EQ(g_dev.queued, queued + 1) << c.name;
    EXPECT_EQ(run_->GetInDataPtr(Hdr(1), 2), nullptr) << c.name;  // handed back already
    run_->PostWaveIn();
    ExpectReleased();
  }
}

TEST_F(Run, ForeignPointersAreRefused) {
  WAVEHDR stranger = {};
  EXPECT_EQ(run_->GetInDataPtrOnly(&stranger), nullptr);
  EXPECT_EQ(run_->GetInDataPtrOnly(nullptr), nullptr);
  EXPECT_EQ(run_->GetInDataPtr(nullptr, 0), nullptr);
  EXPECT_EQ(run_->WaveOutPCM(nullptr), MMRESULT(MMSYSERR_INVALPARAM));
  // With no run active, both Post calls return before any device reset.
  run_->PostWaveOut();  // idle: nothing to stop
  run_->PostWaveIn();
  EXPECT_EQ(g_dev.resets, 0);
}

}  // namespace
}  // namespace waveio
