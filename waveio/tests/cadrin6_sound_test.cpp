// Cadrin6.dll with real wave devices: the sound server's null sink plays in
// real time and its monitor is both captured (by cadrin6_sound_test.py, which
// also judges the playback: the codec front's own decoding plus the effect,
// byte for byte) and the default recording source (fed with speech by
// paplay). Recordings must decode to the speech that was fed in.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include <string>
#include <vector>

#include "Cadrin6.h"
#include "Vosker6.h"
#include "expected_playback.h"
#include "voice_effect.h"
#include "voice_fixtures.h"

namespace {

using Block = std::vector<uint8_t>;
using voicecodec::streams::SpeechFixture;

uint32_t BufferSamples(uint8_t mode) { return mode == 1 ? 4080 : mode == 2 ? 2240 : 5120; }

// ------------------------------------------------------------ the window

struct Playback {
  std::vector<Block> blocks;
  size_t next = 0;
  uint8_t quality = 0;
  int ends = 0;
  bool active = false;
  int refused_while_active = 0;
};

// Headers that the library accepted although the device still had them.
int g_accepted_busy = 0;

bool Busy(const WAVEHDR* hdr) {
  return (hdr->dwFlags & WHDR_INQUEUE) != 0 || (hdr->dwFlags & WHDR_DONE) == 0;
}

struct Recording {
  uint8_t quality = 0;
  size_t wanted = 0;
  std::vector<Block> blocks;
  bool active = false;
  int refused_while_active = 0;
};

Playback* g_play = nullptr;
Recording* g_rec = nullptr;
int g_stale_accepted = 0;  // messages of an ended run that were not refused

LRESULT CALLBACK WndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  WAVEHDR* hdr = reinterpret_cast<WAVEHDR*>(lp);
  if (msg == MM_WOM_DONE) {
    Playback* p = g_play;
    if (p == nullptr || !p->active) {
      // A careless caller: the library must refuse the header of a run
      // that has ended (and write nothing).
      static const Block silence(512, 0);
      if (GetOutDataPtr(hdr, 0, silence.data(), 0) != nullptr) ++g_stale_accepted;
      return 0;
    }
    if (p->next < p->blocks.size()) {
      const bool busy = Busy(hdr);
      int16_t* samples = GetOutDataPtr(hdr, p->quality, p->blocks[p->next].data(), 0);
      if (samples != nullptr && busy) ++g_accepted_busy;
      if (samples == nullptr) {
        ++p->refused_while_active;
        return 0;
      }
      ++p->next;
      Effect(samples);
    } else if (++p->ends == 2) {
      PostWaveOut(0);
      p->active = false;
    }
    return 0;
  }
  if (msg == MM_WIM_DATA) {
    Recording* r = g_rec;
    if (r == nullptr || !r->active) {
      if (GetInDataPtr(hdr, 0) != nullptr) ++g_stale_accepted;
      return 0;
    }
    const bool busy = Busy(hdr);
    const uint8_t* block = GetInDataPtr(hdr, r->quality);
    if (block != nullptr && busy) ++g_accepted_busy;
    if (block == nullptr) {
      ++r->refused_while_active;
      return 0;
    }
    r->blocks.emplace_back(block, block + 512);
    if (r->blocks.size() >= r->wanted) {
      PostWaveIn(0);
      r->active = false;
    }
    return 0;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

HWND MakeWindow() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Cadrin6SoundTest";
    RegisterClassW(&wc);
    registered = true;
  }
  return CreateWindowW(L"Cadrin6SoundTest", L"", 0, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr),
                       nullptr);
}

// Dispatches messages until done() or the time is up.
template <typename Done>
bool Pump(DWORD ms, Done done) {
  const DWORD end = GetTickCount() + ms;
  MSG msg;
  while (!done()) {
    if (int32_t(GetTickCount() - end) > 0) return false;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&msg);
    } else {
      Sleep(2);
    }
  }
  return true;
}

void PumpFor(DWORD ms) { Pump(ms, [] { return false; }); }

// ------------------------------------------------------------ the codec

std::vector<Block> Encode(const std::vector<int16_t>& pcm, uint8_t mode, size_t count) {
  SetAudioEncoderQuality_A(mode);
  InitializeAudioEncoder_A();
  const size_t n = BufferSamples(mode);
  std::vector<Block> blocks;
  int32_t out_length = 0;
  for (size_t i = 0; i < count && (i + 1) * n <= pcm.size(); ++i) {
    Block b(512, 0);
    AudioCodingBuffer c = {};
    c.InData = pcm.data() + i * n;
    c.OutData = b.data();
    c.OutLength = &out_length;
    EXPECT_EQ(AudioEncoding_A(&c), 1);
    blocks.push_back(b);
  }
  return blocks;
}

std::vector<int16_t> ExpectedPlayback(const std::vector<Block>& blocks, uint8_t mode, uint8_t effect,
                                      uint8_t level) {
  return waveio_test::ExpectedPlayback(blocks, BufferSamples(mode), effect, level);
}

// The largest normalised correlation of `part` with any stretch of `whole`
// of its length, and where it is.
double BestCorrelation(const std::vector<int16_t>& part, const std::vector<int16_t>& whole, size_t* at) {
  const size_t n = part.size();
  if (whole.size() < n || n == 0) return 0;
  double pp = 0;
  for (int16_t v : part) pp += double(v) * v;
  double ww = 0;
  for (size_t i = 0; i < n; ++i) ww += double(whole[i]) * whole[i];
  double best = 0;
  for (size_t lag = 0; lag + n <= whole.size(); ++lag) {
    if (lag > 0) ww += double(whole[lag + n - 1]) * whole[lag + n - 1] - double(whole[lag - 1]) * whole[lag - 1];
    if (ww <= pp * 1e-4) continue;  // near silence: nothing to compare
    double pw = 0;
    const int16_t* w = whole.data() + lag;
    for (size_t i = 0; i < n; ++i) pw += double(part[i]) * w[i];
    const double c = pw / sqrt(pp * ww);
    if (c > best) {
      best = c;
      if (at) *at = lag;
    }
  }
  return best;
}

std::string Env(const char* name) {
  const char* p = getenv(name);
  return p ? p : "";
}

long FileSize(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return -1;
  fseek(f, 0, SEEK_END);
  const long n = ftell(f);
  fclose(f);
  return n;
}

// The capture's samples from byte `offset` on (16-bit little-endian).
std::vector<int16_t> CaptureFrom(const std::string& path, long offset) {
  std::vector<int16_t> samples;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return samples;
  if (fseek(f, offset, SEEK_SET) == 0) {
    int16_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 2, 4096, f)) > 0) samples.insert(samples.end(), chunk, chunk + n);
  }
  fclose(f);
  return samples;
}

// Where a sound first rises above silence; its size when it never does.
size_t FirstSound(const std::vector<int16_t>& s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (abs(s[i]) > 256) return i;
  return s.size();
}

// The capture reaches its file in the sound server's and the recorder's own
// time, later still on a loaded machine. It holds all of the sound played
// since `offset` once as many samples follow its first audible one as follow
// the expected sound's: the sink's monitor gives silence when nothing plays.
bool CaptureHolds(const std::string& path, long offset, const std::vector<int16_t>& want) {
  if (FileSize(path) - offset < long(want.size() * 2)) return false;
  const std::vector<int16_t> got = CaptureFrom(path, offset);
  const size_t at = FirstSound(got);
  return at < got.size() && got.size() - at >= want.size() - FirstSound(want);
}

// ------------------------------------------------------------ playback


// Writes down one run for the judge (cadrin6_sound_test.py): the sound it
// should have made, and from which byte of the capture on it was played.
void NoteRun(const std::string& dir, uint8_t mode, uint8_t effect, long offset, const std::vector<int16_t>& want) {
  char name[64];
  snprintf(name, sizeof name, "run-%u-%u.raw", unsigned(mode), unsigned(effect));
  const std::string path = dir + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(fwrite(want.data(), 2, want.size(), f), want.size());
  fclose(f);
  FILE* runs = fopen((dir + "/runs.txt").c_str(), "a");
  ASSERT_NE(runs, nullptr);
  fprintf(runs, "%u %u %ld %s\n", unsigned(mode), unsigned(effect), offset, name);
  fclose(runs);
}

// Plays one voice block in every mode with the effects, while the capture
// runs; the judge then looks for each run's expected sound in the capture,
// byte for byte.
TEST(Playback, EveryModeAndEffectSoundsAsDecoded) {
  const std::string capture = Env("CADRIN6_CAPTURE");
  const std::string runs = Env("CADRIN6_RUNS");
  if (capture.empty() || runs.empty()) GTEST_SKIP() << "run through cadrin6_sound_test.py";
  const std::vector<int16_t> speech = SpeechFixture();
  ASSERT_GT(speech.size(), 16000u);
  // A voice file of one block, from a stretch of the speech with voice in it.
  const std::vector<int16_t> voiced(speech.begin() + 4000, speech.end());
  HWND wnd = MakeWindow();
  for (uint8_t mode = 0; mode <= 2; ++mode) {
    const std::vector<Block> blocks = Encode(voiced, mode, 1);
    // Every effect with the longest buffers; one of each family with the
    // other two modes (every run costs its time in sound).
    const std::vector<uint8_t> effects =
        mode == 0 ? std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}
                  : std::vector<uint8_t>{0, 3, 5, 8, 12, 15};
    for (uint8_t effect : effects) {
      const uint8_t level = 100;
      const std::vector<int16_t> want = ExpectedPlayback(blocks, mode, effect, level);
      Playback p;
      p.blocks = blocks;
      p.quality = mode;
      g_play = &p;
      const long offset = FileSize(capture);
      ASSERT_EQ(PreWaveOut(wnd, mode, effect, level), WAVEIO_STARTED);
      p.active = true;
      ASSERT_TRUE(Pump(10000, [&] { return !p.active; })) << "mode " << int(mode) << " effect " << int(effect);
      EXPECT_EQ(p.refused_while_active, 0);
      // The next run starts once this one's sound is in the capture; one
      // that never is there is left to the judge.
      Pump(10000, [&] { return CaptureHolds(capture, offset, want); });
      g_play = nullptr;
      NoteRun(runs, mode, effect, offset, want);
    }
  }
  EXPECT_EQ(g_accepted_busy, 0);
  EXPECT_EQ(g_stale_accepted, 0);
  DestroyWindow(wnd);
}

TEST(Playback, ASecondStartWhileOneRunsIsRefused) {
  HWND wnd = MakeWindow();
  ASSERT_EQ(PreWaveOut(wnd, 1, 0, 0), WAVEIO_STARTED);
  EXPECT_EQ(PreWaveOut(wnd, 1, 0, 0), WAVEIO_NO_DEVICE);
  EXPECT_EQ(PreWaveIn(wnd, 1), WAVEIO_NO_DEVICE);
  PostWaveOut(0);
  ASSERT_EQ(PreWaveIn(wnd, 2), WAVEIO_STARTED);
  EXPECT_EQ(PreWaveIn(wnd, 2), WAVEIO_NO_DEVICE);
  EXPECT_EQ(PreWaveOut(wnd, 2, 0, 0), WAVEIO_NO_DEVICE);
  PostWaveIn(0);
  PumpFor(100);  // the reset buffers' messages: refused
  EXPECT_EQ(g_stale_accepted, 0);
  Effect(nullptr);
  DestroyWindow(wnd);
}

TEST(Playback, QuickStopsAndRestartsUseNoStaleHeader) {
  const std::vector<int16_t> speech = SpeechFixture();
  ASSERT_GT(speech.size(), 16000u);
  HWND wnd = MakeWindow();
  const std::vector<Block> blocks = Encode(speech, 2, 4);
  srand(7);
  for (int cycle = 0; cycle < 200; ++cycle) {
    const bool out = cycle % 3 != 2;
    if (out) {
      Playback p;
      p.blocks = blocks;
      p.quality = 2;
      g_play = &p;
      ASSERT_EQ(PreWaveOut(wnd, 2, uint8_t(cycle % 17), 127), WAVEIO_STARTED) << cycle;
      p.active = true;
      PumpFor(DWORD(rand() % 40));
      if (p.active) PostWaveOut(0);
      p.active = false;
      PumpFor(DWORD(rand() % 5));
      g_play = nullptr;
    } else {
      Recording r;
      r.quality = uint8_t(cycle % 3);
      r.wanted = 1000;
      g_rec = &r;
      ASSERT_EQ(PreWaveIn(wnd, r.quality), WAVEIO_STARTED) << cycle;
      r.active = true;
      PumpFor(DWORD(rand() % 40));
      PostWaveIn(0);
      r.active = false;
      PumpFor(DWORD(rand() % 5));
      g_rec = nullptr;
    }
  }
  // Messages of a finished run that arrive while the next run is active name
  // headers the new run has queued: refused, never filled twice.
  PumpFor(200);
  EXPECT_EQ(g_stale_accepted, 0);
  EXPECT_EQ(g_accepted_busy, 0);
  DestroyWindow(wnd);
}

// ------------------------------------------------------------ recording

TEST(Recording, BlocksOfEveryModeDecodeToTheSpeechFedIn) {
  if (getenv("CADRIN6_SPEECH_FED") == nullptr) GTEST_SKIP() << "run through cadrin6_sound_test.py";
  const std::vector<int16_t> speech = SpeechFixture();
  ASSERT_GT(speech.size(), 16000u);
  HWND wnd = MakeWindow();
  for (uint8_t mode = 0; mode <= 2; ++mode) {
    Recording r;
    r.quality = mode;
    r.wanted = (3 * 8000 + BufferSamples(mode) - 1) / BufferSamples(mode);
    g_rec = &r;
    ASSERT_EQ(PreWaveIn(wnd, mode), WAVEIO_STARTED);
    r.active = true;
    ASSERT_TRUE(Pump(10000, [&] { return !r.active; })) << int(mode);
    PumpFor(50);
    g_rec = nullptr;
    EXPECT_EQ(r.refused_while_active, 0);

    // Decode the blocks as a voice file of that mode.
    InitializeAudioDecoder_A();
    std::vector<int16_t> decoded;
    int32_t out_length = 0;
    for (size_t i = 0; i < r.blocks.size(); ++i) {
      std::vector<int16_t> buf(5120, 0);
      AudioCodingBuffer c = {};
      c.InData = r.blocks[i].data();
      c.OutData = buf.data();
      c.OutLength = &out_length;
      ASSERT_EQ(AudioDecoding_A(&c), 1) << "mode " << int(mode) << " block " << i;
      const int32_t expected = mode == 0 ? (i == 0 ? 10080 : 10240) : mode == 1 ? 8160 : 4480;
      EXPECT_EQ(out_length, expected) << "mode " << int(mode) << " block " << i;
      decoded.insert(decoded.end(), buf.begin(), buf.begin() + out_length / 2);
    }
    // Each half second with voice in it is looked for in the speech. On a
    // loaded machine the feeder or the recorder can fall behind for a
    // moment; the gap spoils the half second it falls in, not the rest, so
    // most of them must be found.
    const size_t window = 4000;
    int voiced = 0, found = 0;
    std::string seen;
    for (size_t from = 0; from + window <= decoded.size(); from += window) {
      const std::vector<int16_t> part(decoded.begin() + from, decoded.begin() + from + window);
      double energy = 0;
      for (int16_t v : part) energy += double(v) * v;
      if (energy < window * 300.0 * 300) continue;  // a pause in the speech
      ++voiced;
      const double c = BestCorrelation(part, speech, nullptr);
      if (c > 0.6) ++found;
      char figure[16];
      snprintf(figure, sizeof figure, " %.2f", c);
      seen += figure;
    }
    ASSERT_GE(voiced, 2) << "mode " << int(mode) << ": the recording is silent";
    EXPECT_GT(2 * found, voiced) << "mode " << int(mode) << ": half seconds found in the speech:" << seen;
    printf("mode %d: half seconds found in the speech:%s\n", int(mode), seen.c_str());
  }
  EXPECT_EQ(g_stale_accepted, 0);
  DestroyWindow(wnd);
}

}  // namespace
