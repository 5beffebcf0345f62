// The voice block layer: 512 scrambled bytes carrying 28 to 64 coded frames
// of one mode, the mode tags, and the rules by which a stream keeps its mode.
#pragma once

#include <stdint.h>

#include "frame_decoder.h"
#include "voicecodec.h"

namespace voicecodec {

struct VoiceBlockDecoder {
  int32_t LastMode;       // mode of the last accepted block; VOICE_BAD_BLOCK after a reset
  uint64_t BlockCounter;  // decode calls since the last reset, refused blocks included
  FrameDecoder frames;
};

// State of a freshly loaded library, before any reset: last mode 0, no
// blocks counted, frame decoder in its initial state.
void LoadVoiceBlockDecoder(VoiceBlockDecoder* d);

// Starts a new stream: the next block is a first block.
void ResetVoiceBlockDecoder(VoiceBlockDecoder* d);

// Resets the frame decoder only; the stream goes on (the next block is not a first block).
void ResetVoiceFrames(VoiceBlockDecoder* d);

// Removes the mask from the 512 bytes of a stored block.
void UnscrambleVoiceBlock(const uint8_t block[VOICE_BLOCK_BYTES], uint8_t plain[VOICE_BLOCK_BYTES]);

// Mode a block's unscrambled head announces: VOICE_MODE_HQ, VOICE_MODE_SHQ
// or VOICE_MODE_SP (no tag). The SHQ tag's check of bytes 2-7 is not part
// of this: see DecodeVoiceBlock.
int VoiceBlockTag(const uint8_t unscrambled[VOICE_BLOCK_BYTES]);

// Decodes one scrambled block into samples (room for
// VOICE_MAX_BLOCK_SAMPLES). Answers the block's mode with *count set to
// the number of samples written, or VOICE_BAD_BLOCK with neither samples
// nor *count touched.
int DecodeVoiceBlock(VoiceBlockDecoder* d, const uint8_t block[VOICE_BLOCK_BYTES], int16_t* samples, int32_t* count);

}  // namespace voicecodec
