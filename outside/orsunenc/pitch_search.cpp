// Open-loop and closed-loop pitch search (G.729 3.4 and 3.7). The closed
// loop tries each candidate index with the decoder's own delay decoding and
// interpolation, so the vector it scores is the one the decoder will build.
#include "pitch_search.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "excitation.h"
#include "g729_tables.h"

namespace orsunenc {

using namespace voicecodec;

namespace {

constexpr int kMinDelay = 20;
constexpr int kDelays = kMaxDelay - kMinDelay + 1;

// Best normalised correlation of the frame with its past in [lo, hi], from
// the correlations c[t - kMinDelay] of every delay.
int BestCorrelation(const float* w, const float c[kDelays], int lo, int hi, float* normalised) {
  float best = -FLT_MAX;
  int best_t = lo;
  for (int t = lo; t <= hi; t++) {
    if (c[t - kMinDelay] > best) {
      best = c[t - kMinDelay];
      best_t = t;
    }
  }
  float e = 0;
  for (int n = 0; n < kFrameSamples; n++) e += w[n - best_t] * w[n - best_t];
  *normalised = best / sqrtf(e > 1.0f ? e : 1.0f);
  return best_t;
}

}  // namespace

int OpenLoopPitch(const float* weighted) {
  // The correlation of the frame with its past at every delay of 20 to 143,
  // sample by sample over all delays at once: the past read backwards is
  // contiguous in the delay, so the loop over delays vectorises, and each
  // delay still sums its products in the order of n.
  float reversed[kFrameSamples + kMaxDelay];  // reversed[j] = weighted[kFrameSamples - 1 - j]
  for (int j = 0; j < kFrameSamples + kMaxDelay; j++) reversed[j] = weighted[kFrameSamples - 1 - j];
  float c[kDelays] = {};
  for (int n = 0; n < kFrameSamples; n++) {
    const float wn = weighted[n];
    const float* past = reversed + (kFrameSamples - 1 - n) + kMinDelay;  // past[t - 20] = weighted[n - t]
    for (int k = 0; k < kDelays; k++) c[k] += wn * past[k];
  }
  // 3.4: the best delay of each of three ranges; a shorter one wins when it
  // reaches 85 % of the longer one's normalised correlation.
  float r1, r2, r3;
  int t1 = BestCorrelation(weighted, c, 80, kMaxDelay, &r1);
  int t2 = BestCorrelation(weighted, c, 40, 79, &r2);
  int t3 = BestCorrelation(weighted, c, 20, 39, &r3);
  int t = t1;
  float r = r1;
  if (r2 >= 0.85f * r) {
    t = t2;
    r = r2;
  }
  if (r3 >= 0.85f * r) t = t3;
  return t;
}

void ConvolveResponse(const float* in, const float h[kSubframeSamples], float* out, bool sparse) {
  // h behind 40 zeros, so that every input sample adds over the whole
  // subframe with one fixed-length loop (which the compiler vectorises).
  float padded[2 * kSubframeSamples];
  for (int n = 0; n < kSubframeSamples; n++) {
    padded[n] = 0;
    padded[kSubframeSamples + n] = h[n];
  }
  float acc[kSubframeSamples] = {0};
  for (int i = 0; i < kSubframeSamples; i++) {
    const float v = in[i];
    if (sparse && v == 0) continue;
    const float* hp = padded + kSubframeSamples - i;
    for (int n = 0; n < kSubframeSamples; n++) acc[n] += v * hp[n];
  }
  for (int n = 0; n < kSubframeSamples; n++) out[n] = acc[n];
}

namespace {

struct Candidate {
  int16_t delay, fraction;
};

// Taps of the decoder's interpolation filter for each phase, laid out
// contiguously: phase[p][i] = filter[p + 3 i].
struct InterpolationTaps {
  float phase[3][10];
  float phase_mirror[4][10];  // for phase 3 - p
  InterpolationTaps() {
    for (int p = 0; p < 3; p++) {
      for (int i = 0; i < 10; i++) phase[p][i] = kPitchInterpolation[p + 3 * i] / 32768.0f;
    }
    for (int p = 0; p < 4; p++) {
      for (int i = 0; i < 10; i++) phase_mirror[p][i] = kPitchInterpolation[p + 3 * i] / 32768.0f;
    }
  }
};
const InterpolationTaps kTaps;

// A delay with a fraction of -1, 0 or 1 third as the interpolation reads
// it: a whole number of samples back (the lag) and a phase of 0 to 2 thirds.
struct Lag {
  int lag, phase;
};
Lag LagOf(int delay, int fraction) {
  if (fraction > 0) return {delay + 1, 3 - fraction};
  return {delay, -fraction};
}

// With lags from here on the interpolation reads only past excitation,
// never the subframe it writes.
constexpr int kPastOnlyLag = kSubframeSamples + 10;

// The decoder's interpolation of the past excitation at delay - fraction/3
// (4.1.2), in floating point for scoring candidates; exc[0..39] is written
// and, for delays below 40, read back as the decoder does.
void InterpolateExcitation(float* exc, int delay, int fraction) {
  const Lag l = LagOf(delay, fraction);
  const float* x0 = exc - l.lag;
  const float* c1 = kTaps.phase[l.phase];
  const float* c2 = kTaps.phase_mirror[3 - l.phase];
  if (l.lag >= kPastOnlyLag) {
    // Only past excitation is read: the taps can run over the whole
    // subframe at once.
    float out[kSubframeSamples] = {0};
    for (int i = 0; i < 10; i++) {
      const float a = c1[i], b = c2[i];
      for (int j = 0; j < kSubframeSamples; j++) out[j] += x0[j - i] * a + x0[j + 1 + i] * b;
    }
    for (int j = 0; j < kSubframeSamples; j++) exc[j] = out[j];
    return;
  }
  for (int j = 0; j < kSubframeSamples; j++, x0++) {
    float s = 0;
    for (int i = 0; i < 10; i++) s += x0[-i] * c1[i] + x0[1 + i] * c2[i];
    exc[j] = s;
  }
}

// The first sample of that interpolation, for a lag that reads only the past.
float InterpolateFirst(const float* exc, Lag l) {
  const float* x0 = exc - l.lag;
  const float* c1 = kTaps.phase[l.phase];
  const float* c2 = kTaps.phase_mirror[3 - l.phase];
  float s = 0;
  for (int i = 0; i < 10; i++) s += x0[-i] * c1[i] + x0[1 + i] * c2[i];
  return s;
}

}  // namespace

int SearchAdaptiveCodebook(const int16_t* excitation, int s, FrameRate rate, int16_t first_delay, int open_loop,
                           const float x[kSubframeSamples], const float h[kSubframeSamples],
                           PitchChoice out[kPitchCandidates]) {
  const int offset = kExcitationHistory + s * kSubframeSamples;
  float history[kExcitationHistory + kFrameSamples];
  for (int i = 0; i < offset; i++) history[i] = excitation[i];
  const int candidates = s == 0 ? 256 : (rate == FrameRate::Low ? 16 : 32);

  // The best few candidates, best first.
  Candidate table[256];
  int kept = 0;
  int kept_index[kPitchCandidates];
  double kept_score[kPitchCandidates];
  // Per phase, the filtered vector of the last lag scored. Where the lag is
  // one more and only past excitation is read, the interpolated vector is
  // the last one a sample later with one new first sample, so its filtered
  // vector follows from the last one with 40 products instead of a
  // convolution: y(n) = y_last(n - 1) + v(0) h(n).
  struct Filtered {
    int lag = -1;
    float y[kSubframeSamples];
  } last[3];
  auto score = [&](int index) {
    const Candidate& c = table[index];
    const Lag l = LagOf(c.delay, c.fraction);
    Filtered& f = last[l.phase];
    float y[kSubframeSamples];
    if (l.lag == f.lag + 1 && f.lag >= kPastOnlyLag) {
      const float v0 = InterpolateFirst(history + offset, l);
      y[0] = v0 * h[0];
      for (int n = 1; n < kSubframeSamples; n++) y[n] = f.y[n - 1] + v0 * h[n];
    } else {
      InterpolateExcitation(history + offset, c.delay, c.fraction);
      ConvolveResponse(history + offset, h, y, false);
    }
    f.lag = l.lag;
    memcpy(f.y, y, sizeof y);
    // In four interleaved partial sums, which run side by side.
    double xy4[4] = {}, yy4[4] = {};
    for (int n = 0; n < kSubframeSamples; n += 4) {
      for (int q = 0; q < 4; q++) {
        xy4[q] += double(x[n + q]) * y[n + q];
        yy4[q] += double(y[n + q]) * y[n + q];
      }
    }
    const double xy = (xy4[0] + xy4[1]) + (xy4[2] + xy4[3]), yy = (yy4[0] + yy4[1]) + (yy4[2] + yy4[3]);
    const double value = (xy > 0 && yy > 0) ? xy * xy / yy : 0;
    if (kept == kPitchCandidates && value <= kept_score[kept - 1]) return;
    int k = kept < kPitchCandidates ? kept++ : kept - 1;
    for (; k > 0 && kept_score[k - 1] < value; k--) {
      kept_score[k] = kept_score[k - 1];
      kept_index[k] = kept_index[k - 1];
    }
    kept_score[k] = value;
    kept_index[k] = index;
  };
  // Whole delays first (the first subframe near the open-loop estimate; its
  // index can carry every delay of 20 to 143), then the fractions within a
  // sample of the best one.
  if (s == 0) {
    // The first subframe's index stands alone: decoded once for all frames.
    static const struct FirstTable {
      Candidate c[256];
      FirstTable() {
        for (int index = 0; index < 256; index++) {
          DecodePitchDelay(uint16_t(index), 0, FrameRate::Normal, &c[index].delay, &c[index].fraction);
        }
      }
    } first;
    memcpy(table, first.c, sizeof first.c);
  } else {
    for (int index = 0; index < candidates; index++) {
      table[index].delay = first_delay;
      DecodePitchDelay(uint16_t(index), s, rate, &table[index].delay, &table[index].fraction);
    }
  }
  for (int index = 0; index < candidates; index++) {
    const Candidate& c = table[index];
    if (c.fraction != 0 || (s == 0 && (c.delay < open_loop - 3 || c.delay > open_loop + 3))) continue;
    score(index);
  }
  const int16_t whole = table[kept_index[0]].delay;
  for (int index = 0; index < candidates; index++) {
    const Candidate& c = table[index];
    if (c.fraction == 0 || c.delay < whole - 1 || c.delay > whole + 1) continue;
    score(index);
  }

  // A runner-up well behind the best is not worth its codebook search.
  while (kept > 1 && kept_score[kept - 1] < 0.9 * kept_score[0]) kept--;

  // The kept vectors exactly as the decoder will build them.
  for (int k = 0; k < kept; k++) {
    PitchChoice* choice = &out[k];
    const Candidate& c = table[kept_index[k]];
    int16_t scratch[kExcitationHistory + kFrameSamples];
    memcpy(scratch, excitation, offset * sizeof scratch[0]);
    AdaptiveCodebook(scratch + offset, c.delay, c.fraction);
    choice->index = uint16_t(kept_index[k]);
    choice->delay = c.delay;
    float v[kSubframeSamples];
    for (int n = 0; n < kSubframeSamples; n++) v[n] = scratch[offset + n];
    ConvolveResponse(v, h, choice->y, false);
    double xy = 0, yy = 0;
    for (int n = 0; n < kSubframeSamples; n++) {
      xy += double(x[n]) * choice->y[n];
      yy += double(choice->y[n]) * choice->y[n];
    }
    const float g = yy > 0 ? float(xy / yy) : 0.0f;
    choice->gain = g < 0 ? 0 : (g > 1.2f ? 1.2f : g);
  }
  return kept;
}

}  // namespace orsunenc
