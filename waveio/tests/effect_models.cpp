/*
 * Reference models for the effect tests. Reverb runs the reverberator over whole vectors, reading
 * any sample before time zero as 0, in three stages: early-reflection taps into R, six damped
 * combs summed into S, then a diffusing stage over L samples. PeakFrequency applies a Hann window,
 * transforms with Fft and refines the strongest bin in a band with a parabola.
 */
#include "effect_models.h"

#include <math.h>

#include <complex>

#include "reverb.h"

namespace waveio {
namespace model {

std::vector<int64_t> Reverb(int preset, const std::vector<int32_t>& input) {
  // Presets count from 1, so preset 1 reads row 0 of the table.
  const ReverbPreset& p = kReverbPresets[preset - 1];
  const int n = static_cast<int>(input.size());
  auto at = [](const std::vector<int64_t>& v, int i) -> int64_t { return i < 0 ? 0 : v[i]; };
  std::vector<int64_t> s(input.begin(), input.end());

  // Early reflections: the first tap reads the input of 4095 samples ago, the
  // others the inputs of (T1 + ... + Tk) - 1 samples ago.
  int delays[8];
  delays[0] = 4095;
  int sum = 0;
  // Tap k+1 reads the input delayed by the running sum T[0] + ... + T[k], less one.
  for (int k = 0; k < 7; ++k) {
    sum += p.T[k];
    delays[k + 1] = sum - 1;
  }
  std::vector<int64_t> R(n);
  for (int t = 0; t < n; ++t) {
    int64_t e = 0;
    for (int k = 0; k < 8; ++k) e += int64_t(kEarlyReflectionGains[k]) * at(s, t - delays[k]);
    R[t] = e >> 15;
  }

  // Six damped combs: each one's line gives back what was written N samples ago.
  std::vector<int64_t> S(n, 0);
  for (int i = 0; i < 6; ++i) {
    // The comb gain starts at B(32767 - C) >> 15 and drops by (B·D) >> 15 for each later comb.
    const int64_t g = (int64_t(p.B) * (32767 - p.C) - int64_t(i) * p.B * p.D) >> 15;
    std::vector<int64_t> v(n);
    int64_t F = 0;
    for (int t = 0; t < n; ++t) {
      const int64_t y = at(v, t - p.N[i]);
      S[t] += y;
      // F carries the previous filtered value, giving each comb a one-pole damping on its
      // feedback.
      const int64_t a = g * y + int64_t(p.C) * F;
      F = a >> 15;
      v[t] = (int64_t(p.A) * R[t] + a) >> 15;
    }
  }

  // Final diffusing stage over L samples.
  std::vector<int64_t> Z(n), out(n);
  for (int t = 0; t < n; ++t) {
    const int64_t d = at(Z, t - p.L);
    // With d the output from L samples ago, tt = K(S - d), the line stores tt + S and the output
    // is tt + d.
    const int64_t tt = ((S[t] - d) * p.K) >> 15;
    Z[t] = tt + S[t];
    out[t] = tt + d;
  }
  return out;
}

namespace {

void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  // A bit-reversal permutation lets the in-place butterflies below leave the result in natural
  // order, which needs n to be a power of two.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double ang = -2 * M_PI / double(len);
    const std::complex<double> wl(cos(ang), sin(ang));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

}  // namespace

double PeakFrequency(const std::vector<double>& signal, double lo_hz, double hi_hz) {
  size_t n = 1;
  while (n * 2 <= signal.size()) n *= 2;
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i) {
    const double hann = 0.5 - 0.5 * cos(2 * M_PI * double(i) / double(n));
    a[i] = signal[i] * hann;
  }
  Fft(a);
  const double bin_hz = 8000.0 / double(n);
  size_t best = size_t(lo_hz / bin_hz);
  for (size_t k = size_t(lo_hz / bin_hz); k <= size_t(hi_hz / bin_hz) && k < n / 2; ++k)
    if (std::abs(a[k]) > std::abs(a[best])) best = k;
  // The parabola through the peak and its two neighbours gives a fractional bin offset between
  // -0.5 and 0.5.
  const double l = std::abs(a[best - 1]), m = std::abs(a[best]), r = std::abs(a[best + 1]);
  const double offset = 0.5 * (l - r) / (l - 2 * m + r);
  return (double(best) + offset) * bin_hz;
}

}  // namespace model
}  // namespace waveio
