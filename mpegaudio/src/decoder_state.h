// What an open handle decodes with: synthesis filters, the PCM buffer, the
// Layer I/II subband state and the Layer III decoder. It lives inside the
// handle, so that a decoder's whole state is one allocation made by
// mpeg_Init and decoding itself allocates nothing.
#pragma once

#include <cstdint>

namespace ambrel {

struct DecoderState {
  int32_t lastMode = -1;  // header mode of the previous Layer I/II frame
};

}  // namespace ambrel
