// Writes the test fixtures' frame sequences as ITU-T serial bit streams
// (sync word 0x6b21, bit count, one word 0x007f/0x0081 per bit) beside our
// decoder's output for them, so that both can be compared with the ITU-T
// reference decoder's output before the fingerprints are recorded:
//
//   voice_fixture_export <folder>
//   -> <folder>/{mixed,sp,hq,shq}.bit and .pcm
#include <stdio.h>

#include <memory>
#include <string>

#include "test_streams.h"

using namespace voicecodec;
using namespace voicecodec::streams;

namespace {

void Export(const std::string& stem, const std::vector<MixedFrame>& frames) {
  FILE* bits = fopen((stem + ".bit").c_str(), "wb");
  FILE* pcm = fopen((stem + ".pcm").c_str(), "wb");
  if (!bits || !pcm) {
    fprintf(stderr, "cannot write %s\n", stem.c_str());
    exit(1);
  }
  auto decoder = std::make_unique<FrameDecoder>();
  ResetFrameDecoder(decoder.get());
  for (const MixedFrame& f : frames) {
    const int payload = f.rate == FrameRate::Low ? 64 : f.rate == FrameRate::Normal ? 80 : 116;
    const int mode_bits = f.rate == FrameRate::High ? 2 : 0;  // forward mode: 0, 0
    uint16_t header[2] = {0x6b21, uint16_t(payload + mode_bits)};
    fwrite(header, 2, 2, bits);
    for (int b = 0; b < mode_bits + payload; b++) {
      int bit = b < mode_bits ? 0 : (f.bytes[(b - mode_bits) >> 3] >> (7 - ((b - mode_bits) & 7))) & 1;
      uint16_t word = bit ? 0x0081 : 0x007f;
      fwrite(&word, 2, 1, bits);
    }
    int16_t out[kFrameSamples];
    DecodeVoiceFrame(decoder.get(), f.bytes.data(), f.rate, out);
    fwrite(out, 2, kFrameSamples, pcm);
  }
  fclose(bits);
  fclose(pcm);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  Export(dir + "/mixed", FixtureMixedFrames());
  const char* names[3] = {"sp", "hq", "shq"};
  for (int mode = 0; mode < 3; mode++) {
    std::vector<uint8_t> frames;
    FixtureBlocks(mode, &frames);
    Export(dir + "/" + names[mode], AsMixedFrames(mode, frames));
  }
  return 0;
}
