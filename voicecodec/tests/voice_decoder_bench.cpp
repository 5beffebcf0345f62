// Decoding speed: microseconds per 10 ms frame for each mode, and the
// 8 kbit/s stream also through bcg729's decoder for comparison.
//
//   voice_decoder_bench [seconds-per-measurement]
//
// The benchmark is compiled without the sanitizers, also in the native build.
#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <memory>

#include "bcg729_stream.h"
#include "bench_timing.h"
#include "test_streams.h"
#include "voice_block.h"

using namespace voicecodec;
using namespace voicecodec::streams;
using voicecodec::bench::MicrosecondsPerFrame;

namespace {

double OursPerFrame(const std::vector<Block>& blocks, double seconds) {
  auto d = std::make_unique<VoiceBlockDecoder>();
  static int16_t samples[VOICE_MAX_BLOCK_SAMPLES];
  size_t frames = 0;
  ResetVoiceBlockDecoder(d.get());
  for (const Block& b : blocks) {
    int32_t count = 0;
    DecodeVoiceBlock(d.get(), b.data(), samples, &count);
    frames += count / kFrameSamples;
  }
  return MicrosecondsPerFrame(frames, seconds, [&] {
    ResetVoiceBlockDecoder(d.get());
    for (const Block& b : blocks) {
      int32_t count;
      DecodeVoiceBlock(d.get(), b.data(), samples, &count);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? atof(argv[1]) : 1.0;
#if defined(__SANITIZE_ADDRESS__)
  printf("note: built with AddressSanitizer; the figures are not representative\n");
#endif
  // 8 kbit/s: a synthetic voiced signal through bcg729's encoder.
  std::vector<uint8_t> hq_frames = Bcg729Encode(SyntheticSpeech(10 * VOICE_HQ_FRAMES));
  std::vector<Block> hq = PackBlocks(VOICE_MODE_HQ, &hq_frames);
  const size_t hq_count = hq_frames.size() / 10;
  // 6.4 and 11.8 kbit/s: pseudo-random frames (no encoder at hand).
  std::vector<uint8_t> sp_frames = RandomFrames(FrameRate::Low, 10 * VOICE_SP_FRAMES, 1);
  std::vector<Block> sp = PackBlocks(VOICE_MODE_SP, &sp_frames);
  std::vector<uint8_t> shq_frames = RandomFrames(FrameRate::High, 10 * VOICE_SHQ_FRAMES, 2);
  std::vector<Block> shq = PackBlocks(VOICE_MODE_SHQ, &shq_frames);

  double ours_hq, ours_sp, ours_shq, theirs;
  std::vector<int16_t> out(hq_count * kFrameSamples);
  {
    voicecodec::bench::QuietStdout quiet;
    ours_hq = OursPerFrame(hq, seconds);
    ours_sp = OursPerFrame(sp, seconds);
    ours_shq = OursPerFrame(shq, seconds);
    theirs = MicrosecondsPerFrame(hq_count, seconds, [&] {
      bcg729DecoderChannelContextStruct* decoder = initBcg729DecoderChannel();
      for (size_t k = 0; k < hq_count; k++) {
        bcg729Decoder(decoder, &hq_frames[k * 10], 10, 0, 0, 0, &out[k * kFrameSamples]);
      }
      closeBcg729DecoderChannel(decoder);
    });
  }

  printf("decoder                        us/frame  ratio to bcg729\n");
  printf("HQ  8 kbit/s    ours            %7.2f  %6.2f\n", ours_hq, ours_hq / theirs);
  printf("HQ  8 kbit/s    bcg729          %7.2f  %6.2f\n", theirs, 1.0);
  printf("SP  6.4 kbit/s  ours            %7.2f  %6.2f\n", ours_sp, ours_sp / theirs);
  printf("SHQ 11.8 kbit/s ours            %7.2f  %6.2f\n", ours_shq, ours_shq / theirs);
  return 0;
}
