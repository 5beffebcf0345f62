// Pitch analysis: the open-loop estimate on the weighted speech (G.729 3.4)
// and the closed-loop search of the adaptive codebook (3.7) over the delays
// that the rate's pitch index can carry.
#pragma once

#include <stdint.h>

#include "frame_decoder.h"

namespace orsunenc {

constexpr int kMaxDelay = voicecodec::kPitchMax;  // 143

// Open-loop delay of one frame: weighted points at the frame's 80 samples,
// with kMaxDelay samples of history before them. Shorter delays are
// preferred when they correlate nearly as well, to avoid multiples.
int OpenLoopPitch(const float* weighted);

struct PitchChoice {
  uint16_t index;  // P1 or P2
  int16_t delay;   // integer part, as the decoder reads it
  float y[voicecodec::kSubframeSamples];  // the adaptive vector, as the decoder builds it, through the
                                          // weighted synthesis filter
  float gain;                               // optimal unquantised gain, 0 to 1.2
};

// Closed-loop search of subframe s. excitation: the decoder's excitation
// buffer (history, then the frame's subframes); first_delay: the first
// subframe's integer delay (second subframe only); open_loop: the frame's
// open-loop delay; x: the target; h: the weighted synthesis filter's
// impulse response. Writes the best candidates, best first, and answers
// how many (at least one; a runner-up only when it scores nearly as well).
constexpr int kPitchCandidates = 2;
int SearchAdaptiveCodebook(const int16_t* excitation, int s, voicecodec::FrameRate rate, int16_t first_delay,
                           int open_loop, const float x[voicecodec::kSubframeSamples],
                           const float h[voicecodec::kSubframeSamples], PitchChoice out[kPitchCandidates]);

// Zero-state convolution of 40 samples with h (40 taps). sparse: most of
// the input is zero (a fixed-codebook vector), and its zeros are skipped.
void ConvolveResponse(const float* in, const float h[voicecodec::kSubframeSamples], float* out, bool sparse);

}  // namespace orsunenc
