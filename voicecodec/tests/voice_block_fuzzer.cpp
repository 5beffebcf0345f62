// libFuzzer target: any sequence of voice blocks, with resets in between,
// decodes without a fault and answers only what the block rules allow.
//
// Input: one control byte per block (bit 0: reset the stream before it,
// bit 1: reset the frame decoder before it), then the blocks, 512 bytes
// each; a short last block is padded with zeros.
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "voice_block.h"

using namespace voicecodec;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The LSP stability messages go to stdout; keep the fuzzer's output readable.
  int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd >= 0) dup2(null_fd, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VoiceBlockDecoder decoder;
  static int16_t samples[VOICE_MAX_BLOCK_SAMPLES];
  ResetVoiceBlockDecoder(&decoder);
  bool first = true;
  while (size > 0) {
    const uint8_t control = data[0];
    data++;
    size--;
    uint8_t block[VOICE_BLOCK_BYTES] = {};
    const size_t n = size < VOICE_BLOCK_BYTES ? size : VOICE_BLOCK_BYTES;
    memcpy(block, data, n);
    data += n;
    size -= n;
    if (control & 1) {
      ResetVoiceBlockDecoder(&decoder);
      first = true;
    }
    if (control & 2) ResetVoiceFrames(&decoder);
    int32_t count = -1;
    const int result = DecodeVoiceBlock(&decoder, block, samples, &count);
    switch (result) {
      case VOICE_MODE_SP:
        if (count != (first ? VOICE_SP_FIRST_SAMPLES : VOICE_SP_SAMPLES)) abort();
        break;
      case VOICE_MODE_HQ:
        if (count != VOICE_HQ_SAMPLES) abort();
        break;
      case VOICE_MODE_SHQ:
        if (count != VOICE_SHQ_SAMPLES) abort();
        break;
      case VOICE_BAD_BLOCK:
        if (count != -1) abort();
        break;
      default:
        abort();
    }
    first = false;
  }
  return 0;
}
