// Open-loop and closed-loop pitch search (G.729 3.4 and 3.7). The closed
// loop tries each candidate index with the decoder's own delay decoding and
// interpolation, so the vector it scores is the one the decoder will build.
#include "pitch_search.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "excitation.h"

namespace orsunenc {

using namespace voicecodec;

namespace {

// Best normalised correlation of the frame with its past in [lo, hi].
int BestCorrelation(const float* w, int lo, int hi, float* normalised) {
  double best = -DBL_MAX;
  int best_t = lo;
  for (int t = lo; t <= hi; t++) {
    double c = 0;
    for (int n = 0; n < kFrameSamples; n++) c += double(w[n]) * w[n - t];
    if (c > best) {
      best = c;
      best_t = t;
    }
  }
  double e = 0;
  for (int n = 0; n < kFrameSamples; n++) e += double(w[n - best_t]) * w[n - best_t];
  *normalised = float(best / sqrt(e > 1.0 ? e : 1.0));
  return best_t;
}

}  // namespace

int OpenLoopPitch(const float* weighted) {
  // 3.4: the best delay of each of three ranges; a shorter one wins when it
  // reaches 85 % of the longer one's normalised correlation.
  float r1, r2, r3;
  int t1 = BestCorrelation(weighted, 80, kMaxDelay, &r1);
  int t2 = BestCorrelation(weighted, 40, 79, &r2);
  int t3 = BestCorrelation(weighted, 20, 39, &r3);
  int t = t1;
  float r = r1;
  if (r2 >= 0.85f * r) {
    t = t2;
    r = r2;
  }
  if (r3 >= 0.85f * r) t = t3;
  return t;
}

void ConvolveResponse(const float* in, const float h[kSubframeSamples], float* out) {
  for (int n = 0; n < kSubframeSamples; n++) {
    float s = 0;
    for (int i = 0; i <= n; i++) s += in[i] * h[n - i];
    out[n] = s;
  }
}

void SearchAdaptiveCodebook(const int16_t* excitation, int s, FrameRate rate, int16_t first_delay, int open_loop,
                            const float x[kSubframeSamples], const float h[kSubframeSamples], PitchChoice* out) {
  const int offset = kExcitationHistory + s * kSubframeSamples;
  int16_t scratch[kExcitationHistory + kFrameSamples];
  const int candidates = s == 0 ? 256 : (rate == FrameRate::Low ? 16 : 32);
  double best_score = -1;
  bool have = false;
  for (int index = 0; index < candidates; index++) {
    int16_t delay = first_delay, fraction = 0;
    DecodePitchDelay(uint16_t(index), s, rate, &delay, &fraction);
    // The first subframe searches near the open-loop estimate; its index
    // can carry every delay of 20 to 143.
    if (s == 0 && (delay < open_loop - 3 || delay > open_loop + 3)) continue;
    memcpy(scratch, excitation, (offset + kSubframeSamples) * sizeof scratch[0]);
    AdaptiveCodebook(scratch + offset, delay, fraction);
    float v[kSubframeSamples], y[kSubframeSamples];
    for (int n = 0; n < kSubframeSamples; n++) v[n] = scratch[offset + n];
    ConvolveResponse(v, h, y);
    double xy = 0, yy = 0;
    for (int n = 0; n < kSubframeSamples; n++) {
      xy += double(x[n]) * y[n];
      yy += double(y[n]) * y[n];
    }
    const double score = (xy > 0 && yy > 0) ? xy * xy / yy : 0;
    if (!have || score > best_score) {
      have = true;
      best_score = score;
      out->index = uint16_t(index);
      out->delay = delay;
      memcpy(out->v, scratch + offset, sizeof out->v);
      memcpy(out->y, y, sizeof out->y);
      float g = yy > 0 ? float(xy / yy) : 0.0f;
      out->gain = g < 0 ? 0 : (g > 1.2f ? 1.2f : g);
    }
  }
}

}  // namespace orsunenc
