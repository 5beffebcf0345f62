// Linear prediction analysis of the encoder (G.729 3.1 and 3.2.1 to 3.2.3),
// in floating point: the analysis only chooses parameters, the decoder's
// fixed-point code turns them into sound.
#pragma once

#include <stdint.h>

namespace orsunenc {

constexpr int kLpcOrder = 10;
constexpr int kWindowLength = 240;  // 120 past samples, the 80 of the frame, 40 ahead

// Pre-processing (3.1): DC removal with the input halved, as the
// decoder's post-processing doubles its output.
struct HighPass {
  double x1, y1;
};
void ResetHighPass(HighPass* f);
void HighPassFilter(HighPass* f, const int16_t* in, float* out, int n);

// Windowed autocorrelation with lag window and white-noise correction
// (3.2.1), then Levinson-Durbin (3.2.2): a[0] = 1, a[1..10].
void AnalyseLp(const float window_input[kWindowLength], double a[kLpcOrder + 1]);

// The line spectral frequencies of A(z) (3.2.3), in radians scaled by 8192
// (the decoder's Q13), ascending. Answers false when fewer than ten were
// found; lsf is then unchanged.
bool LpToLsf(const double a[kLpcOrder + 1], float lsf[kLpcOrder]);

}  // namespace orsunenc
