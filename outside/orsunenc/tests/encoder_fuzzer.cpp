// libFuzzer target over the encoder's input: any 16-bit PCM, in any mode,
// stream after stream, encodes without a fault into blocks that the
// decoder accepts, of the mode asked for.
//
// Input: a control byte (bits 0-1: the mode, 3 meaning a quality the
// encoder refuses; bit 2: start a new stream before the block), then the
// samples, little-endian; each block takes its chunk from the input,
// repeated to fill it when the input is shorter.
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "voice_block.h"
#include "voice_encoder.h"

using namespace orsunenc;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The decoder in the loop reports LSP corrections on stdout.
  int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd >= 0) dup2(null_fd, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VoiceEncoder encoder;
  static voicecodec::VoiceBlockDecoder decoder;
  static int16_t samples[VOICE_MAX_BLOCK_SAMPLES];
  static int16_t chunk[VOICE_MAX_BLOCK_SAMPLES];
  ResetVoiceEncoder(&encoder);
  voicecodec::ResetVoiceBlockDecoder(&decoder);
  int stream_mode = -1;
  size_t at = 0;
  for (int blocks = 0; at < size && blocks < 4; blocks++) {
    const uint8_t control = data[at++];
    const int mode = control & 3;
    if ((control & 4) || (stream_mode >= 0 && mode != stream_mode && mode != 3)) {
      ResetVoiceEncoder(&encoder);
      voicecodec::ResetVoiceBlockDecoder(&decoder);
      stream_mode = -1;
    }
    const int n = mode == 3 ? VOICE_SP_SAMPLES : BlockInputSamples(mode);
    const size_t available = (size - at) / 2;
    for (int i = 0; i < n; i++) {
      const size_t k = available ? at + 2 * (size_t(i) % available) : 0;
      chunk[i] = available ? int16_t(data[k] | (data[k + 1] << 8)) : 0;
    }
    at += 2 * (available < size_t(n) ? available : size_t(n));
    uint8_t block[VOICE_BLOCK_BYTES];
    memset(block, 0xcc, sizeof block);
    const bool encoded = EncodeVoiceBlock(&encoder, chunk, mode, block);
    if (mode == 3) {
      if (encoded) abort();
      for (uint8_t b : block) {
        if (b != 0xcc) abort();
      }
      continue;
    }
    if (!encoded) abort();
    stream_mode = mode;
    int32_t count = 0;
    if (voicecodec::DecodeVoiceBlock(&decoder, block, samples, &count) != mode) abort();
  }
  return 0;
}
