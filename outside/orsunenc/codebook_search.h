// Fixed-codebook search of each rate: four pulses in 17 bits at 8 kbit/s
// (G.729 3.8), two pulses in 11 bits at 6.4 kbit/s (Annex D), ten pulses in
// five 7-bit track words at 11.8 kbit/s (Annex E forward mode).
#pragma once

#include <stdint.h>

#include "frame_decoder.h"

namespace orsunenc {

// The correlations of an impulse response, kept from one search to the
// next: searches with the same response (the pitch sharpening changes it
// only for delays below a subframe) compute them once. Start with valid
// false.
struct ResponseCorrelations {
  bool valid;
  float h[voicecodec::kSubframeSamples];
  float phi[voicecodec::kSubframeSamples][voicecodec::kSubframeSamples];
};

// x: the target after the adaptive codebook's part; h: the impulse
// response of the weighted synthesis filter with the pitch sharpening the
// decoder will apply. Writes the code words as the decoder reads them
// (words[0] = C, words[1] = S; at 11.8 kbit/s the five track words).
void SearchFixedCodebook(voicecodec::FrameRate rate, const float x[voicecodec::kSubframeSamples],
                         const float h[voicecodec::kSubframeSamples], ResponseCorrelations* response,
                         uint16_t words[5]);

}  // namespace orsunenc
