// Excitation of one subframe (G.729 4.1.3 to 4.1.6, Annex D.5, Annex E.4).
#pragma once

#include <stdint.h>

#include "frame_decoder.h"

namespace voicecodec {

// Pitch delay from P1 (subframe 0) or P2 (subframe 1, relative to *delay,
// which then holds the first subframe's integer delay): integer part and
// fraction in thirds (-1, 0, 1). Only the parameter's own bits are read.
void DecodePitchDelay(uint16_t index, int subframe, FrameRate rate, int16_t* delay, int16_t* fraction);

// Adaptive codebook vector: exc[0..39] from exc[-delay-10 .. 39-delay+10].
void AdaptiveCodebook(int16_t* exc, int16_t delay, int16_t fraction);

// Fixed codebook vector (Q13) from the rate's code words.
void FixedCodebook(const uint16_t words[5], FrameRate rate, int16_t code[kSubframeSamples]);

// Pitch sharpening of the fixed vector with the previous pitch gain (Q14).
void SharpenFixedVector(int16_t code[kSubframeSamples], int16_t delay, int16_t sharpening);

// Pitch gain (Q14) and fixed-codebook gain (Q1) from GA+GB; advances the
// past quantised energies (Q10).
void DecodeGains(uint16_t index, FrameRate rate, const int16_t code[kSubframeSamples], int16_t past_energy[4],
                 int16_t* gain_pitch, int16_t* gain_code);

// Annex E pitch tracker; may replace an outlying delay by the stable one.
void TrackPitch(PitchTrackerState* s, int16_t* delay, int16_t* fraction);

// Anti-sparseness memory update at the rates that do not disperse.
void NoteGainsForDispersion(PhaseDispersionState* s, int16_t gain_pitch, int16_t gain_code);

// Annex D anti-sparseness: out = excitation with its fixed part dispersed.
// code (Q13) is the fixed vector; it is left holding the dispersed vector.
void DisperseExcitation(PhaseDispersionState* s, const int16_t exc[kSubframeSamples], int16_t code[kSubframeSamples],
                        int16_t gain_code, int16_t gain_pitch, int16_t out[kSubframeSamples]);

}  // namespace voicecodec
