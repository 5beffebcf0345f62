// Pre-processing, LP analysis and the search for the line spectral
// frequencies (G.729 3.1, 3.2.1 to 3.2.3).
#include "lp_analysis.h"

#include <math.h>
#include <string.h>

namespace orsunenc {

namespace {

constexpr double kPi = 3.14159265358979323846;

// 3.2.1: a half Hamming window over 200 samples, then a quarter cosine over 40.
struct AnalysisWindow {
  float w[kWindowLength];
  AnalysisWindow() {
    for (int n = 0; n < 200; n++) w[n] = float(0.54 - 0.46 * cos(2 * kPi * n / 399));
    for (int n = 200; n < kWindowLength; n++) w[n] = float(cos(2 * kPi * (n - 200) / 159));
  }
};

// 3.2.1: Gaussian lag window of 60 Hz bandwidth.
struct LagWindow {
  double w[kLpcOrder + 1];
  LagWindow() {
    w[0] = 1.0001;  // white-noise correction (40 dB)
    for (int k = 1; k <= kLpcOrder; k++) {
      double f = 2 * kPi * 60 * k / 8000;
      w[k] = exp(-0.5 * f * f);
    }
  }
};

// One of the two symmetric LSP polynomials as a Chebyshev series in
// x = cos w (3.2.3, Eq. 13): the coefficient of T_k is f[5 - k], that of
// T_0 is f[5] / 2. Written out in powers of x once, so that each point is
// evaluated in a few independent steps (Estrin's scheme) rather than in a
// recurrence where every step waits for the last.
struct PowerSeries {
  double c[6];
  explicit PowerSeries(const double f[6]) {
    const double a0 = 0.5 * f[5], a1 = f[4], a2 = f[3], a3 = f[2], a4 = f[1], a5 = f[0];
    // T2 = 2x^2 - 1, T3 = 4x^3 - 3x, T4 = 8x^4 - 8x^2 + 1, T5 = 16x^5 - 20x^3 + 5x.
    c[0] = a0 - a2 + a4;
    c[1] = a1 - 3 * a3 + 5 * a5;
    c[2] = 2 * a2 - 8 * a4;
    c[3] = 4 * a3 - 20 * a5;
    c[4] = 8 * a4;
    c[5] = 16 * a5;
  }
  double operator()(double x) const {
    const double x2 = x * x;
    return (c[0] + c[1] * x) + x2 * ((c[2] + c[3] * x) + x2 * (c[4] + c[5] * x));
  }
};

}  // namespace

void ResetHighPass(HighPass* f) { memset(f, 0, sizeof *f); }

void HighPassFilter(HighPass* f, const int16_t* in, float* out, int n) {
  // A first-order DC blocker (cut-off near 6 Hz) with the input scaled by
  // 1/2. The Recommendation's 140 Hz second-order filter would also remove
  // DC and hum, but its phase turn through the range of voice pitch costs
  // the decoded waveform several dB of segmental SNR against its input,
  // and the decoder's post-processing already takes out what lies below
  // 100 Hz.
  const double pole = 0.995;
  for (int i = 0; i < n; i++) {
    const double x = 0.5 * in[i];
    const double y = x - f->x1 + pole * f->y1;
    f->x1 = x;
    f->y1 = y;
    out[i] = float(y);
  }
}

void AnalyseLp(const float input[kWindowLength], double a[kLpcOrder + 1]) {
  static const AnalysisWindow window;
  static const LagWindow lag;
  float x[kWindowLength];
  for (int n = 0; n < kWindowLength; n++) x[n] = input[n] * window.w[n];
  // Every lag at once, sample by sample (the loop over lags vectorises);
  // each lag sums its products in the order of n, the samples before the
  // window counting as zeros.
  double padded[kLpcOrder + kWindowLength] = {};
  for (int n = 0; n < kWindowLength; n++) padded[kLpcOrder + n] = x[n];
  double r[kLpcOrder + 1] = {};
  for (int n = 0; n < kWindowLength; n++) {
    const double xn = x[n];
    const double* past = padded + kLpcOrder + n;  // past[-k] = x[n - k]
    for (int k = 0; k <= kLpcOrder; k++) r[k] += xn * past[-k];
  }
  for (int k = 0; k <= kLpcOrder; k++) r[k] *= lag.w[k];
  if (r[0] < 1.0) r[0] = 1.0;  // silence: a flat spectrum

  // Levinson-Durbin recursion.
  double e = r[0];
  double k_prev[kLpcOrder + 1];
  a[0] = 1;
  for (int i = 1; i <= kLpcOrder; i++) a[i] = 0;
  for (int i = 1; i <= kLpcOrder; i++) {
    double acc = r[i];
    for (int j = 1; j < i; j++) acc += a[j] * r[i - j];
    double k = -acc / e;
    if (k >= 1.0 || k <= -1.0) break;  // numerically unstable: keep the lower order
    memcpy(k_prev, a, sizeof k_prev);
    for (int j = 1; j < i; j++) a[j] = k_prev[j] + k * k_prev[i - j];
    a[i] = k;
    e *= 1 - k * k;
    if (e <= 0) break;
  }
}

namespace {

// The points of the root search: 60 intervals evenly spaced in frequency,
// each split into 128 by seven bisections, cosines computed once.
constexpr int kCoarseSteps = 60;
constexpr int kBisections = 7;
constexpr int kFinePoints = kCoarseSteps << kBisections;  // 7680
struct SearchPoints {
  double x[kFinePoints + 1];  // cos(pi i / kFinePoints)
  SearchPoints() {
    for (int i = 0; i <= kFinePoints; i++) x[i] = cos(kPi * i / kFinePoints);
  }
};

// The roots of the two polynomials in turn, stepping over the points `step`
// at a time: a sign change is narrowed by bisection down to two neighbouring
// points, and the root placed between them by linear interpolation (in
// frequency, so that no arc cosine is needed). Answers how many roots were
// found (at most ten).
int FindRoots(const PowerSeries f[2], int step, float found[kLpcOrder]) {
  static const SearchPoints points;
  const double* x = points.x;
  int count = 0, poly = 0, lo = 0;
  double v_lo = f[poly](x[lo]);
  while (count < kLpcOrder && lo < kFinePoints) {
    int hi = lo + step < kFinePoints ? lo + step : kFinePoints;
    double v_hi = f[poly](x[hi]);
    if ((v_lo <= 0) == (v_hi <= 0)) {
      lo = hi;
      v_lo = v_hi;
      continue;
    }
    while (hi - lo > 1) {
      const int mid = (lo + hi) / 2;
      const double v_mid = f[poly](x[mid]);
      if ((v_lo <= 0) == (v_mid <= 0)) {
        lo = mid;
        v_lo = v_mid;
      } else {
        hi = mid;
        v_hi = v_mid;
      }
    }
    const double between = v_lo == v_hi ? 0.5 : v_lo / (v_lo - v_hi);
    found[count++] = float((lo + between) * (kPi / kFinePoints) * 8192.0);
    // The next root belongs to the other polynomial; it lies beyond this
    // one, so its search starts at the same point.
    poly ^= 1;
    v_lo = f[poly](x[lo]);
  }
  return count;
}

}  // namespace

bool LpToLsf(const double a[kLpcOrder + 1], float lsf[kLpcOrder]) {
  // 3.2.3: F1(z) = A(z) + z^-11 A(1/z) without its root at -1, F2(z) =
  // A(z) - z^-11 A(1/z) without its root at 1; their roots alternate on the
  // unit circle, F1's first.
  double f[2][6];
  f[0][0] = f[1][0] = 1;
  for (int i = 1; i <= 5; i++) {
    f[0][i] = a[i] + a[kLpcOrder + 1 - i] - f[0][i - 1];
    f[1][i] = a[i] - a[kLpcOrder + 1 - i] + f[1][i - 1];
  }
  // The coarse steps find all ten roots of nearly every frame; two roots
  // of one polynomial closer than a step (a very sharp resonance) are
  // looked for again on steps sixteen times finer.
  const PowerSeries p[2] = {PowerSeries(f[0]), PowerSeries(f[1])};
  float found[kLpcOrder];
  if (FindRoots(p, 1 << kBisections, found) < kLpcOrder && FindRoots(p, 8, found) < kLpcOrder) return false;
  memcpy(lsf, found, sizeof found);
  return true;
}

}  // namespace orsunenc
