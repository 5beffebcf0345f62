// Speech coded by an independent encoder (Debian's bcg729), wrapped into HQ
// voice blocks and decoded by us, sounds like what bcg729's own decoder
// makes of it; a damaged stream does not.
#include <gtest/gtest.h>
#include <math.h>

#include <memory>

#include "bcg729_stream.h"
#include "test_streams.h"
#include "voice_block.h"

namespace voicecodec {
namespace {

using namespace streams;

// Normalised correlation of two signals over their common length.
double Similarity(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); i++) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  return aa > 0 && bb > 0 ? ab / sqrt(aa * bb) : 0;
}

std::vector<int16_t> DecodeHqBlocks(const std::vector<Block>& blocks) {
  auto d = std::make_unique<VoiceBlockDecoder>();
  ResetVoiceBlockDecoder(d.get());
  std::vector<int16_t> out;
  int16_t samples[VOICE_MAX_BLOCK_SAMPLES];
  for (const Block& b : blocks) {
    int32_t count = 0;
    EXPECT_EQ(DecodeVoiceBlock(d.get(), b.data(), samples, &count), VOICE_MODE_HQ);
    out.insert(out.end(), samples, samples + count);
  }
  return out;
}

class Bcg729Compare : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binary_dir = getenv("BRINDLE_BINARY_DIR");
    std::string folder = std::string(binary_dir ? binary_dir : ".") + "/voicecodec_bcg729";
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    speech_ = SpokenText(folder,
                         "The quick brown fox jumps over the lazy dog. "
                         "Please call me back when you get this message, thank you.");
    ASSERT_GT(speech_.size(), 4u * VOICE_HQ_SAMPLES) << "espeak-ng and sox must be installed";
    frames_ = Bcg729Encode(speech_);
  }

  std::vector<int16_t> speech_;
  std::vector<uint8_t> frames_;
};

TEST_F(Bcg729Compare, OurDecoderSoundsLikeBcg729s) {
  std::vector<uint8_t> frames = frames_;
  std::vector<Block> blocks = PackBlocks(VOICE_MODE_HQ, &frames);
  ASSERT_GE(blocks.size(), 4u);
  std::vector<int16_t> ours = DecodeHqBlocks(blocks);
  std::vector<int16_t> theirs = Bcg729Decode(frames);
  ASSERT_EQ(ours.size(), theirs.size());
  double similarity = Similarity(ours, theirs);
  RecordProperty("similarity", std::to_string(similarity));
  printf("similarity to bcg729's decoder: %.4f\n", similarity);
  EXPECT_GT(similarity, 0.95);
}

TEST_F(Bcg729Compare, DamagedStreamDoesNot) {
  // Negative control: the same frames with a quarter of their bits
  // flipped decode (as they stand) into something else.
  std::vector<uint8_t> frames = frames_;
  std::vector<Block> clean_blocks = PackBlocks(VOICE_MODE_HQ, &frames);
  std::vector<int16_t> theirs = Bcg729Decode(frames);
  std::vector<uint8_t> damaged = frames;
  Prng prng(2024);
  for (uint8_t& b : damaged) b ^= uint8_t(prng.Next() & prng.Next() >> 8);
  std::vector<Block> blocks = PackBlocks(VOICE_MODE_HQ, &damaged);
  ASSERT_EQ(blocks.size(), clean_blocks.size());
  testing::internal::CaptureStdout();
  std::vector<int16_t> ours = DecodeHqBlocks(blocks);
  testing::internal::GetCapturedStdout();
  double similarity = Similarity(ours, theirs);
  printf("similarity of a damaged stream: %.4f\n", similarity);
  EXPECT_LT(similarity, 0.5);
}

}  // namespace
}  // namespace voicecodec
