// One 10 ms frame of speech into the parameters of a G.729 frame at 6.4,
// 8 or 11.8 kbit/s, by analysis by synthesis with the decoder's own state in
// the loop: every parameter is chosen against what our decoder will make of
// it, and the decoder's state is advanced by the decoder's own code, so that
// encoder and decoder never drift apart.
#pragma once

#include <stdint.h>

#include "frame_decoder.h"
#include "lp_analysis.h"

namespace orsunenc {

using voicecodec::kFrameSamples;
using voicecodec::kLpOrder;
using voicecodec::kSubframeSamples;

// Restrictions on the frame's bits.
enum class FrameConstraint {
  None,
  NoBlockTag,  // the first two bytes must not read as an HQ or SHQ block tag
};

constexpr int kWeightedHistory = voicecodec::kPitchMax;

struct FrameEncoder {
  voicecodec::FrameDecoder decoder;  // the decoder's state, frame by frame
  HighPass high_pass;
  // Pre-processed speech: 120 past samples, the frame being coded, and 40
  // samples ahead (the encoder's delay of 5 ms).
  float speech[kWindowLength];
  float weighted[kWeightedHistory + kFrameSamples];  // weighted speech, for the open-loop pitch
  float lsf[kLpOrder];             // unquantised, of the last frame (radians x 8192)
  int16_t lsp[kLpOrder];           // the same as cosines, Q15
  float error[kLpOrder];           // speech minus the decoder's synthesis, last samples
  float weighted_error[kLpOrder];  // the same through the weighting filter
};

void ResetFrameEncoder(FrameEncoder* f);

// Takes 80 new samples and encodes the frame that ends 40 samples before
// their end into one packed frame of the rate's size.
void EncodeFrame(FrameEncoder* f, const int16_t pcm[kFrameSamples], voicecodec::FrameRate rate,
                 FrameConstraint constraint, uint8_t* frame);

}  // namespace orsunenc
