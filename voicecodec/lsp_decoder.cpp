// LSP decoding: the switched-MA predictive two-stage quantiser, LSF ordering
// and stability, LSF -> LSP, interpolation and LSP -> LP coefficients
// (G.729 3.2.4 to 3.2.6, decoder side 4.1.1).
#include <stdio.h>
#include <string.h>

#include "fixed_point.h"
#include "g729_tables.h"
#include "lsp_decoder.h"

namespace voicecodec {

using namespace fx;

namespace {

constexpr int kHalfOrder = 5;
constexpr int16_t kLsfMin = 40;       // Q13, 0.005
constexpr int16_t kLsfMax = 25681;    // Q13, 3.135
constexpr int16_t kLsfMinGap = 321;   // Q13, 0.0392
constexpr int16_t kRearrangeGap1 = 10;
constexpr int16_t kRearrangeGap2 = 5;

// 3.2.4: moves neighbours apart where they are closer than gap (Q13).
void Rearrange(int16_t lsf[kLpOrder], int16_t gap) {
  for (int j = 1; j < kLpOrder; j++) {
    int16_t half = shr(add(sub(lsf[j - 1], lsf[j]), gap), 1);
    if (half > 0) {
      lsf[j - 1] = sub(lsf[j - 1], half);
      lsf[j] = add(lsf[j], half);
    }
  }
}

// 3.2.4: one ordering pass, then the bounds and the minimum distance.
void Stabilise(int16_t lsf[kLpOrder], bool report) {
  for (int j = 0; j < kLpOrder - 1; j++) {
    if (lsf[j + 1] < lsf[j]) {
      int16_t t = lsf[j + 1];
      lsf[j + 1] = lsf[j];
      lsf[j] = t;
    }
  }
  if (lsf[0] < kLsfMin) {
    lsf[0] = kLsfMin;
    if (report) printf("lsp_stability warning Low \n");
  }
  for (int j = 0; j < kLpOrder - 1; j++) {
    if (int32_t(lsf[j + 1]) - lsf[j] < kLsfMinGap) lsf[j + 1] = add(lsf[j], kLsfMinGap);
  }
  if (lsf[kLpOrder - 1] > kLsfMax) {
    lsf[kLpOrder - 1] = kLsfMax;
    if (report) printf("lsp_stability warning High \n");
  }
}

// 3.2.6: coefficients of F1(z) or F2(z) from every other LSP, Q24.
void LspPolynomial(const int16_t* lsp, int32_t f[kHalfOrder + 1]) {
  f[0] = L_mult(4096, 2048);  // 1.0 in Q24
  f[1] = L_msu(0, lsp[0], 512);  // -2 q[0] in Q24
  for (int i = 2; i <= kHalfOrder; i++) {
    int16_t q = lsp[2 * (i - 1)];
    f[i] = f[i - 2];
    for (int j = i; j > 1; j--) {
      int16_t hi, lo;
      L_Extract(f[j - 1], &hi, &lo);
      int32_t t = L_shl(Mpy_32_16(hi, lo, q), 1);  // 2 q f[j-1]
      f[j] = L_sub(L_add(f[j], f[j - 2]), t);
    }
    f[1] = L_msu(f[1], q, 512);
  }
}

}  // namespace

void DecodeLsp(const uint16_t index[2], int16_t lsf_history[4][kLpOrder], int16_t lsp_out[kLpOrder],
               bool report) {
  // L0 picks the MA predictor, L1 the first stage, L2/L3 the second stage
  // of the lower and upper halves. All indices are masked to their tables.
  int predictor = (index[0] >> 7) & 1;
  int l1 = index[0] & 127;
  int l2 = (index[1] >> 5) & 31;
  int l3 = index[1] & 31;

  int16_t residual[kLpOrder];  // quantised prediction residual, Q13
  for (int j = 0; j < kHalfOrder; j++) residual[j] = add(kLspStage1[l1][j], kLspStage2[l2][j]);
  for (int j = kHalfOrder; j < kLpOrder; j++) residual[j] = add(kLspStage1[l1][j], kLspStage2[l3][j]);
  Rearrange(residual, kRearrangeGap1);
  Rearrange(residual, kRearrangeGap2);

  // 3.2.4: MA prediction from the residuals of the four previous frames.
  int16_t lsf[kLpOrder];
  const int16_t(*ma)[kLpOrder] = kLspMaPredictor[predictor];
  for (int j = 0; j < kLpOrder; j++) {
    int32_t acc = L_mult(residual[j], kLspMaPredictorSum[predictor][j]);
    for (int k = 0; k < 4; k++) acc = L_mac(acc, lsf_history[k][j], ma[k][j]);
    lsf[j] = extract_h(acc);
  }
  memmove(lsf_history[1], lsf_history[0], 3 * sizeof lsf_history[0]);
  memcpy(lsf_history[0], residual, sizeof residual);
  Stabilise(lsf, report);

  // LSF (Q13, 0..pi) to LSP (cosine, Q15) by table interpolation.
  for (int j = 0; j < kLpOrder; j++) {
    int16_t x = mult(lsf[j], 20861);  // lsf / (2 pi) * 64 * 256, Q8
    int16_t i = shr(x, 8);
    int16_t offset = int16_t(x & 0xff);
    if (i > 63) i = 63;
    int32_t t = L_mult(kCosineSlope[i], offset);
    lsp_out[j] = add(kCosineTable[i], extract_l(L_shr(t, 13)));
  }
}

void LspToLp(const int16_t lsp[kLpOrder], int16_t a[kLpOrder + 1]) {
  int32_t f1[kHalfOrder + 1], f2[kHalfOrder + 1];
  LspPolynomial(&lsp[0], f1);
  LspPolynomial(&lsp[1], f2);
  // Multiply F1 by (1 + z^-1) and F2 by (1 - z^-1), Eq. (25).
  for (int i = kHalfOrder; i > 0; i--) {
    f1[i] = L_add(f1[i], f1[i - 1]);
    f2[i] = L_sub(f2[i], f2[i - 1]);
  }
  a[0] = 4096;  // 1.0 in Q12
  for (int i = 1, j = kLpOrder; i <= kHalfOrder; i++, j--) {
    a[i] = extract_l(L_shr_r(L_add(f1[i], f2[i]), 13));
    a[j] = extract_l(L_shr_r(L_sub(f1[i], f2[i]), 13));
  }
}

void InterpolateLp(const int16_t previous_lsp[kLpOrder], const int16_t lsp[kLpOrder],
                   int16_t a[2][kLpOrder + 1]) {
  // 3.2.5: subframe 1 uses the mean of the previous and the current LSP.
  int16_t mean[kLpOrder];
  for (int i = 0; i < kLpOrder; i++) mean[i] = add(shr(lsp[i], 1), shr(previous_lsp[i], 1));
  LspToLp(mean, a[0]);
  LspToLp(lsp, a[1]);
}

}  // namespace voicecodec
