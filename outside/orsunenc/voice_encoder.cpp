// Voice blocks: the head of each mode, the frames that follow it, and the
// one rule that the frames of an SP block must respect (its first two
// bytes carry no tag).
#include "voice_encoder.h"

#include <string.h>

#include "voice_block.h"

namespace orsunenc {

using voicecodec::FrameRate;

void ResetVoiceEncoder(VoiceEncoder* e) {
  e->first = true;
  ResetFrameEncoder(&e->frames);
}

int BlockInputSamples(int quality) {
  switch (quality) {
    case VOICE_MODE_SP: return VOICE_SP_SAMPLES;
    case VOICE_MODE_HQ: return VOICE_HQ_SAMPLES;
    case VOICE_MODE_SHQ: return VOICE_SHQ_SAMPLES;
    default: return 0;
  }
}

namespace {

void EncodeFrames(FrameEncoder* f, const int16_t* pcm, int frames, FrameRate rate, uint8_t* out) {
  const size_t bytes = voicecodec::FrameBytes(rate);
  for (int k = 0; k < frames; k++, pcm += voicecodec::kFrameSamples, out += bytes) {
    EncodeFrame(f, pcm, rate, FrameConstraint::None, out);
  }
}

// A later SP block starts straight with its first frame, whose first two
// bytes (L0+L1 and the top of L2+L3) must not read as an HQ or SHQ tag. When
// they would, the frame is quantised again with the encoder's state as it
// was before it, among the LSP indices that form no tag.
void EncodeSpFrames(FrameEncoder* f, const int16_t* pcm, uint8_t* out) {
  FrameEncoder before = *f;
  EncodeFrame(f, pcm, FrameRate::Low, FrameConstraint::None, out);
  if (voicecodec::VoiceBlockTag(out) != VOICE_MODE_SP) {
    *f = before;
    EncodeFrame(f, pcm, FrameRate::Low, FrameConstraint::NoBlockTag, out);
  }
  const int bytes = VOICE_SP_FRAME_BYTES;
  EncodeFrames(f, pcm + voicecodec::kFrameSamples, VOICE_SP_FRAMES - 1, FrameRate::Low, out + bytes);
}

}  // namespace

bool EncodeVoiceBlock(VoiceEncoder* e, const int16_t* pcm, int quality, uint8_t block[VOICE_BLOCK_BYTES]) {
  uint8_t plain[VOICE_BLOCK_BYTES];
  memset(plain, 0, sizeof plain);
  switch (quality) {
    case VOICE_MODE_SP:
      if (e->first) {
        // The 8 head bytes are never read; zero forms no tag. Of the 5120
        // samples the last 5040 are coded, so that the stream stays in step
        // with the chunks that follow.
        EncodeFrames(&e->frames, pcm + voicecodec::kFrameSamples, VOICE_SP_FIRST_FRAMES, FrameRate::Low,
                     plain + VOICE_SP_FIRST_OFFSET);
      } else {
        EncodeSpFrames(&e->frames, pcm, plain);
      }
      break;
    case VOICE_MODE_HQ:
      plain[0] = VOICE_HQ_TAG;
      EncodeFrames(&e->frames, pcm, VOICE_HQ_FRAMES, FrameRate::Normal, plain + VOICE_HQ_OFFSET);
      break;
    case VOICE_MODE_SHQ:
      plain[0] = VOICE_SHQ_TAG;
      EncodeFrames(&e->frames, pcm, VOICE_SHQ_FRAMES, FrameRate::High, plain + VOICE_SHQ_OFFSET);
      break;
    default:
      return false;
  }
  e->first = false;
  voicecodec::UnscrambleVoiceBlock(plain, block);  // the mask works both ways
  return true;
}

}  // namespace orsunenc
