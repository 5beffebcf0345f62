// Orsunenc.dll: one voice encoder per process, called from one thread at a
// time (the recording or the conversion that owns the stream).
#include "Orsunenc.h"

#include "voice_encoder.h"

namespace {

orsunenc::VoiceEncoder& Encoder() {
  static orsunenc::VoiceEncoder encoder = [] {
    orsunenc::VoiceEncoder e;
    orsunenc::ResetVoiceEncoder(&e);
    return e;
  }();
  return encoder;
}

}  // namespace

extern "C" {

int VOICE_CDECL Quenta_initEncoder(void) {
  orsunenc::ResetVoiceEncoder(&Encoder());
  return 1;
}

int VOICE_CDECL Quenta_VoiceEncoder(const int16_t* Input, uint8_t* Output, int Quality) {
  if (orsunenc::BlockInputSamples(Quality) == 0 || !Input || !Output) return 0;
  return orsunenc::EncodeVoiceBlock(&Encoder(), Input, Quality, Output) ? 1 : 0;
}

}  // extern "C"
