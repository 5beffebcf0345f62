// Levels and spectrum of what is played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mmtools/mmanalysis.h"

namespace {

std::vector<uint8_t> Stereo16(double leftAmp, double rightAmp, double hz, int frames, int rate = 44100) {
  std::vector<uint8_t> b;
  for (int n = 0; n < frames; ++n)
    for (double a : {leftAmp, rightAmp}) {
      int16_t v = int16_t(std::lround(a * 32767 * std::sin(2 * M_PI * hz * n / rate)));
      b.push_back(uint8_t(v));
      b.push_back(uint8_t(uint16_t(v) >> 8));
    }
  return b;
}

TEST(Levels, PeaksPerChannel) {
  TMMWaveFormat st16{1, 2, 44100, 176400, 4, 16, 0};
  std::vector<uint8_t> b = Stereo16(1.0, 0.1, 441, 400);
  EXPECT_NEAR(PeakDb(b.data(), int32_t(b.size()), st16, 0), 0, 0.1);
  EXPECT_NEAR(PeakDb(b.data(), int32_t(b.size()), st16, 1), -20, 0.1);
  std::vector<uint8_t> silence(400, 0);
  EXPECT_EQ(PeakDb(silence.data(), 400, st16, 0), -96);
  TMMWaveFormat m8{1, 1, 8000, 8000, 1, 8, 0};
  std::vector<uint8_t> eight = {128, 192, 128, 64};
  EXPECT_NEAR(PeakDb(eight.data(), 4, m8, 1), 20 * std::log10(0.5), 0.01);  // mono: both sides the same
  struct Case {
    double db;
    int percent;
  } cases[] = {{0, 100}, {3, 100}, {-30, 50}, {-60, 0}, {-96, 0}, {-6, 90}};
  for (const Case& c : cases) EXPECT_EQ(LevelPercent(c.db), c.percent) << c.db;
  TMMWaveFormat alaw{6, 1, 8000, 8000, 1, 8, 0};
  EXPECT_EQ(PeakDb(eight.data(), 4, alaw, 0), -96);  // not PCM: nothing shown
}

TEST(Levels, SpectrumFindsTheTone) {
  TMMWaveFormat st16{1, 2, 44100, 176400, 4, 16, 0};
  // Bin 8 of a 64-point transform at 44.1 kHz: 5512.5 Hz.
  std::vector<uint8_t> b = Stereo16(0.5, 0.5, 5512.5, 64);
  std::vector<int> s = Spectrum(b.data(), int32_t(b.size()), st16, 64);
  ASSERT_EQ(s.size(), 32u);
  int best = int(std::max_element(s.begin(), s.end()) - s.begin());
  EXPECT_EQ(best, 8);
  EXPECT_GT(s[8], 80);
  EXPECT_LT(s[20], 30);
  EXPECT_TRUE(Spectrum(b.data(), 10, st16, 63).empty());
  std::vector<int> quiet = Spectrum(b.data(), 0, st16, 64);
  for (int v : quiet) EXPECT_EQ(v, 0);
}

// The spectrum's bins are those of the chain's real rate: bin k of a
// 64-point transform is k/64 of the rate, for 8, 22.05, 44.1 and 48 kHz
// files alike, so the same tone lands in different bins at different rates.
TEST(Levels, SpectrumBinsAtTheRealRate) {
  for (int rate : {8000, 22050, 44100, 48000}) {
    TMMWaveFormat f{1, 2, uint32_t(rate), uint32_t(rate) * 4, 4, 16, 0};
    for (int bin : {3, 8, 21}) {
      std::vector<uint8_t> b = Stereo16(0.5, 0.5, double(bin) * rate / 64, 64, rate);
      std::vector<int> s = Spectrum(b.data(), int32_t(b.size()), f, 64);
      ASSERT_EQ(s.size(), 32u);
      EXPECT_EQ(int(std::max_element(s.begin(), s.end()) - s.begin()), bin) << rate << " Hz, bin " << bin;
    }
  }
  // 1 kHz: bin 8 at 8 kHz and bin 3 at 22.05 kHz, where a fixed 44.1 kHz
  // would put it in bin 1.
  for (int rate : {8000, 22050}) {
    TMMWaveFormat f{1, 2, uint32_t(rate), uint32_t(rate) * 4, 4, 16, 0};
    std::vector<uint8_t> b = Stereo16(0.5, 0.5, 1000, 64, rate);
    std::vector<int> s = Spectrum(b.data(), int32_t(b.size()), f, 64);
    EXPECT_EQ(int(std::max_element(s.begin(), s.end()) - s.begin()), rate == 8000 ? 8 : 3) << rate;
  }
}

}  // namespace
