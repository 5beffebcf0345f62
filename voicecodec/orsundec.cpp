// Orsundec.dll: the voice block decoder as a library with one decoder in
// the process, called from one thread at a time.
#include "voice_block.h"
#include "voicecodec.h"

namespace {

voicecodec::VoiceBlockDecoder& Decoder() {
  static voicecodec::VoiceBlockDecoder decoder = [] {
    voicecodec::VoiceBlockDecoder d;
    voicecodec::LoadVoiceBlockDecoder(&d);
    return d;
  }();
  return decoder;
}

}  // namespace

extern "C" {

int VOICE_CDECL Quenta_initDecoder(void) {
  voicecodec::ResetVoiceBlockDecoder(&Decoder());
  return 0;
}

int VOICE_CDECL Quenta_VoiceDecoder(const void* Block, int16_t* Samples, int32_t* Count) {
  return voicecodec::DecodeVoiceBlock(&Decoder(), static_cast<const uint8_t*>(Block), Samples, Count);
}

int VOICE_CDECL test9(void) {
  voicecodec::ResetVoiceFrames(&Decoder());
  return 0;
}

}  // extern "C"
