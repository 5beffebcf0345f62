// The equalizer, the reverb with its preset file, and the connector.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "mmtools/mmeffects.h"

namespace {

std::vector<int16_t> Sine(double hz, int32_t rate, int32_t frames, int channels, double amplitude = 4000) {
  std::vector<int16_t> s(size_t(frames) * channels);
  for (int32_t n = 0; n < frames; ++n)
    for (int c = 0; c < channels; ++c)
      s[size_t(n) * channels + c] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * n / rate)));
  return s;
}

// RMS of the second half (the filters have settled by then).
double Rms(const std::vector<int16_t>& s) {
  double sum = 0;
  size_t from = s.size() / 2;
  for (size_t i = from; i < s.size(); ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(s.size() - from));
}

const double kEdges[][2] = {{0, 100},     {101, 200},   {201, 500},   {501, 1000},  {1001, 1600},
                            {1601, 2500}, {2501, 4000}, {4001, 6300}, {6301, 9000}, {9001, 16000}};

void Bands(TMMEqualizer& eq) {
  for (int i = 0; i < 10; ++i) eq.SetFilter(i, kEdges[i][0], kEdges[i][1], 0);
}

TEST(Equalizer, BandGainsAtTheChainsRate) {
  struct Case {
    const char* what;
    int band;
    double gain, hz;
    int32_t rate;
    double ratio;  // expected output / input level
  } cases[] = {
      {"+6 dB in the middle of band 5", 4, 6, 1265, 44100, 2.0},
      {"-6 dB in the middle of band 3", 2, -6, 317, 44100, 0.5},
      {"+12 dB low shelf well below 100 Hz", 0, 12, 30, 44100, 3.98},
      {"band 5 at 22.05 kHz", 4, 6, 1265, 22050, 2.0},
      {"band 10 cut at Nyquist, at 22.05 kHz", 9, 6, 9450, 22050, 2.0},
      {"a band elsewhere leaves the tone alone", 8, 12, 1265, 44100, 1.0},
  };
  for (const Case& c : cases) {
    TMMEqualizer eq(nullptr);
    Bands(eq);
    eq.SetGain(c.band, c.gain);
    std::vector<int16_t> in = Sine(c.hz, c.rate, c.rate / 2, 2), out = in;
    eq.Process(out.data(), int32_t(out.size() / 2), 2, c.rate);
    EXPECT_NEAR(Rms(out) / Rms(in), c.ratio, c.ratio * 0.12) << c.what;
  }
}

TEST(Equalizer, BandsAboveNyquistStayStable) {
  TMMEqualizer eq(nullptr);
  Bands(eq);
  for (int i = 0; i < 10; ++i) eq.SetGain(i, i == 9 ? 12 : 0);
  std::vector<int16_t> in = Sine(1000, 11025, 11025, 1, 1000), out = in;
  eq.Process(out.data(), int32_t(out.size()), 1, 11025);
  double r = Rms(out) / Rms(in);
  EXPECT_TRUE(std::isfinite(r));
  EXPECT_NEAR(r, 1.0, 0.1);  // band 10 lies above 5.5 kHz: flat
  for (int16_t v : out) ASSERT_LT(std::abs(int(v)), 20000);
}

TEST(Equalizer, DisabledOrFlatLeavesTheBytes) {
  TMMEqualizer eq(nullptr);
  Bands(eq);
  std::vector<int16_t> in = Sine(440, 44100, 4410, 2), out = in;
  eq.Process(out.data(), 4410, 2, 44100);
  EXPECT_EQ(out, in);  // all gains 0 dB
  eq.SetGain(3, 6);
  TMMWaveFormat f{1, 2, 44100, 176400, 4, 16, 0};
  eq.SetPWaveFormat(&f);
  TMMBuffer b;
  out = in;
  b.Data = reinterpret_cast<uint8_t*>(out.data());
  b.Capacity = b.Count = int32_t(out.size() * 2);
  bool more = true;
  eq.BufferLoad(b, more);  // no input: nothing comes, and it was disabled
  EXPECT_EQ(b.Count, 0);
}

// The designed response: one band alone lifts the middle of its band by its
// gain at every rate that carries the band; bands beyond what the rate
// carries stay flat; and a whole preset's sine measured through the filters
// matches what the design says, at the chain's own rate.
TEST(Equalizer, ResponseFollowsTheDesignAtEveryRate) {
  const int rock[10] = {12, 10, 5, 0, 0, 0, 2, 3, 5, 8};
  const double probes[] = {40, 150, 350, 700, 1265, 2000, 3200, 5000, 7500, 12000, 18000};
  for (int32_t rate : {8000, 22050, 44100, 48000}) {
    const double top = 0.45 * rate;
    for (int band = 0; band < 10; ++band) {
      const double lo = band == 0 ? 0 : kEdges[band][0], hi = kEdges[band][1];
      if (lo >= top) {
        TMMEqualizer eq(nullptr);
        Bands(eq);
        eq.SetGain(band, 9);
        for (double hz : probes)
          if (hz < rate / 2.0) EXPECT_NEAR(eq.Response(hz, rate), 0, 1e-9) << rate << " band " << band;
        continue;
      }
      if (hi > top) continue;  // cut at Nyquist: its middle moves
      TMMEqualizer eq(nullptr);
      Bands(eq);
      eq.SetGain(band, 9);
      const double hz = band == 0 ? 30 : std::sqrt(lo * hi);
      EXPECT_NEAR(eq.Response(hz, rate), 9, band == 0 ? 0.6 : 0.01) << rate << " band " << band;
      std::vector<int16_t> in = Sine(hz, rate, rate, 1, 2000), out = in;
      eq.Process(out.data(), int32_t(out.size()), 1, rate);
      EXPECT_NEAR(20 * std::log10(Rms(out) / Rms(in)), 9, 0.7) << rate << " band " << band;
    }
    TMMEqualizer eq(nullptr);
    Bands(eq);
    for (int band = 0; band < 10; ++band) eq.SetGain(band, rock[band]);
    for (double hz : probes) {
      if (hz >= 0.45 * rate) continue;
      const double designed = eq.Response(hz, rate);
      std::vector<int16_t> in = Sine(hz, rate, rate / 2, 2, 1000), out = in;
      TMMEqualizer fresh(nullptr);
      Bands(fresh);
      for (int band = 0; band < 10; ++band) fresh.SetGain(band, rock[band]);
      fresh.Process(out.data(), int32_t(out.size() / 2), 2, rate);
      EXPECT_NEAR(20 * std::log10(Rms(out) / Rms(in)), designed, 0.5) << rate << " Hz " << hz;
    }
  }
}

// A source of a sine at its own rate, 16-bit stereo.
class Tone : public TMMDSPComponent {
 public:
  Tone(double hz, int32_t rate) : TMMDSPComponent(nullptr), hz_(hz), rate_(rate) {
    TMMWaveFormat f{1, 2, uint32_t(rate), uint32_t(rate) * 4, 4, 16, 0};
    SetPWaveFormat(&f);
  }
  void BufferLoad(TMMBuffer& b, bool& more) override {
    std::vector<int16_t> s = Sine(hz_, rate_, b.Capacity / 4, 2, 2000);
    std::memcpy(b.Data, s.data(), s.size() * 2);
    b.Count = int32_t(s.size() * 2);
    more = true;
  }

 private:
  double hz_;
  int32_t rate_;
};

// In the chain the equalizer takes the rate of what comes in: an 8 kHz file
// gets the design for 8 kHz, whatever it was set to before.
TEST(Equalizer, TakesTheRateOfTheChain) {
  for (int32_t rate : {8000, 22050, 48000}) {
    Tone tone(1265, rate);
    TMMEqualizer eq(nullptr);
    Bands(eq);
    eq.SampleRate = 44100;
    eq.SetGain(4, 6);
    eq.Enabled = true;
    eq.SetInput(&tone);
    EXPECT_EQ(eq.SampleRate, rate);
    std::vector<int16_t> out(size_t(rate) * 2);
    TMMBuffer b;
    b.Data = reinterpret_cast<uint8_t*>(out.data());
    b.Capacity = int32_t(out.size() * 2);
    bool more = true;
    eq.BufferLoad(b, more);
    ASSERT_EQ(b.Count, b.Capacity);
    EXPECT_NEAR(20 * std::log10(Rms(out) / (2000 / std::sqrt(2.0))), 6, 0.5) << rate;
    eq.SetInput(nullptr);
  }
}

std::wstring PresetFile() {
  std::string path = "/tmp/mmtools-reverb-" + std::to_string(getpid()) + ".ini";
  std::ofstream f(path, std::ios::binary);
  f << "[General]\r\nVersion=1\r\n"
       "[Reverb.Hall]\r\nMaxDelay=500\r\nInputGain=80\r\nOutputGain=100\r\nDelay0=10\r\nGain0=50\r\n"
       "[Reverb.Room]\r\nMaxDelay=200\r\nDelay0=5\r\nGain0=25\r\nDelay1=20\r\nGain1=-40\r\nFilter=0\r\n"
       "[Reverb.Broken]\r\nMaxDelay=0\r\nDelay0=99\r\n";
  return Utf8ToWide(path);
}

TEST(Reverb, PresetsFromTheFile) {
  std::wstring file = PresetFile();
  EXPECT_EQ(TMMReverb::PresetNames(file), (std::vector<std::wstring>{L"Hall", L"Room", L"Broken"}));
  EXPECT_TRUE(TMMReverb::PresetNames(L"/no/such/Reverb.ini").empty());

  TMMReverb r(nullptr);
  ASSERT_TRUE(r.LoadFromIniFile(file, L"Room"));
  EXPECT_EQ(r.Description, L"Room");
  EXPECT_EQ(r.MaxDelay, 200);
  EXPECT_EQ(r.OutputGain, 50);  // absent: 50
  EXPECT_EQ(r.FeedBack, 0);
  EXPECT_FALSE(r.Filter);
  EXPECT_EQ(r.Echoes[1].Delay, 20);
  EXPECT_EQ(r.Echoes[1].Gain, -40);
  EXPECT_EQ(r.Echoes[7].Delay, 0);
  // No positive MaxDelay: the parameters stay.
  EXPECT_FALSE(r.LoadFromIniFile(file, L"Broken"));
  EXPECT_EQ(r.Description, L"Room");
  EXPECT_EQ(r.Echoes[0].Delay, 5);
  EXPECT_FALSE(r.LoadFromIniFile(file, L"Nothing"));
  ASSERT_TRUE(r.LoadFromIniFile(file, L"Reverb.Hall"));
  EXPECT_EQ(r.Description, L"Hall");
  EXPECT_TRUE(r.Filter);
}

// A presets file as people edit it: values that are not numbers, out of
// any sensible range, keys in other letter case, LF-only lines, comments.
TEST(Reverb, DamagedPresetValues) {
  std::string path = "/tmp/mmtools-reverb-damaged-" + std::to_string(getpid()) + ".ini";
  {
    std::ofstream f(path, std::ios::binary);
    f << "; presets\n[Reverb.Words]\nMaxDelay=long\nDelay0=5\n"
         "[Reverb.Huge]\nmaxdelay=99999999999\nINPUTGAIN=2147483647\nOutputGain=-7x\nFeedBack=500\n"
         "Filter=maybe\nDelay0=-30\nGain0=1000\nDelay1=99999999\nGain1=1000\nDelay2=20\nGain2=-1000\n"
         "[Reverb.Empty\n[Other.Spaced Out ]\n MaxDelay = 300 \nDelay3 = 40\nGain3 = 30\n[X.Y.Z]\n[.]\n[General]\n";
  }
  const std::wstring file = Utf8ToWide(path);
  EXPECT_EQ(TMMReverb::PresetNames(file), (std::vector<std::wstring>{L"Words", L"Huge", L"Spaced Out", L"Y.Z", L""}));
  TMMReverb r(nullptr);
  EXPECT_FALSE(r.LoadFromIniFile(file, L"Words"));  // MaxDelay not a number: not loaded
  EXPECT_EQ(r.Echoes[0].Delay, 0);
  ASSERT_TRUE(r.LoadFromIniFile(file, L"Huge"));
  EXPECT_EQ(r.MaxDelay, 10000);
  EXPECT_EQ(r.InputGain, 2147483647);
  EXPECT_EQ(r.OutputGain, 50);  // not a number: as if absent
  EXPECT_TRUE(r.Filter);
  EXPECT_EQ(r.Echoes[0].Delay, 0);
  // The reverb loaded from it stays finite, stays within 16 bits and dies
  // away after the input stops.
  r.Enabled = true;
  std::vector<int16_t> s(size_t(8000) * 20, 0);
  for (size_t i = 0; i < 8000; ++i) s[i] = int16_t((i * 7919) % 2001) - 1000;
  r.Process(s.data(), int32_t(s.size()), 1, 8000);
  std::vector<int16_t> tail(s.end() - 8000, s.end());
  EXPECT_LT(Rms(tail), 1.0);
  // A section that is not "Reverb." is listed but not found under its name.
  EXPECT_FALSE(r.LoadFromIniFile(file, L"Spaced Out"));
  EXPECT_TRUE(r.LoadFromIniFile(file, L"Reverb.Huge"));
  std::remove(path.c_str());
  EXPECT_TRUE(TMMReverb::PresetNames(file).empty());
  EXPECT_FALSE(r.LoadFromIniFile(file, L"Huge"));
}

TEST(Reverb, AnImpulseComesBackAsItsEchoes) {
  TMMReverb r(nullptr);
  r.MaxDelay = 100;
  r.InputGain = 100;
  r.OutputGain = 100;
  r.Filter = false;
  r.Echoes[0] = {10, 50};  // 10 ms at 8000 Hz: 80 frames later, half as loud
  std::vector<int16_t> s(400, 0);
  s[0] = 10000;
  r.Process(s.data(), 400, 1, 8000);
  EXPECT_EQ(s[0], 10000);
  EXPECT_EQ(s[80], 5000);
  for (size_t i = 1; i < s.size(); ++i)
    if (i != 80) EXPECT_EQ(s[i], 0) << i;
}

TEST(Connector, HandsPlayedBuffersOn) {
  TMMConnector c(nullptr);
  TMMWaveFormat f{1, 2, 44100, 176400, 4, 16, 0};
  c.SetPWaveFormat(&f);
  int32_t seen = 0;
  c.Attach([&](const TMMBuffer& b, const TMMWaveFormat* format) {
    seen += b.Count;
    EXPECT_EQ(format->nSamplesPerSec, 44100u);
  });
  uint8_t data[64] = {};
  TMMBuffer b;
  b.Data = data;
  b.Capacity = 64;
  b.Count = 48;
  c.BufferReady(b);
  EXPECT_EQ(seen, 48);
}

}  // namespace
