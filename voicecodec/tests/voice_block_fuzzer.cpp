// libFuzzer target: any voice block decodes without a fault and answers
// only what the block rules allow, as a stream's first block or as the one
// after another.
//
// Input: a control byte, then one block of 512 bytes (a short block is
// padded with zeros). Control bit 0: the block is decoded twice, the second
// time as the stream's next block; bit 1: the frame decoder is reset in
// between. One block an input keeps each run short, so that the fuzzer
// reaches whole blocks quickly.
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

namespace {

void Check(int result, int32_t count, bool first) {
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static VoiceBlockDecoder decoder;
  static int16_t samples[VOICE_MAX_BLOCK_SAMPLES];
  const uint8_t control = data[0];
  uint8_t block[VOICE_BLOCK_BYTES] = {};
  memcpy(block, data + 1, size - 1 < VOICE_BLOCK_BYTES ? size - 1 : VOICE_BLOCK_BYTES);

  ResetVoiceBlockDecoder(&decoder);
  int32_t count = -1;
  const int first = DecodeVoiceBlock(&decoder, block, samples, &count);
  Check(first, count, true);
  if (control & 1) {
    if (control & 2) ResetVoiceFrames(&decoder);
    count = -1;
    const int next = DecodeVoiceBlock(&decoder, block, samples, &count);
    Check(next, count, false);
  }
  return 0;
}
