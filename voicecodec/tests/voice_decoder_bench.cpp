// Decoding speed: microseconds per 10 ms frame for each mode, and the
// 8 kbit/s stream also through bcg729's decoder, timed in the same rounds
// (interleaved, the order turned every other round; CPU time).
//
//   voice_decoder_bench [seconds [profile]]
//
// With a second argument, our 8 kbit/s decoding runs alone, once, for
// profiling (callgrind). The benchmark is compiled without the sanitizers,
// also in the native build.
#include <stdio.h>
#include <stdlib.h>

#include <memory>

#include "bcg729_stream.h"
#include "bench_timing.h"
#include "test_streams.h"
#include "voice_block.h"

using namespace voicecodec;
using namespace voicecodec::streams;
using namespace voicecodec::bench;

namespace {

size_t DecodeAll(VoiceBlockDecoder* d, const std::vector<Block>& blocks) {
  static int16_t samples[VOICE_MAX_BLOCK_SAMPLES];
  size_t frames = 0;
  ResetVoiceBlockDecoder(d);
  for (const Block& b : blocks) {
    int32_t count = 0;
    DecodeVoiceBlock(d, b.data(), samples, &count);
    frames += count / kFrameSamples;
  }
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? atof(argv[1]) : 5.0;
  const bool profile = argc > 2;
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

  auto d = std::make_unique<VoiceBlockDecoder>();
  if (profile) {
    QuietStdout quiet;
    DecodeAll(d.get(), hq);
    return 0;
  }
  std::vector<int16_t> out(hq_count * kFrameSamples);
  QuietStdout* quiet = new QuietStdout;
  const size_t hq_ours = DecodeAll(d.get(), hq), sp_ours = DecodeAll(d.get(), sp),
               shq_ours = DecodeAll(d.get(), shq);
  std::vector<Work> works = {
      {"HQ  8 kbit/s    ours", hq_ours, [&] { DecodeAll(d.get(), hq); }},
      {"HQ  8 kbit/s    bcg729", hq_count,
       [&] {
         bcg729DecoderChannelContextStruct* decoder = initBcg729DecoderChannel();
         for (size_t k = 0; k < hq_count; k++) {
           bcg729Decoder(decoder, &hq_frames[k * 10], 10, 0, 0, 0, &out[k * kFrameSamples]);
         }
         closeBcg729DecoderChannel(decoder);
       }},
      {"SP  6.4 kbit/s  ours", sp_ours, [&] { DecodeAll(d.get(), sp); }},
      {"SHQ 11.8 kbit/s ours", shq_ours, [&] { DecodeAll(d.get(), shq); }},
  };
  std::vector<Timing> t = Interleaved(works, seconds);
  delete quiet;

  printf("decoder                  us/frame min  median  frames/s (min)  ratio to bcg729 min / median\n");
  for (size_t k = 0; k < works.size(); k++) {
    printf("%-24s %10.3f %7.3f %12.0f %10.2f / %.2f\n", works[k].name.c_str(), t[k].min, t[k].median,
           1e6 / t[k].min, t[k].min / t[1].min, t[k].median / t[1].median);
  }
  return 0;
}
