#include "convert/VoiceResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dovrel {

namespace {

constexpr uint32_t kOutRate = 8000;
constexpr double kPi = 3.14159265358979323846;
// The voice band kept going down, and where folding back would begin.
constexpr double kPassHz = 3450, kStopHz = 4000;
constexpr double kAttenuationDb = 100;
// An exact table of more taps than this gives way to a grid of phases.
constexpr size_t kLargestExactTable = size_t(1) << 20;
constexpr uint32_t kGridPhases = 256;

// The zeroth-order modified Bessel function of the first kind, by its series.
double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 100 && term > 1e-16 * sum; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

uint32_t Gcd(uint32_t a, uint32_t b) {
  while (b) {
    const uint32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// Rounds to the nearest integer, halves to even, within 16 bits: a
// band-limited loud square overshoots a little.
int16_t Sample16(double v) {
  return int16_t(std::max(-32768.0, std::min(32767.0, std::nearbyint(v))));
}

}  // namespace

VoiceFilter VoiceFilterFor(uint32_t rate) {
  VoiceFilter f;
  if (rate == kOutRate || rate == 0) return f;  // one tap of 1: nothing changes
  // The band edges in cycles per source sample: going up, those of the
  // source's own band in the same proportion as going down.
  const double stop = rate > kOutRate ? kStopHz / rate : 0.5;
  const double pass = stop * (kPassHz / kStopHz);
  f.cutoff = (pass + stop) / 2;
  // Kaiser's estimates of the length and the shape for the attenuation.
  const double transition = 2 * kPi * (stop - pass);
  f.half = int(std::ceil((kAttenuationDb - 8) / (2.285 * transition) / 2));
  f.beta = 0.1102 * (kAttenuationDb - 8.7);
  return f;
}

double VoiceFilter::At(double t) const {
  const double r = std::fabs(t) / half;
  if (r >= 1) return 0;
  const double sinc = t == 0 ? 2 * cutoff : std::sin(2 * kPi * cutoff * t) / (kPi * t);
  return sinc * BesselI0(beta * std::sqrt(1 - r * r)) / BesselI0(beta);
}

Resampler::Resampler(const int16_t* source, int32_t samples, uint32_t rate)
    : source_(source), samples_(samples < 0 ? 0 : samples), rate_(std::max(rate, 1u)),
      filter_(VoiceFilterFor(rate_)), width_(2 * filter_.half) {
  // Output sample j stands at phase (j * rate) mod 8000 past a source sample:
  // a whole multiple of gcd(rate, 8000), so there are 8000 / gcd phases.
  const uint32_t step = Gcd(rate_, kOutRate);
  const uint32_t exactRows = kOutRate / step;
  interpolated_ = size_t(exactRows) * size_t(width_) > kLargestExactTable;
  rows_ = interpolated_ ? kGridPhases : exactRows;
  phaseDivisor_ = step;
  // The grid has a last row at phase 1, the first one a sample on.
  const uint32_t tableRows = rows_ + (interpolated_ ? 1 : 0);
  taps_.resize(size_t(tableRows) * size_t(width_));
  std::vector<double> row(static_cast<size_t>(width_));
  for (uint32_t p = 0; p < tableRows; ++p) {
    // Tap k weighs source sample i - half + 1 + k for an output at i + phase.
    const double phase = double(p) / rows_;
    double sum = 0;
    for (int k = 0; k < width_; ++k) sum += row[size_t(k)] = filter_.At(phase - (k - filter_.half + 1));
    // Each phase passes a steady level as it is.
    float* taps = &taps_[size_t(p) * size_t(width_)];
    for (int k = 0; k < width_; ++k) taps[k] = float(row[size_t(k)] / sum);
  }
}

double Resampler::Dot(const float* taps, int64_t first) const {
  const int64_t last = first + width_;
  if (first >= 0 && last <= samples_) {
    // Four sums side by side, so that each waits less on the one before.
    const int16_t* s = source_ + first;
    double a = 0, b = 0, c = 0, d = 0;
    int k = 0;
    for (; k + 4 <= width_; k += 4) {
      a += double(taps[k]) * s[k];
      b += double(taps[k + 1]) * s[k + 1];
      c += double(taps[k + 2]) * s[k + 2];
      d += double(taps[k + 3]) * s[k + 3];
    }
    for (; k < width_; ++k) a += double(taps[k]) * s[k];
    return (a + b) + (c + d);
  }
  // Near the ends: the source is silence beyond its samples.
  double sum = 0;
  for (int64_t n = std::max<int64_t>(first, 0); n < std::min(last, samples_); ++n)
    sum += double(taps[n - first]) * source_[n];
  return sum;
}

double Resampler::Sample(int64_t i, uint32_t phase) const {
  const int64_t first = i - filter_.half + 1;
  if (!interpolated_) return Dot(&taps_[size_t(phase / phaseDivisor_) * size_t(width_)], first);
  const double at = double(phase) * kGridPhases / kOutRate;
  const uint32_t p = std::min(uint32_t(at), kGridPhases - 1);
  const double fraction = at - p;
  const double below = Dot(&taps_[size_t(p) * size_t(width_)], first);
  const double above = Dot(&taps_[size_t(p + 1) * size_t(width_)], first);
  return below + fraction * (above - below);
}

void Resampler::Block(int16_t* dest, int32_t bytes) {
  const int32_t n = std::max(bytes / 2, 0);
  if (done_) {
    std::memset(dest, 0, size_t(n) * sizeof(int16_t));
    return;
  }
  int64_t i = 0;
  for (int32_t k = 0; k < n; ++k) {
    const uint64_t at = uint64_t(outSamples_ + k) * rate_;
    i = int64_t(at / kOutRate);
    dest[k] = Sample16(Sample(i, uint32_t(at % kOutRate)));
    if (i + 1 < samples_) continue;
    // The end of the source: this sample is the last, then silence.
    std::memset(dest + k + 1, 0, size_t(n - k - 1) * sizeof(int16_t));
    consumed_ = samples_ * 2;
    done_ = true;
    return;
  }
  consumed_ = (i + 1) * 2;
  outSamples_ += n;
}

}  // namespace dovrel
