// Voice block layer: unscrambling, mode tags, the stream's mode rules and
// the frame layout of each mode.
#include "voice_block.h"

namespace voicecodec {

void LoadVoiceBlockDecoder(VoiceBlockDecoder* d) {
  d->LastMode = 0;
  d->BlockCounter = 0;
  ResetFrameDecoder(&d->frames);
}

void ResetVoiceBlockDecoder(VoiceBlockDecoder* d) {
  d->LastMode = VOICE_BAD_BLOCK;
  d->BlockCounter = 0;
  ResetFrameDecoder(&d->frames);
}

void ResetVoiceFrames(VoiceBlockDecoder* d) { ResetFrameDecoder(&d->frames); }

void UnscrambleVoiceBlock(const uint8_t block[VOICE_BLOCK_BYTES], uint8_t plain[VOICE_BLOCK_BYTES]) {
  for (int i = 0; i < VOICE_BLOCK_BYTES; i++) plain[i] = uint8_t(block[i] ^ VOICE_BLOCK_MASK);
}

int VoiceBlockTag(const uint8_t unscrambled[VOICE_BLOCK_BYTES]) {
  // The two bytes are ORed as signed values: a byte of 0x80 or more makes
  // the result negative, which is no tag.
  int tag = int(int8_t(unscrambled[0])) | int(int8_t(unscrambled[1]));
  if (tag == VOICE_HQ_TAG) return VOICE_MODE_HQ;
  if (tag == VOICE_SHQ_TAG) return VOICE_MODE_SHQ;
  return VOICE_MODE_SP;
}

namespace {

void DecodeFrames(FrameDecoder* d, const uint8_t* frame, int frames, FrameRate rate, int16_t* samples) {
  const size_t bytes = FrameBytes(rate);
  for (int k = 0; k < frames; k++, frame += bytes, samples += kFrameSamples) {
    DecodeVoiceFrame(d, frame, rate, samples);
  }
}

}  // namespace

int DecodeVoiceBlock(VoiceBlockDecoder* d, const uint8_t block[VOICE_BLOCK_BYTES], int16_t* samples, int32_t* count) {
  d->BlockCounter++;
  const bool first = d->BlockCounter == 1;

  uint8_t plain[VOICE_BLOCK_BYTES];
  UnscrambleVoiceBlock(block, plain);

  switch (VoiceBlockTag(plain)) {
    case VOICE_MODE_HQ:
      if (d->LastMode != VOICE_MODE_HQ && !first) return VOICE_BAD_BLOCK;
      DecodeFrames(&d->frames, plain + VOICE_HQ_OFFSET, VOICE_HQ_FRAMES, FrameRate::Normal, samples);
      *count = VOICE_HQ_SAMPLES;
      d->LastMode = VOICE_MODE_HQ;
      return VOICE_MODE_HQ;

    case VOICE_MODE_SHQ: {
      if (d->LastMode != VOICE_MODE_SHQ && !first) return VOICE_BAD_BLOCK;
      uint8_t head = 0;
      for (int i = 0; i < VOICE_SHQ_OFFSET; i++) head = uint8_t(head | plain[i]);
      if (head != VOICE_SHQ_TAG) return VOICE_BAD_BLOCK;
      DecodeFrames(&d->frames, plain + VOICE_SHQ_OFFSET, VOICE_SHQ_FRAMES, FrameRate::High, samples);
      *count = VOICE_SHQ_SAMPLES;
      d->LastMode = VOICE_MODE_SHQ;
      return VOICE_MODE_SHQ;
    }

    default:
      // SP blocks are accepted at any time; a first block skips its 8-byte head.
      if (first) {
        DecodeFrames(&d->frames, plain + VOICE_SP_FIRST_OFFSET, VOICE_SP_FIRST_FRAMES, FrameRate::Low, samples);
        *count = VOICE_SP_FIRST_SAMPLES;
      } else {
        DecodeFrames(&d->frames, plain, VOICE_SP_FRAMES, FrameRate::Low, samples);
        *count = VOICE_SP_SAMPLES;
      }
      d->LastMode = VOICE_MODE_SP;
      return VOICE_MODE_SP;
  }
}

}  // namespace voicecodec
