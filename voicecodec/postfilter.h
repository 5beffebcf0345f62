// Adaptive post-filter and post-processing (G.729 4.2, Annex E.4.3).
#pragma once

#include <stdint.h>

#include "frame_decoder.h"

namespace voicecodec {

// Length of the truncated impulse response of the short-term filter.
constexpr int kShortImpulse = 20;  // 6.4 and 8 kbit/s
constexpr int kLongImpulse = 32;   // 11.8 kbit/s

// Memories zero, gain 1.0, Annex E weightings, voicing 60.
void ResetPostFilter(PostFilterState* s);

// Weightings and impulse-response length for a frame of this rate:
// 6.4 and 8 kbit/s use fixed values; 11.8 kbit/s moves the weightings
// step by step towards the Annex E values (from the 8 kbit/s ones after a
// change of rate).
void SetPostFilterParameters(PostFilterState* s, FrameRate rate);

// Post-filters one subframe: speech (Q0) points at the synthesised
// subframe (speech[-10..-1] are read too), a holds its LP coefficients
// (Q12) and t0 is the integer pitch delay. Answers the delay of the
// harmonic filter (0 when it was not applied).
int16_t PostFilterSubframe(PostFilterState* s, int16_t t0, const int16_t* speech, const int16_t a[kLpOrder + 1],
                           int16_t out[kSubframeSamples]);

void ResetPostProcess(PostProcessState* s);

// High-pass filter and up-scaling of one frame, in place.
void PostProcess(PostProcessState* s, int16_t signal[kFrameSamples]);

}  // namespace voicecodec
