// The rate change of WAV to voice: held against its plain definition (the
// direct convolution of the source with the windowed sinc) at rates from
// 1 Hz to 192 kHz, the length and the end of what it makes, and tones of the
// voice band as a listener would measure them at 8000 Hz: their level, and
// nothing else beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "convert/VoiceResampler.h"

namespace dovrel {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The index of the last output sample: the first whose next source sample
// lies past the end.
int64_t LastOutput(int64_t samples, uint32_t rate) {
  int64_t j = 0;
  while (int64_t(uint64_t(j) * rate / 8000) + 1 < samples) ++j;
  return j;
}

// Noise of a fixed seed, loud but not clipping.
std::vector<int16_t> Noise(size_t n) {
  std::vector<int16_t> v(n);
  uint32_t x = 12345;
  for (int16_t& s : v) {
    x = x * 1664525u + 1013904223u;
    s = int16_t(int32_t(x >> 16) % 20000);
  }
  return v;
}

// Output sample j by the definition: the source around instant j * rate /
// 8000 weighed by the filter, the weights scaled to add up to 1.
double Direct(const std::vector<int16_t>& source, const VoiceFilter& filter, int64_t j, uint32_t rate) {
  const int64_t i = int64_t(uint64_t(j) * rate / 8000);
  const double t = double(i) + double(uint64_t(j) * rate % 8000) / 8000.0;
  long double sum = 0, weights = 0;
  for (int64_t k = i - filter.half + 1; k <= i + filter.half; ++k) {
    const double w = filter.At(t - double(k));
    weights += w;
    if (k >= 0 && k < int64_t(source.size())) sum += w * source[size_t(k)];
  }
  return double(sum / weights);
}

TEST(Resampler, IsTheDirectConvolutionAtEveryKindOfRate) {
  // Exact tables of one phase and of thousands, grids of phases (rates
  // prime to 8000), going up, down and neither.
  for (uint32_t rate : {1u, 999u, 1000u, 4000u, 6000u, 7999u, 8000u, 8001u, 11025u, 12001u, 22050u, 32000u,
                        44100u, 44101u, 48000u, 96000u, 191999u, 192000u}) {
    SCOPED_TRACE(rate);
    const std::vector<int16_t> source = Noise(std::max<size_t>(3, std::min<size_t>(rate / 4, 12000)));
    const VoiceFilter filter = VoiceFilterFor(rate);
    Resampler r(source.data(), int32_t(source.size()), rate);
    const int64_t last = LastOutput(int64_t(source.size()), rate);
    int64_t j = 0, worst = 0;
    while (!r.done()) {
      std::vector<int16_t> block(2240);
      r.Block(block.data(), 4480);
      for (int16_t got : block) {
        const double want = j <= last ? std::max(-32768.0, std::min(32767.0, Direct(source, filter, j, rate))) : 0.0;
        worst = std::max(worst, int64_t(std::llabs(int64_t(got) - std::llround(want))));
        ++j;
      }
    }
    EXPECT_LE(worst, 1) << "largest difference from the direct convolution, in 16-bit steps";
    EXPECT_EQ((j - 1) / 2240, last / 2240) << "the block of the last sample is the last block";
    EXPECT_EQ(r.consumedBytes(), int64_t(source.size()) * 2);
  }
}

TEST(Resampler, SteadyLevelProgressAndTheEnd) {
  // 44100 Hz: the first SP block ends at source position 28218.4875, and a
  // steady level passes as it is.
  std::vector<int16_t> steady(100000, 1234);
  Resampler r(steady.data(), int32_t(steady.size()), 44100);
  std::vector<int16_t> out(5120);
  r.Block(out.data(), 10240);
  EXPECT_TRUE(std::all_of(out.begin() + 100, out.end(), [](int16_t s) { return s == 1234; }));
  EXPECT_EQ(r.consumedBytes(), 56438);
  EXPECT_EQ(r.outSamples(), 5120);
  EXPECT_FALSE(r.done());

  // At 8000 Hz the samples pass unchanged; at every rate the block of the
  // last sample ends in silence, the count of output samples stays as it
  // was, and a call after the end gives silence.
  for (uint32_t rate : {1u, 4000u, 6000u, 8000u, 11025u, 44100u, 192000u}) {
    SCOPED_TRACE(rate);
    const size_t n = std::max<size_t>(10, std::min<size_t>(rate, 3000));  // at 1 Hz, 10 s of sound
    const std::vector<int16_t> source = rate == 8000 ? Noise(n) : std::vector<int16_t>(n, 10000);
    Resampler end(source.data(), int32_t(source.size()), rate);
    std::vector<int16_t> got;
    int64_t before = 0;
    while (!end.done()) {
      before = end.outSamples();
      std::vector<int16_t> block(2240, 77);
      end.Block(block.data(), 4480);
      got.insert(got.end(), block.begin(), block.end());
    }
    const int64_t last = LastOutput(int64_t(n), rate);
    ASSERT_GT(int64_t(got.size()), last);
    EXPECT_EQ(end.outSamples(), before);
    EXPECT_NE(got[size_t(last)], 0) << "the last sample is made from the source";
    EXPECT_TRUE(std::all_of(got.begin() + last + 1, got.end(), [](int16_t s) { return s == 0; }));
    if (rate == 8000) {
      EXPECT_EQ(std::vector<int16_t>(got.begin(), got.begin() + int64_t(n)), source);
    }
    std::vector<int16_t> after(100, 77);
    end.Block(after.data(), 200);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](int16_t s) { return s == 0; }));
  }
}

// The spectrum at 8000 Hz of `n` samples from `from`, through a 4-term
// Blackman-Harris window (side lobes 92 dB down): the amplitude of the tone
// at `tone` Hz, and the loudest other component in dB below it.
struct Spectrum {
  double amplitude, othersDb;
};
Spectrum Measure(const std::vector<int16_t>& v, size_t from, size_t n, double tone) {
  std::vector<double> x(n), cosines(n), sines(n);
  double windowPower = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = 2 * kPi * double(i) / double(n - 1);
    const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    windowPower += w * w;
    x[i] = w * v[from + i];
    cosines[i] = std::cos(2 * kPi * double(i) / double(n));
    sines[i] = std::sin(2 * kPi * double(i) / double(n));
  }
  const double bin = tone * double(n) / 8000;
  const int lobe = 6;  // the main lobe is 4 bins either side
  double toneEnergy = 0, tonePeak = 0, other = 0;
  for (size_t k = 0; k <= n / 2; ++k) {
    // Bin k of the discrete Fourier transform, as it is defined.
    double re = 0, im = 0;
    for (size_t i = 0, at = 0; i < n; ++i, at = (at + k) % n) {
      re += x[i] * cosines[at];
      im -= x[i] * sines[at];
    }
    const double e = re * re + im * im;
    if (std::fabs(double(k) - bin) <= lobe) {
      toneEnergy += e;
      tonePeak = std::max(tonePeak, e);
    } else {
      other = std::max(other, e);
    }
  }
  // A tone of amplitude A puts A^2 / 4 * n * (the window's power) into its lobe.
  return {std::sqrt(4 * toneEnergy / (double(n) * windowPower)), 10 * std::log10(other / tonePeak)};
}

// Tones of the voice band keep their level within 0.5 dB, and every other
// component (images, what folds back, the filter's own ripple) stays at
// least 60 dB below them.
TEST(Resampler, TonesOfTheVoiceBandKeepTheirLevelAndNothingComesBeside) {
  for (uint32_t rate : {11025u, 22050u, 32000u, 44100u, 48000u}) {
    for (double tone : {1000.0, 3300.0}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, tone " + std::to_string(int(tone)));
      std::vector<int16_t> source(size_t(rate) * 3 / 2);
      for (size_t k = 0; k < source.size(); ++k)
        source[k] = int16_t(std::lround(16384 * std::sin(2 * kPi * tone * double(k) / rate)));
      std::vector<int16_t> out;
      Resampler r(source.data(), int32_t(source.size()), rate);
      while (!r.done()) {
        std::vector<int16_t> block(5120);
        r.Block(block.data(), 10240);
        out.insert(out.end(), block.begin(), block.end());
      }
      const Spectrum s = Measure(out, 2000, 4096, tone);
      const double levelDb = 20 * std::log10(s.amplitude / 16384);
      std::printf("%6u Hz, %4.0f Hz tone: level %+.3f dB, loudest other component %.1f dB\n", rate, tone, levelDb,
                  s.othersDb);
      EXPECT_NEAR(levelDb, 0.0, 0.5);
      EXPECT_LT(s.othersDb, -60.0);
    }
  }
}

// What lies above 4 kHz does not fold back into the band: a sweep from
// 4100 Hz to near half the source's rate leaves nothing 60 dB up anywhere.
TEST(Resampler, NothingAbove4kHzFoldsBack) {
  for (uint32_t rate : {11025u, 16000u, 22050u, 44100u, 48000u, 96000u, 192000u}) {
    SCOPED_TRACE(rate);
    const double top = std::min(20000.0, rate * 0.45);
    std::vector<int16_t> source(size_t(rate) * 2);
    double phase = 0;
    for (size_t k = 0; k < source.size(); ++k) {
      const double f = 4100 + (top - 4100) * double(k) / double(source.size());
      phase += 2 * kPi * f / rate;
      source[k] = int16_t(std::lround(16384 * std::sin(phase)));
    }
    Resampler r(source.data(), int32_t(source.size()), rate);
    std::vector<int16_t> out;
    while (!r.done()) {
      std::vector<int16_t> block(5120);
      r.Block(block.data(), 10240);
      out.insert(out.end(), block.begin(), block.end());
    }
    // The sweep's first and last 100 ms left out: it starts and stops at
    // once, and a click holds every frequency.
    double peak = 0;
    for (size_t k = 800; k + 800 < size_t(LastOutput(int64_t(source.size()), rate)); ++k)
      peak = std::max(peak, std::fabs(double(out[k])));
    const double db = 20 * std::log10(std::max(peak, 1.0) / 16384);
    std::printf("sweep 4100-%.0f Hz from %u Hz: peak %.1f dB\n", top, rate, db);
    EXPECT_LT(db, -60.0);
  }
}

}  // namespace
}  // namespace dovrel
