// The equalizer, the reverb with its preset file, and the connector.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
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

void Bands(TMMEqualizer& eq) {
  const double edges[][2] = {{0, 100},     {101, 200},   {201, 500},   {501, 1000},  {1001, 1600},
                             {1601, 2500}, {2501, 4000}, {4001, 6300}, {6301, 9000}, {9001, 16000}};
  for (int i = 0; i < 10; ++i) eq.SetFilter(i, edges[i][0], edges[i][1], 0);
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
