// One frame through the decoder: LP filter, two subframes of excitation and
// synthesis, post-filter and post-processing (G.729 4.1 and 4.2, with the
// Annex D and Annex E variants chosen by the frame's rate).
#include "frame_decoder.h"

#include <string.h>

#include "excitation.h"
#include "fixed_point.h"
#include "g729_tables.h"
#include "lp_filters.h"
#include "lsp_decoder.h"
#include "postfilter.h"

namespace voicecodec {

using namespace fx;

namespace {

constexpr int16_t kSharpeningMin = 3277;   // 0.2, Q14
constexpr int16_t kSharpeningMax = 13017;  // 0.8, Q14
// LSP vector before the first frame (cosines of equally spaced frequencies).
constexpr int16_t kInitialLsp[kLpOrder] = {30000, 26000, 21000, 15000, 8000, 0, -8000, -15000, -21000, -26000};

}  // namespace

void ResetFrameDecoder(FrameDecoder* d) {
  memset(d, 0, sizeof *d);
  memcpy(d->previous_lsp, kInitialLsp, sizeof d->previous_lsp);
  for (int k = 0; k < 4; k++) memcpy(d->lsf_history[k], kLspInitialLsf, sizeof d->lsf_history[k]);
  for (int k = 0; k < 4; k++) d->past_energy[k] = -14336;  // -14 dB in Q10
  d->sharpening = kSharpeningMin;
  d->previous_delay = 60;
  d->tracker.previous_pitch = 30;
  ResetPostFilter(&d->post_filter);
  ResetPostProcess(&d->post_process);
}

void DecodeFrameLp(FrameDecoder* d, const FrameParameters& p, int16_t a[2][kLpOrder + 1], bool report) {
  int16_t lsp[kLpOrder];
  DecodeLsp(p.lsp, d->lsf_history, lsp, report);
  InterpolateLp(d->previous_lsp, lsp, a);
  memcpy(d->previous_lsp, lsp, sizeof lsp);
}

void DecodeSubframe(FrameDecoder* d, const FrameParameters& p, int s, const int16_t a[kLpOrder + 1], int16_t* delay) {
  const FrameRate rate = p.rate;
  const FrameParameters::Subframe& sf = p.subframe[s];
  int16_t* sub_exc = FrameExcitation(d) + s * kSubframeSamples;
  int16_t* sub_speech = FrameSpeech(d) + s * kSubframeSamples;

  // Pitch delay; a failed parity check repeats the previous delay (4.1.2).
  int16_t fraction = 0;
  if (s == 0 && p.parity_error) {
    *delay = d->previous_delay;
    if (rate == FrameRate::High) {
      fraction = d->previous_fraction;
    } else {
      fraction = 0;
      d->previous_delay = add(d->previous_delay, 1);
      if (d->previous_delay > kPitchMax) d->previous_delay = kPitchMax;
    }
  } else {
    DecodePitchDelay(sf.pitch, s, rate, delay, &fraction);
    d->previous_delay = *delay;
    d->previous_fraction = fraction;
  }
  AdaptiveCodebook(sub_exc, *delay, fraction);
  if (rate == FrameRate::High) {
    TrackPitch(&d->tracker, &d->previous_delay, &d->previous_fraction);
  } else {
    int16_t tracked_delay = d->previous_delay, tracked_fraction = d->previous_fraction;
    TrackPitch(&d->tracker, &tracked_delay, &tracked_fraction);
  }

  int16_t code[kSubframeSamples];
  FixedCodebook(sf.code, rate, code);
  SharpenFixedVector(code, *delay, d->sharpening);
  int16_t gain_pitch, gain_code;
  DecodeGains(sf.gain, rate, code, d->past_energy, &gain_pitch, &gain_code);
  d->sharpening = gain_pitch;
  if (d->sharpening > kSharpeningMax) d->sharpening = kSharpeningMax;
  if (d->sharpening < kSharpeningMin) d->sharpening = kSharpeningMin;

  // Total excitation (4.1.5): pitch gain Q14, fixed gain Q1, code Q13, excitation Q0.
  for (int i = 0; i < kSubframeSamples; i++) {
    int32_t t = L_mac(L_mult(sub_exc[i], gain_pitch), code[i], gain_code);
    sub_exc[i] = round16(L_shl(t, 1));
  }

  // Synthesis (4.1.5); on overflow the whole excitation history is scaled
  // down by 4 and the subframe synthesised again.
  bool overflow = LpSynthesis(a, sub_exc, sub_speech, kSubframeSamples, d->synthesis_memory);
  if (overflow) {
    for (int i = 0; i < kExcitationHistory + kFrameSamples; i++) d->excitation[i] = shr(d->excitation[i], 2);
  }
  if (rate == FrameRate::Low) {
    int16_t dispersed[kSubframeSamples];
    DisperseExcitation(&d->dispersion, sub_exc, code, gain_code, gain_pitch, dispersed);
    LpSynthesis(a, dispersed, sub_speech, kSubframeSamples, d->synthesis_memory);
  } else {
    if (overflow) LpSynthesis(a, sub_exc, sub_speech, kSubframeSamples, d->synthesis_memory);
    NoteGainsForDispersion(&d->dispersion, gain_pitch, gain_code);
  }
  memcpy(d->synthesis_memory, sub_speech + kSubframeSamples - kLpOrder, sizeof d->synthesis_memory);
}

void EndFrame(FrameDecoder* d) {
  memmove(d->excitation, d->excitation + kFrameSamples, kExcitationHistory * sizeof d->excitation[0]);
  memmove(d->speech, d->speech + kFrameSamples, kLpOrder * sizeof d->speech[0]);
}

void DecodeFrame(FrameDecoder* d, const FrameParameters& p, int16_t out[kFrameSamples]) {
  int16_t a[2][kLpOrder + 1];
  DecodeFrameLp(d, p, a);
  int16_t delay = 0;
  DecodeSubframe(d, p, 0, a[0], &delay);
  const int16_t first_delay = delay;
  DecodeSubframe(d, p, 1, a[1], &delay);

  // Post-filter with the first subframe's delay for both subframes, then
  // the high-pass post-processing.
  SetPostFilterParameters(&d->post_filter, p.rate);
  int16_t voicing = 0;
  const int16_t* speech = FrameSpeech(d);
  for (int s = 0; s < 2; s++) {
    int16_t v = PostFilterSubframe(&d->post_filter, first_delay, speech + s * kSubframeSamples, a[s],
                                   out + s * kSubframeSamples);
    if (v != 0) voicing = v;
  }
  d->post_filter.voicing = voicing;
  PostProcess(&d->post_process, out);
  EndFrame(d);
}

}  // namespace voicecodec
