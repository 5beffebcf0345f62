// The voice block layer of the encoder: PCM chunks of one mode into
// scrambled 512-byte blocks with the mode's tag and frame layout, as the
// voice block decoder reads them.
#pragma once

#include <stdint.h>

#include "frame_encoder.h"
#include "voicecodec.h"

namespace orsunenc {

struct VoiceEncoder {
  bool first;            // the next block is the first block of a stream
  FrameEncoder frames;
};

// Starts a new stream.
void ResetVoiceEncoder(VoiceEncoder* e);

// Input samples of one block of this quality (5120, 4080, 2240), or 0 for a
// quality that is not a voice mode.
int BlockInputSamples(int quality);

// Encodes one chunk into one block. Answers false, leaving block and state
// alone, for a quality outside 0 to 2.
bool EncodeVoiceBlock(VoiceEncoder* e, const int16_t* pcm, int quality, uint8_t block[VOICE_BLOCK_BYTES]);

}  // namespace orsunenc
