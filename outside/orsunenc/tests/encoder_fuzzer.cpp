// libFuzzer target over the encoder's input: any 16-bit PCM, in any mode,
// encodes without a fault into a block that the decoder accepts, of the
// mode asked for; a quality the encoder does not know leaves the block
// untouched.
//
// Input: a control byte (bits 0-1: the mode, 3 meaning a quality the
// encoder refuses), then the samples of one block, little-endian; a short
// input is repeated to fill the block. One block an input keeps each run
// short, so that the fuzzer reaches realistic lengths of sound.
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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
  if (size == 0) return 0;
  static VoiceEncoder encoder;
  static voicecodec::VoiceBlockDecoder decoder;
  static int16_t samples[VOICE_MAX_BLOCK_SAMPLES];
  static int16_t chunk[VOICE_MAX_BLOCK_SAMPLES];
  const int mode = data[0] & 3;
  const uint8_t* pcm = data + 1;
  const size_t available = (size - 1) / 2;
  const int n = mode == 3 ? VOICE_SP_SAMPLES : BlockInputSamples(mode);
  for (int i = 0; i < n; i++) {
    const size_t k = available ? 2 * (size_t(i) % available) : 0;
    chunk[i] = available ? int16_t(pcm[k] | (pcm[k + 1] << 8)) : 0;
  }
  ResetVoiceEncoder(&encoder);
  voicecodec::ResetVoiceBlockDecoder(&decoder);
  uint8_t block[VOICE_BLOCK_BYTES];
  memset(block, 0xcc, sizeof block);
  const bool encoded = EncodeVoiceBlock(&encoder, chunk, mode, block);
  if (mode == 3) {
    if (encoded) abort();
    for (uint8_t b : block) {
      if (b != 0xcc) abort();
    }
    return 0;
  }
  if (!encoded) abort();
  int32_t count = 0;
  if (voicecodec::DecodeVoiceBlock(&decoder, block, samples, &count) != mode) abort();
  return 0;
}
