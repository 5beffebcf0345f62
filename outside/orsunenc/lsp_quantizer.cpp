// Switched-MA predictive two-stage vector quantiser of the LSFs (G.729
// 3.2.4): for each of the two predictors, the best first-stage vectors, then
// the second stage of the lower and the upper five coefficients, all under
// the weighting of Eq. (20).
#include "lsp_quantizer.h"

#include <float.h>

#include "g729_tables.h"
#include "smallest_few.h"
#include "voicecodec.h"

namespace orsunenc {

using namespace voicecodec;

namespace {

constexpr int kHalf = 5;
constexpr int kFirstStageCandidates = 6;

// Eq. (20): more weight where neighbouring frequencies crowd (a formant).
void LsfWeights(const float lsf[kLpOrder], float w[kLpOrder]) {
  const float kPiQ13 = 25736.0f;
  for (int i = 0; i < kLpOrder; i++) {
    float below = i == 0 ? 0.04f * kPiQ13 : lsf[i - 1];
    float above = i == kLpOrder - 1 ? 0.92f * kPiQ13 : lsf[i + 1];
    float d = (above - below) / 8192.0f - 1.0f;
    w[i] = d > 0 ? 1.0f : 10.0f * d * d + 1.0f;
  }
  w[4] *= 1.2f;
  w[5] *= 1.2f;
}

// Index of the first of the smallest of 32 errors: the smallest value by a
// minimum over all (which vectorises), then its first place.
int FirstSmallest(const float err[32]) {
  float smallest = err[0];
  for (int l = 1; l < 32; l++) smallest = err[l] < smallest ? err[l] : smallest;
  int l = 0;
  while (err[l] != smallest) l++;
  return l;
}

}  // namespace

bool IndicesFormBlockTag(uint16_t l0l1, uint16_t l2l3) {
  const int b0 = int8_t(uint8_t(l0l1));
  const int b1 = int8_t(uint8_t(l2l3 >> 2));
  const int t = b0 | b1;
  return t == VOICE_HQ_TAG || t == VOICE_SHQ_TAG;
}

void QuantizeLsf(const float lsf[kLpOrder], const int16_t history[4][kLpOrder], FrameConstraint constraint,
                 uint16_t index[2]) {
  // The codebooks by coefficient, so that each coefficient's distances to
  // all entries are computed in one run over contiguous values.
  static const struct Columns {
    float stage1[kLpOrder][128];
    float stage2[kLpOrder][32];
    Columns() {
      for (int j = 0; j < kLpOrder; j++) {
        for (int l = 0; l < 128; l++) stage1[j][l] = kLspStage1[l][j];
        for (int l = 0; l < 32; l++) stage2[j][l] = kLspStage2[l][j];
      }
    }
  } codebooks;
  float w[kLpOrder];
  LsfWeights(lsf, w);
  float best_error = FLT_MAX;
  index[0] = 0;
  index[1] = 0;
  for (int p = 0; p < 2; p++) {
    // Residual the quantiser must hit: lsf = sum * r + sum_k ma_k * history_k.
    float target[kLpOrder], weight[kLpOrder], predicted[kLpOrder];
    for (int j = 0; j < kLpOrder; j++) {
      float pred = 0;
      for (int k = 0; k < 4; k++) pred += kLspMaPredictor[p][k][j] * float(history[k][j]);
      predicted[j] = pred / 32768.0f;
      const float scale = kLspMaPredictorSum[p][j] / 32768.0f;
      target[j] = (lsf[j] - predicted[j]) / scale;
      weight[j] = w[j] * scale * scale;
    }

    // First stage: keep the best few.
    float first_err[128] = {0};
    for (int j = 0; j < kLpOrder; j++) {
      const float t = target[j], wj = weight[j];
      const float* column = codebooks.stage1[j];
      for (int l1 = 0; l1 < 128; l1++) {
        const float d = t - column[l1];
        first_err[l1] += wj * d * d;
      }
    }
    int cand[kFirstStageCandidates];
    float cand_err[kFirstStageCandidates];
    SmallestFew<float, kFirstStageCandidates>(first_err, 128, cand, cand_err);

    // Second stage for each: lower and upper halves on their own, paired
    // jointly only where the block tag rules some pairs out.
    for (int c = 0; c < kFirstStageCandidates; c++) {
      const int l1 = cand[c];
      float err_low[32] = {0}, err_high[32] = {0};
      for (int j = 0; j < kLpOrder; j++) {
        const float t = target[j] - kLspStage1[l1][j], wj = weight[j];
        const float* column = codebooks.stage2[j];
        float* err = j < kHalf ? err_low : err_high;
        for (int l = 0; l < 32; l++) {
          const float d = t - column[l];
          err[l] += wj * d * d;
        }
      }
      const uint16_t l0l1 = uint16_t((p << 7) | l1);
      if (constraint == FrameConstraint::None) {
        const int l2 = FirstSmallest(err_low), l3 = FirstSmallest(err_high);
        if (err_low[l2] + err_high[l3] < best_error) {
          best_error = err_low[l2] + err_high[l3];
          index[0] = l0l1;
          index[1] = uint16_t((l2 << 5) | l3);
        }
        continue;
      }
      for (int l2 = 0; l2 < 32; l2++) {
        if (err_low[l2] >= best_error) continue;
        for (int l3 = 0; l3 < 32; l3++) {
          const float e = err_low[l2] + err_high[l3];
          const uint16_t l2l3 = uint16_t((l2 << 5) | l3);
          if (e >= best_error || IndicesFormBlockTag(l0l1, l2l3)) continue;
          best_error = e;
          index[0] = l0l1;
          index[1] = l2l3;
        }
      }
    }
  }
}

}  // namespace orsunenc
