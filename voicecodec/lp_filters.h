// LP filters shared by the synthesis and the post-filter (G.729 4.1.6, 4.2).
#pragma once

#include <stdint.h>

#include "fixed_point.h"
#include "frame_decoder.h"

namespace voicecodec {

// ap[i] = a[i] * gamma^i, gamma in Q15 (bandwidth expansion).
inline void WeightLp(const int16_t a[kLpOrder + 1], int16_t gamma, int16_t ap[kLpOrder + 1]) {
  using namespace fx;
  ap[0] = a[0];
  int16_t factor = gamma;
  for (int i = 1; i < kLpOrder; i++) {
    ap[i] = round16(L_mult(a[i], factor));
    factor = round16(L_mult(factor, gamma));
  }
  ap[kLpOrder] = round16(L_mult(a[kLpOrder], factor));
}

// Residual through A(z) (a in Q12): y[n] = sum a[j] x[n-j]; x[-10..-1] is
// read; n <= 40. Where no sum can saturate (the usual case) the products
// are summed plainly, tap by tap over all outputs (a loop that vectorises).
inline void LpResidual(const int16_t a[kLpOrder + 1], const int16_t* x, int16_t* y, int n) {
  using namespace fx;
  int64_t gain = 0;
  for (int j = 0; j <= kLpOrder; j++) gain += a[j] < 0 ? -int32_t(a[j]) : a[j];
  if (2 * gain * MaxAbs(x - kLpOrder, n + kLpOrder) <= kMax32) {
    int32_t acc[kSubframeSamples] = {};
    for (int j = 0; j <= kLpOrder; j++) {
      const int32_t aj = a[j];
      const int16_t* xj = x - j;
      for (int i = 0; i < n; i++) acc[i] += aj * xj[i];
    }
    for (int i = 0; i < n; i++) y[i] = round16(L_shl(2 * acc[i], 3));
    return;
  }
  for (int i = 0; i < n; i++) {
    int32_t s = L_mult(x[i], a[0]);
    for (int j = 1; j <= kLpOrder; j++) s = L_mac(s, a[j], x[i - j]);
    y[i] = round16(L_shl(s, 3));
  }
}

// Synthesis through 1/A(z) (a in Q12) of n <= 40 samples; memory holds the
// last kLpOrder outputs before x and is not changed. y may be x. Answers
// whether any operation saturated (the reference's overflow flag). A sample
// whose sum cannot saturate, by the largest output so far, is summed
// plainly; the others with the saturating operators.
inline bool LpSynthesis(const int16_t a[kLpOrder + 1], const int16_t* x, int16_t* y, int n,
                        const int16_t memory[kLpOrder]) {
  using namespace fx;
  bool overflow = false;
  int16_t buf[kLpOrder + kSubframeSamples];
  for (int i = 0; i < kLpOrder; i++) buf[i] = memory[i];
  int16_t* out = buf + kLpOrder;
  int64_t feedback = 0;
  for (int j = 1; j <= kLpOrder; j++) feedback += a[j] < 0 ? -int32_t(a[j]) : a[j];
  const int32_t a0 = a[0] < 0 ? -int32_t(a[0]) : a[0];
  int32_t max_out = MaxAbs(memory, kLpOrder);
  for (int i = 0; i < n; i++) {
    const int32_t xi = x[i] < 0 ? -int32_t(x[i]) : x[i];
    int32_t s;
    if (2 * (int64_t(xi) * a0 + feedback * max_out) <= kMax32) {
      // Integer sums do not depend on their order: the newest output's
      // term comes last, so that the next sample waits on one product only.
      int32_t older = int32_t(x[i]) * a[0];
      for (int j = 2; j <= kLpOrder; j++) older -= int32_t(a[j]) * out[i - j];
      s = 2 * (older - int32_t(a[1]) * out[i - 1]);
    } else {
      s = L_mult(x[i], a[0], &overflow);
      for (int j = 1; j <= kLpOrder; j++) s = L_msu(s, a[j], out[i - j], &overflow);
    }
    out[i] = round16(L_shl(s, 3, &overflow), &overflow);
    const int32_t v = out[i] < 0 ? -int32_t(out[i]) : out[i];
    max_out = v > max_out ? v : max_out;
  }
  for (int i = 0; i < n; i++) y[i] = out[i];
  return overflow;
}

}  // namespace voicecodec
