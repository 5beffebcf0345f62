// LSP decoding and conversion to LP coefficients (G.729 3.2.4 to 3.2.6).
#pragma once

#include <stdint.h>

#include "frame_decoder.h"

namespace voicecodec {

// Decodes L0..L3 (index[0] = L0+L1, index[1] = L2+L3) into a stable LSP
// vector (Q15); lsf_history (Q13) holds the quantiser outputs of the last
// four frames and is advanced by one frame. With report, a correction of
// the lowest or highest LSF is announced on the standard output.
void DecodeLsp(const uint16_t index[2], int16_t lsf_history[4][kLpOrder], int16_t lsp_out[kLpOrder],
               bool report = true);

// LSP (Q15) to LP coefficients a[0..10] (Q12, a[0] = 1).
void LspToLp(const int16_t lsp[kLpOrder], int16_t a[kLpOrder + 1]);

// LP coefficients of both subframes: subframe 1 from the mean of the
// previous and the current LSP, subframe 2 from the current LSP.
void InterpolateLp(const int16_t previous_lsp[kLpOrder], const int16_t lsp[kLpOrder],
                   int16_t a[2][kLpOrder + 1]);

}  // namespace voicecodec
