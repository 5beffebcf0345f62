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

// Residual through A(z) (a in Q12): y[n] = sum a[j] x[n-j]; x[-10..-1] is read.
inline void LpResidual(const int16_t a[kLpOrder + 1], const int16_t* x, int16_t* y, int n) {
  using namespace fx;
  for (int i = 0; i < n; i++) {
    int32_t s = L_mult(x[i], a[0]);
    for (int j = 1; j <= kLpOrder; j++) s = L_mac(s, a[j], x[i - j]);
    y[i] = round16(L_shl(s, 3));
  }
}

// Synthesis through 1/A(z) (a in Q12) of n <= 40 samples; memory holds the
// last kLpOrder outputs before x and is not changed. y may be x. Answers
// whether any operation saturated (the reference's overflow flag).
inline bool LpSynthesis(const int16_t a[kLpOrder + 1], const int16_t* x, int16_t* y, int n,
                        const int16_t memory[kLpOrder]) {
  using namespace fx;
  bool overflow = false;
  int16_t buf[kLpOrder + kSubframeSamples];
  for (int i = 0; i < kLpOrder; i++) buf[i] = memory[i];
  int16_t* out = buf + kLpOrder;
  for (int i = 0; i < n; i++) {
    int32_t s = L_mult(x[i], a[0], &overflow);
    for (int j = 1; j <= kLpOrder; j++) s = L_msu(s, a[j], out[i - j], &overflow);
    out[i] = round16(L_shl(s, 3, &overflow), &overflow);
  }
  for (int i = 0; i < n; i++) y[i] = out[i];
  return overflow;
}

}  // namespace voicecodec
