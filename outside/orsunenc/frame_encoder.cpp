// One frame through the encoder (G.729 3.1 to 3.10 in the order of Fig. 2):
// pre-processing and LP analysis, LSP quantisation, then for each subframe
// the target signal, the adaptive codebook, the fixed codebook and the
// gains, each subframe closed by the decoder's own decoding of what was
// chosen.
#include "frame_encoder.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "codebook_search.h"
#include "excitation.h"
#include "g729_tables.h"
#include "lsp_decoder.h"
#include "lsp_quantizer.h"
#include "pitch_search.h"
#include "smallest_few.h"

namespace orsunenc {

using namespace voicecodec;

namespace {

constexpr int kPastSamples = 120;
constexpr int kLookahead = 40;
// Perceptual weighting W(z) = A(z/g1) / A(z/g2) (3.3).
constexpr float kGamma1 = 0.94f;
constexpr float kGamma2 = 0.6f;

// A frequency spacing from which the first frame starts (as the decoder's).
constexpr int16_t kInitialLsp[kLpOrder] = {30000, 26000, 21000, 15000, 8000, 0, -8000, -15000, -21000, -26000};

void Weight(const float a[kLpOrder + 1], float gamma, float out[kLpOrder + 1]) {
  float g = 1;
  for (int i = 0; i <= kLpOrder; i++, g *= gamma) out[i] = a[i] * g;
}

// y = x through the all-zero filter num, then through 1 / den; each filter
// runs on from its own memory of past inputs (x) and outputs (y).
void PoleZeroFilter(const float num[kLpOrder + 1], const float den[kLpOrder + 1], const float* x, float* y, int n,
                    const float x_past[kLpOrder], const float y_past[kLpOrder]) {
  float xb[kLpOrder + kFrameSamples], yb[kLpOrder + kFrameSamples];
  memcpy(xb, x_past, kLpOrder * sizeof(float));
  memcpy(yb, y_past, kLpOrder * sizeof(float));
  memcpy(xb + kLpOrder, x, n * sizeof(float));
  // The all-zero part for every sample first, tap by tap (this loop
  // vectorises), then the recursive part sample by sample, the oldest
  // outputs first: the next sample then waits on the newest output's one
  // product only, not on a chain of ten.
  float acc[kFrameSamples] = {};
  for (int j = 0; j <= kLpOrder; j++) {
    const float nj = num[j];
    const float* xj = xb + kLpOrder - j;
    for (int i = 0; i < n; i++) acc[i] += nj * xj[i];
  }
  for (int i = 0; i < n; i++) {
    float s = acc[i];
    for (int j = kLpOrder; j >= 1; j--) s -= den[j] * yb[kLpOrder + i - j];
    yb[kLpOrder + i] = s;
  }
  memcpy(y, yb + kLpOrder, n * sizeof(float));
}

// The entries of the rate's conjugate gain codebooks (3.9.2, Annex D): the
// pitch gain and the correction factor of the predicted fixed gain, to
// which the decoded fixed gain is proportional; and the entry with the
// largest factor.
struct GainTable {
  int entries;
  float gain_pitch[128];
  float factor[128];
  int largest;
  explicit GainTable(FrameRate rate) {
    entries = rate == FrameRate::Low ? 64 : 128;
    largest = 0;
    for (int index = 0; index < entries; index++) {
      if (rate == FrameRate::Low) {
        const int i1 = kGainMap1Low[(index >> 3) & 7], i2 = kGainMap2Low[index & 7];
        gain_pitch[index] = (kGainBook1Low[i1][0] + kGainBook2Low[i2][0]) / 16384.0f;
        factor[index] = float(kGainBook1Low[i1][1] + kGainBook2Low[i2][1]);
      } else {
        const int i1 = kGainMap1[(index >> 4) & 7], i2 = kGainMap2[index & 15];
        gain_pitch[index] = (kGainBook1[i1][0] + kGainBook2[i2][0]) / 16384.0f;
        factor[index] = float(kGainBook1[i1][1] + kGainBook2[i2][1]);
      }
      if (factor[index] > factor[largest]) largest = index;
    }
  }
};

// Gain quantisation (3.9.2): every entry of the rate's codebooks is scored
// by the weighted error it leaves, with the fixed gain scaled from one
// decoding of the predicted gain; the best few are then decoded exactly
// by the decoder's own gain decoding and the best of those is kept, its
// error reported.
uint16_t QuantizeGains(FrameRate rate, const int16_t code[kSubframeSamples], const int16_t past_energy[4],
                       const float x[kSubframeSamples], const float y[kSubframeSamples],
                       const float z[kSubframeSamples], double* error_out) {
  double xx = 0, xy = 0, yy = 0, xz = 0, zz = 0, yz = 0;
  for (int n = 0; n < kSubframeSamples; n++) {
    xx += double(x[n]) * x[n];
    xy += double(x[n]) * y[n];
    yy += double(y[n]) * y[n];
    xz += double(x[n]) * z[n];
    zz += double(z[n]) * z[n];
    yz += double(y[n]) * z[n];
  }
  auto error = [&](double p, double c) {
    return xx - 2 * p * xy - 2 * c * xz + p * p * yy + c * c * zz + 2 * p * c * yz;
  };
  auto decode = [&](int index, double* p, double* c) {
    int16_t energy[4];
    memcpy(energy, past_energy, sizeof energy);
    int16_t gp, gc;
    DecodeGains(uint16_t(index), rate, code, energy, &gp, &gc);
    *p = gp / 16384.0;
    *c = gc / 2.0;
  };
  static const GainTable low(FrameRate::Low), normal(FrameRate::Normal);
  const GainTable& table = rate == FrameRate::Low ? low : normal;

  // The fixed gain per unit of correction factor, from the largest factor.
  double unused, reference_gain;
  decode(table.largest, &unused, &reference_gain);
  const double per_factor = reference_gain / table.factor[table.largest];

  // Every entry's error first (a loop that vectorises), then the best few.
  constexpr int kExact = 4;
  double errors[128];
  for (int index = 0; index < table.entries; index++) {
    errors[index] = error(table.gain_pitch[index], table.factor[index] * per_factor);
  }
  int candidates[kExact];
  double candidate_error[kExact];
  SmallestFew<double, kExact>(errors, table.entries, candidates, candidate_error);
  double best = DBL_MAX;
  uint16_t best_index = 0;
  for (int k = 0; k < kExact; k++) {
    double p, c;
    decode(candidates[k], &p, &c);
    const double e = error(p, c);
    if (e < best) {
      best = e;
      best_index = uint16_t(candidates[k]);
    }
  }
  *error_out = best;
  return best_index;
}

}  // namespace

void ResetFrameEncoder(FrameEncoder* f) {
  memset(f, 0, sizeof *f);
  ResetFrameDecoder(&f->decoder);
  ResetHighPass(&f->high_pass);
  memcpy(f->lsp, kInitialLsp, sizeof f->lsp);
  for (int i = 0; i < kLpOrder; i++) f->lsf[i] = float(acos(kInitialLsp[i] / 32768.0) * 8192.0);
}

void EncodeFrame(FrameEncoder* f, const int16_t pcm[kFrameSamples], FrameRate rate, FrameConstraint constraint,
                 uint8_t* frame) {
  // Pre-processing into the analysis buffer.
  memmove(f->speech, f->speech + kFrameSamples, (kWindowLength - kFrameSamples) * sizeof(float));
  HighPassFilter(&f->high_pass, pcm, f->speech + kWindowLength - kFrameSamples, kFrameSamples);
  const float* speech = f->speech + kPastSamples;  // the frame being coded

  // LP analysis and LSFs; a frame whose roots cannot all be found keeps
  // the last frame's.
  double a_lp[kLpOrder + 1];
  AnalyseLp(f->speech, a_lp);
  float lsf[kLpOrder];
  memcpy(lsf, f->lsf, sizeof lsf);
  LpToLsf(a_lp, lsf);
  int16_t lsp[kLpOrder];
  for (int i = 0; i < kLpOrder; i++) {
    double c = cos(lsf[i] / 8192.0) * 32768.0;
    lsp[i] = int16_t(c > 32767 ? 32767 : c < -32768 ? -32768 : lrint(c));
  }

  // Unquantised LP filters of both subframes for the weighting (3.2.5), in
  // the decoder's arithmetic.
  int16_t a_unq[2][kLpOrder + 1];
  InterpolateLp(f->lsp, lsp, a_unq);
  memcpy(f->lsp, lsp, sizeof lsp);
  memcpy(f->lsf, lsf, sizeof lsf);
  float num[2][kLpOrder + 1], den[2][kLpOrder + 1];
  for (int s = 0; s < 2; s++) {
    float a[kLpOrder + 1];
    for (int i = 0; i <= kLpOrder; i++) a[i] = a_unq[s][i] / 4096.0f;
    Weight(a, kGamma1, num[s]);
    Weight(a, kGamma2, den[s]);
  }

  // Weighted speech and the open-loop pitch (3.4).
  memmove(f->weighted, f->weighted + kFrameSamples, kWeightedHistory * sizeof(float));
  float* weighted = f->weighted + kWeightedHistory;
  for (int s = 0; s < 2; s++) {
    const int at = s * kSubframeSamples;
    PoleZeroFilter(num[s], den[s], speech + at, weighted + at, kSubframeSamples, speech + at - kLpOrder,
                   weighted + at - kLpOrder);
  }
  const int open_loop = OpenLoopPitch(weighted);

  // LSP quantisation, then the decoder's own LP filters of the frame.
  FrameParameters p;
  memset(&p, 0, sizeof p);
  p.rate = rate;
  QuantizeLsf(lsf, f->decoder.lsf_history, constraint, p.lsp);
  int16_t a_q[2][kLpOrder + 1];
  DecodeFrameLp(&f->decoder, p, a_q, false);  // the decoder will report its own corrections

  int16_t first_delay = 0;
  for (int s = 0; s < 2; s++) {
    const int at = s * kSubframeSamples;
    float aq[kLpOrder + 1];
    for (int i = 0; i <= kLpOrder; i++) aq[i] = a_q[s][i] / 4096.0f;

    // Impulse response of W(z) / A^(z) (3.5).
    float h[kSubframeSamples];
    {
      float impulse[kSubframeSamples] = {1.0f};
      float zeros[kLpOrder] = {0};
      float t[kSubframeSamples];
      const float one[kLpOrder + 1] = {1.0f};
      PoleZeroFilter(num[s], aq, impulse, t, kSubframeSamples, zeros, zeros);
      PoleZeroFilter(one, den[s], t, h, kSubframeSamples, zeros, zeros);
    }

    // Target (3.6): the weighted difference between the speech and the
    // decoder's synthesis filter ringing on from its memory.
    float x[kSubframeSamples];
    {
      float ring[kSubframeSamples], error[kSubframeSamples];
      float memory[kLpOrder], zeros_in[kSubframeSamples] = {0};
      for (int i = 0; i < kLpOrder; i++) memory[i] = f->decoder.synthesis_memory[i];
      const float one[kLpOrder + 1] = {1.0f};
      float unused[kLpOrder] = {0};
      PoleZeroFilter(one, aq, zeros_in, ring, kSubframeSamples, unused, memory);
      for (int n = 0; n < kSubframeSamples; n++) error[n] = speech[at + n] - ring[n];
      PoleZeroFilter(num[s], den[s], error, x, kSubframeSamples, f->error, f->weighted_error);
    }

    // Adaptive codebook (3.7), then for each of its best candidates the
    // fixed codebook and the gains; the candidate that leaves the smallest
    // weighted error wins.
    PitchChoice pitch[kPitchCandidates];
    const int pitch_count = SearchAdaptiveCodebook(f->decoder.excitation, s, rate, first_delay, open_loop, x, h, pitch);
    double best_error = DBL_MAX;
    ResponseCorrelations response;
    response.valid = false;
    FrameParameters::Subframe best{};
    int16_t best_delay = 0;
    for (int k = 0; k < pitch_count; k++) {
      FrameParameters::Subframe sf{};
      sf.pitch = pitch[k].index;

      // Fixed codebook (3.8) on the target without the pitch part, with the
      // decoder's pitch sharpening folded into the impulse response.
      float x2[kSubframeSamples], hs[kSubframeSamples];
      for (int n = 0; n < kSubframeSamples; n++) x2[n] = x[n] - pitch[k].gain * pitch[k].y[n];
      memcpy(hs, h, sizeof hs);
      const float beta = f->decoder.sharpening / 16384.0f;
      for (int n = pitch[k].delay; n < kSubframeSamples; n++) hs[n] += beta * hs[n - pitch[k].delay];
      SearchFixedCodebook(rate, x2, hs, &response, sf.code);

      // Gains (3.9) on the fixed vector exactly as the decoder builds it.
      int16_t code[kSubframeSamples];
      FixedCodebook(sf.code, rate, code);
      SharpenFixedVector(code, pitch[k].delay, f->decoder.sharpening);
      float codef[kSubframeSamples], z[kSubframeSamples];
      for (int n = 0; n < kSubframeSamples; n++) codef[n] = code[n] / 8192.0f;
      ConvolveResponse(codef, h, z, true);
      double error;
      sf.gain = QuantizeGains(rate, code, f->decoder.past_energy, x, pitch[k].y, z, &error);
      if (error < best_error) {
        best_error = error;
        best = sf;
        best_delay = pitch[k].delay;
      }
    }
    p.subframe[s] = best;
    if (s == 0) first_delay = best_delay;

    // The decoder decodes the subframe; the memories follow what it made.
    int16_t delay = first_delay;
    DecodeSubframe(&f->decoder, p, s, a_q[s], &delay);
    const int16_t* synthesis = FrameSpeech(&f->decoder) + at;
    float error[kSubframeSamples], weighted_error[kSubframeSamples];
    for (int n = 0; n < kSubframeSamples; n++) error[n] = speech[at + n] - synthesis[n];
    PoleZeroFilter(num[s], den[s], error, weighted_error, kSubframeSamples, f->error, f->weighted_error);
    memcpy(f->error, error + kSubframeSamples - kLpOrder, sizeof f->error);
    memcpy(f->weighted_error, weighted_error + kSubframeSamples - kLpOrder, sizeof f->weighted_error);
  }
  EndFrame(&f->decoder);
  PackFrame(p, frame);
}

}  // namespace orsunenc
