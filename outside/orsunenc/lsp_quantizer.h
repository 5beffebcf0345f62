// LSP quantisation (G.729 3.2.4) against the decoder's own codebooks and
// MA predictors, predicting from the decoder's own history.
#pragma once

#include <stdint.h>

#include "frame_decoder.h"
#include "frame_encoder.h"

namespace orsunenc {

// lsf: the frame's line spectral frequencies (radians x 8192, ascending);
// history: the decoder's quantiser outputs of the last four frames. Writes
// L0+L1 (index[0], 8 bits) and L2+L3 (index[1], 10 bits). With
// FrameConstraint::NoBlockTag the two bytes the indices start a frame with
// never read as an HQ or SHQ block tag.
void QuantizeLsf(const float lsf[voicecodec::kLpOrder], const int16_t history[4][voicecodec::kLpOrder],
                 FrameConstraint constraint, uint16_t index[2]);

// Whether a frame starting with these indices begins with an HQ or SHQ tag.
bool IndicesFormBlockTag(uint16_t l0l1, uint16_t l2l3);

}  // namespace orsunenc
