// The sixteen voice effects: the reverberator against a model written as
// difference equations, the delay effects' impulse responses and sweeps, the
// pitch effects' ratios measured on a sine, the crossfade, and the mixing.
#include <gtest/gtest.h>
#include <math.h>

#include <memory>
#include <vector>

#include "delay_pitch.h"
#include "effect_models.h"
#include "reverb.h"
#include "voice_effect.h"

namespace waveio {
namespace {

// The processors hold large lines: keep them off the stack.
template <typename T>
std::unique_ptr<T> Make() {
  return std::unique_ptr<T>(new T());
}

std::vector<int32_t> Impulse(size_t n, int32_t height) {
  std::vector<int32_t> v(n, 0);
  v[0] = height;
  return v;
}

std::vector<int32_t> Square(size_t n, int period, int32_t high, int32_t low) {
  std::vector<int32_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = (i % period) < size_t(period / 2) ? high : low;
  return v;
}

// ---------------------------------------------------------------- reverb

TEST(Reverb, CombGainsSpreadFromEachPreset) {
  const int32_t expected[4][6] = {
      {-17266, -17216, -17166, -17116, -17066, -17016},
      {-18928, -18872, -18817, -18762, -18707, -18651},
      {-21576, -21496, -21416, -21336, -21257, -21177},
      {-23616, -23518, -23420, -23321, -23223, -23125},
  };
  auto r = Make<Reverberator>();
  for (int preset = 1; preset <= 4; ++preset) {
    r->LoadReverbPreset(preset);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r->CombGain(i), expected[preset - 1][i]) << preset << " comb " << i;
  }
}

struct ReverbCase {
  const char* name;
  std::vector<int32_t> input;
};

TEST(Reverb, FollowsTheDifferenceEquationsOfEveryPreset) {
  const size_t n = 12000;  // past the first tap (4095) and several comb round trips
  std::vector<ReverbCase> cases = {
      {"impulse", Impulse(n, 8191)},
      {"negative impulse", Impulse(n, -8192)},
      {"silence", std::vector<int32_t>(n, 0)},
      // Full scale at the resonance of the longest combs (about 2 Hz).
      {"loud low square", Square(n, 4058, 8191, -8192)},
  };
  auto r = Make<Reverberator>();
  for (int preset = 1; preset <= 4; ++preset) {
    for (const ReverbCase& c : cases) {
      const std::vector<int64_t> want = model::Reverb(preset, c.input);
      r->LoadReverbPreset(preset);
      size_t mismatches = 0, first = 0;
      for (size_t t = 0; t < n; ++t) {
        const int32_t got = r->Reverb(c.input[t]);
        if (got != want[t] && mismatches++ == 0) first = t;
      }
      EXPECT_EQ(mismatches, 0u) << c.name << ", preset " << preset << ", first at sample " << first;
    }
  }
}

TEST(Reverb, EarlyReflectionsArriveAtTheirTaps) {
  // Room: the comb input R first moves 238 samples after an impulse; with the
  // shortest comb (1117) the output first moves one comb length later.
  auto r = Make<Reverberator>();
  r->LoadReverbPreset(1);
  size_t first_out = 0;
  for (size_t t = 0; t < 3000; ++t) {
    if (r->Reverb(t == 0 ? 8000 : 0) != 0 && first_out == 0) first_out = t;
  }
  EXPECT_EQ(first_out, 238u + 1117u);
}

TEST(Reverb, ReloadingStartsFromSilence) {
  auto r = Make<Reverberator>();
  r->LoadReverbPreset(4);
  for (int t = 0; t < 5000; ++t) r->Reverb(t % 50 < 25 ? 8000 : -8000);
  r->LoadReverbPreset(4);
  for (int t = 0; t < 5000; ++t) ASSERT_EQ(r->Reverb(0), 0) << t;
}

// ----------------------------------------------------- derived records

TEST(DelayPitch, RecordsDeriveTheirStepsAndBounds) {
  struct Row {
    int effect;
    int32_t step, N, lo, hi, J;
  };
  const Row rows[] = {
      {5, 0, 8000, 3998, 3998, 0},      {6, 131, 192, 94, 190, 0},
      {7, 131, 192, 94, 190, 0},        {8, 720, 1280, 638, 958, 0},
      {9, 0, 400, 198, 198, 0},         {10, 9830, 2560, 1278, 1918, 0},
      {11, -22937, 800, 398, 798, 465}, {12, 17032, 1120, 558, 1118, 509},
      {13, 65535, 1280, 638, 1278, 446}, {14, 21941, 1120, 558, 1118, 494},
      {15, -13107, 4960, 2478, 3038, 596}, {16, 17032, 4960, 2478, 3038, 509},
  };
  auto p = Make<DelayPitchProcessor>();
  for (const Row& row : rows) {
    if (row.effect <= 10) {
      p->PrepareDelay(row.effect - 5);
    } else {
      p->PreparePitch(row.effect - 11);
      EXPECT_EQ(p->Countdown(), row.J) << row.effect;
    }
    EXPECT_EQ(p->Step(), row.step) << row.effect;
    EXPECT_EQ(p->LineLength(), row.N) << row.effect;
    EXPECT_EQ(p->Lo(), row.lo) << row.effect;
    EXPECT_EQ(p->Hi(), row.hi) << row.effect;
  }
}

// ------------------------------------------------------- delay effects

TEST(Delay, FixedDelaysRepeatWithTheirFeedback) {
  struct Row {
    int effect;
    size_t period;
    float gain, feedback;
  };
  const Row rows[] = {{5, 4003, 1.3f, 0.7f}, {9, 203, 0.8f, 0.75f}};
  auto p = Make<DelayPitchProcessor>();
  for (const Row& row : rows) {
    p->PrepareDelay(row.effect - 5);
    const int32_t height = 10000;
    std::vector<int32_t> out;
    for (size_t t = 0; t < row.period * 4 + 1; ++t) out.push_back(p->DelaySample(t == 0 ? height : 0));
    float expected = height * row.gain;
    for (size_t t = 0; t < out.size(); ++t) {
      if (t > 0 && t % row.period == 0) {
        EXPECT_EQ(out[t], int32_t(expected)) << "effect " << row.effect << " repeat " << t / row.period;
        expected *= row.feedback;
      } else {
        EXPECT_EQ(out[t], 0) << "effect " << row.effect << " sample " << t;
      }
    }
  }
}

// Feeds impulses spaced further apart than the longest delay and answers the
// delay of each one's first arrival: the centroid around the first sample
// above a fifth of the arrival's height, so that what is left of earlier
// impulses' feedback does not count.
std::vector<double> ArrivalDelays(DelayPitchProcessor* p, size_t spacing, size_t impulses, double height) {
  std::vector<double> delays;
  std::vector<int32_t> out;
  for (size_t i = 0; i < impulses; ++i) {
    out.clear();
    for (size_t t = 0; t < spacing; ++t) out.push_back(p->DelaySample(t == 0 ? 10000 : 0));
    size_t t0 = 1;
    while (t0 + 3 < spacing && fabs(double(out[t0])) < height / 5) ++t0;
    double sum = 0, moment = 0;
    for (size_t t = t0 - 1; t < t0 + 2; ++t) {
      sum += fabs(double(out[t]));
      moment += fabs(double(out[t])) * double(t);
    }
    delays.push_back(sum > 0 ? moment / sum : -1);
  }
  return delays;
}

TEST(Delay, ModulatedDelaysSweepTheirRanges) {
  // The delay starts at N + 1 - O and sweeps as a triangle between M + 3 and
  // M + D + 3 samples at step / 65536 samples per sample. An impulse arrives
  // when the moving read position reaches it, so the first arrival comes at
  // start / (1 + speed), and the impulses, read every `spacing` samples, see
  // the turning points only to within speed x spacing / 2.
  struct Row {
    int effect;
    size_t spacing, impulses;
    double start, lo, hi;
  };
  const Row rows[] = {
      {6, 200, 1100, 51, 3, 99},
      {7, 400, 600, 51, 3, 99},  // its feedback repeats die out within the spacing
      {8, 1000, 150, 483, 323, 643},
      {10, 3000, 60, 963, 643, 1283},
  };
  auto p = Make<DelayPitchProcessor>();
  for (const Row& row : rows) {
    p->PrepareDelay(row.effect - 5);
    const double speed = p->Step() / 65536.0;
    const double tol = 1 + speed * row.spacing / 2;
    const std::vector<double> d = ArrivalDelays(p.get(), row.spacing, row.impulses, 10000 * fabs(kDelayRecords[row.effect - 5].OutGain));
    EXPECT_NEAR(d[0], row.start / (1 + speed), 0.6) << row.effect;
    double lo = 1e9, hi = 0;
    for (double x : d) {
      EXPECT_GE(x, row.lo - 1) << row.effect;
      EXPECT_LE(x, row.hi + 1) << row.effect;
      lo = x < lo ? x : lo;
      hi = x > hi ? x : hi;
    }
    EXPECT_LE(lo, row.lo + tol) << row.effect;
    EXPECT_GE(hi, row.hi - tol) << row.effect;
  }
}

// ------------------------------------------------------- pitch effects

TEST(Pitch, RatiosMeasuredOnA200HzSine) {
  // Two measures: the strongest component of the whole output (the head
  // jumps splice the sound, so it sits within a few per cent), and the
  // zero-crossing rate inside the stretches where one head plays alone.
  struct Row {
    int effect;
    double ratio;
  };
  const Row rows[] = {{11, 0.65}, {12, 1.2599}, {13, 2.0}, {14, 1.3348}};
  auto p = Make<DelayPitchProcessor>();
  for (const Row& row : rows) {
    p->PreparePitch(row.effect - 11);
    std::vector<double> out;
    double crossings = 0, steady_samples = 0;
    int32_t last = 0;
    bool last_steady = false;
    for (int t = 0; t < 8000 + 65536; ++t) {
      const bool steady = (p->GainA() == 1.0f && p->GainB() == 0.0f) || (p->GainA() == 0.0f && p->GainB() == 1.0f);
      const int32_t x = int32_t(lrint(10000 * sin(2 * M_PI * 200 * t / 8000.0)));
      const int32_t y = p->PitchSample(x);
      if (t < 8000) {
        last = y;
        continue;
      }
      out.push_back(y);
      if (steady && last_steady) {
        steady_samples += 1;
        if ((last < 0) != (y < 0)) crossings += 1;
      }
      last = y;
      last_steady = steady;
    }
    const double f = model::PeakFrequency(out, 50, 1000);
    EXPECT_NEAR(f / 200.0, row.ratio, 0.03 * row.ratio) << "effect " << row.effect << ": " << f << " Hz";
    ASSERT_GT(steady_samples, 20000) << row.effect;
    const double zc = crossings / 2 / steady_samples * 8000;
    EXPECT_NEAR(zc / 200.0, row.ratio, 0.01 * row.ratio) << "effect " << row.effect << ": " << zc << " Hz";
  }
}

TEST(Pitch, FirstCrossfadeAfterTheCountdown) {
  // Octave up: a carry on every sample but the first, so head B jumps on the
  // 447th carry and fades in over the next 192 samples.
  auto p = Make<DelayPitchProcessor>();
  p->PreparePitch(2);
  int t = 0;
  for (; t < 448; ++t) {
    p->PitchSample(1000);
    ASSERT_EQ(p->GainA(), 1.0f) << t;
    ASSERT_EQ(p->GainB(), 0.0f) << t;
  }
  p->PitchSample(1000);
  EXPECT_EQ(p->GainA(), p->SinTable()[191]);
  EXPECT_EQ(p->GainB(), p->CosTable()[191]);
  for (int i = 1; i < 192; ++i) p->PitchSample(1000);
  EXPECT_EQ(p->GainA(), 0.0f);
  EXPECT_EQ(p->GainB(), 1.0f);
  // Equal power all along the tables.
  for (int j = 0; j < 192; ++j)
    EXPECT_NEAR(p->SinTable()[j] * p->SinTable()[j] + p->CosTable()[j] * p->CosTable()[j], 1.0, 1e-6);
}

TEST(Pitch, DescendingEchoComesBackLower) {
  // A 400 Hz burst returns about 1922 samples later, a fifth of its pitch lower.
  auto p = Make<DelayPitchProcessor>();
  p->PreparePitch(4);
  std::vector<double> out;
  for (int t = 0; t < 4100; ++t) {
    const int32_t x = t < 2000 ? int32_t(lrint(8000 * sin(2 * M_PI * 400 * t / 8000.0))) : 0;
    out.push_back(p->PitchSample(x));
  }
  for (int t = 0; t < 1900; ++t) ASSERT_EQ(out[t], 0) << t;
  std::vector<double> repeat(out.begin() + 3000, out.begin() + 3000 + 1024);
  const double f = model::PeakFrequency(repeat, 100, 1000);
  EXPECT_NEAR(f, 400 * 0.8, 8) << f;
}

// ---------------------------------------------------------------- mixing

TEST(Mix, LevelZeroLeavesEverySampleAsItIs) {
  auto fx = Make<VoiceEffect>();
  std::vector<int16_t> in(16000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t(lrint(12000 * sin(i * 0.05)) + (i % 7) * 100);
  for (int8_t effect = 0; effect <= 16; ++effect) {
    fx->Prepare(effect, 0);
    std::vector<int16_t> buf = in;
    fx->Apply(buf.data(), buf.size());
    EXPECT_EQ(buf, in) << int(effect);
  }
}

TEST(Mix, EchoAtFullLevel) {
  auto fx = Make<VoiceEffect>();
  fx->Prepare(5, 127);
  std::vector<int16_t> buf(4100, 0);
  buf[0] = 10000;
  fx->Apply(buf.data(), buf.size());
  EXPECT_EQ(buf[0], (127 * 0 + 10000) / 128);
  EXPECT_EQ(buf[4003], (127 * 13000 + 0) / 128);
  EXPECT_EQ(buf[1], 0);
}

TEST(Mix, ReverbMixesTwelveTimesItsOutput) {
  // The mixed output is ((128 - L) x + 12 L r) / 128 with r the reverb of x / 4.
  const int8_t level = 90;
  auto fx = Make<VoiceEffect>();
  auto r = Make<Reverberator>();
  fx->Prepare(3, level);
  r->LoadReverbPreset(3);
  std::vector<int16_t> buf(9000);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = int16_t(lrint(3000 * sin(i * 0.01)) - 3 * (i % 5));
  const std::vector<int16_t> dry = buf;
  fx->Apply(buf.data(), 4000);  // in two calls: the state runs on
  fx->Apply(buf.data() + 4000, buf.size() - 4000);
  for (size_t i = 0; i < buf.size(); ++i) {
    const int64_t x = dry[i];
    int64_t y = ((128 - level) * x + 12 * level * int64_t(r->Reverb(int32_t(x / 4)))) / 128;
    y = y > 32767 ? 32767 : y < -32768 ? -32768 : y;
    ASSERT_EQ(buf[i], y) << i;
  }
}

TEST(Mix, LoudSquareWavesThroughEveryEffectAreClipped) {
  auto fx = Make<VoiceEffect>();
  for (int8_t effect = 1; effect <= 16; ++effect) {
    fx->Prepare(effect, 127);
    std::vector<int16_t> buf(24000);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = (i % 160) < 80 ? 32767 : -32768;
    fx->Apply(buf.data(), buf.size());
    int clipped = 0;
    for (int16_t s : buf) clipped += (s == 32767 || s == -32768);
    EXPECT_GT(clipped, 0) << int(effect);
  }
}

TEST(Mix, IndicesOutsideTheTableLeaveTheSoundAlone) {
  auto fx = Make<VoiceEffect>();
  for (int index : {17, 100, 127, -1, -128}) {
    fx->Prepare(int8_t(index), 127);
    std::vector<int16_t> buf(1000, 1234);
    fx->Apply(buf.data(), buf.size());
    EXPECT_EQ(buf, std::vector<int16_t>(1000, 1234)) << index;
  }
  fx->Apply(nullptr, 1000);
}

}  // namespace
}  // namespace waveio
