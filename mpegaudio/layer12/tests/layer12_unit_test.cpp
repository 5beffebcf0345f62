// The Layer I and II core on hand-made frames: random bodies of every
// layout stay inside the tables and the body and give a whole frame of PCM;
// codes outside the tables give silence; the channel selections.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "layer12.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace ambrel {
namespace {

std::vector<int16_t> Decode(const Layer12Frame& frame, ChannelSelect which, int channels) {
  TSynthesisFilter f0(0), f1(1);
  TBuffer buffer(channels);
  TLayer12Decoder::Decode(frame, which, &f0, channels == 2 ? &f1 : nullptr, buffer);
  std::vector<int16_t> pcm(size_t(buffer.Waiting() / 2));
  buffer.Read(reinterpret_cast<uint8_t*>(pcm.data()), buffer.Waiting());
  return pcm;
}

// Writes bits most significant first.
struct Bits {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(2048, 0);
  int used = 0;
  void Put(unsigned value, int n) {
    for (int i = n - 1; i >= 0; --i, ++used)
      if ((value >> i) & 1) bytes[size_t(used / 8)] |= uint8_t(0x80 >> (used % 8));
  }
};

TEST(Layer12Core, RandomBodiesGiveWholeFramesAndStayInside) {
  std::mt19937 rng(7);
  const MpegVersion versions[] = {MpegVersion::Mpeg1, MpegVersion::Mpeg2, MpegVersion::Mpeg25};
  for (int layer : {1, 2})
    for (MpegVersion version : versions)
      for (int mode = 0; mode < 4; ++mode)
        for (int bitrate = 1; bitrate < 15; ++bitrate) {
          Layer12Frame frame;
          frame.layer = layer;
          frame.version = version;
          frame.mode = mode;
          frame.bitrate_index = bitrate;
          frame.sample_rate_index = bitrate % 3;
          frame.mode_extension = bitrate & 3;
          // Bodies of every length up to past the largest frame, exactly as
          // long as the data: the sanitizers see any read outside.
          const size_t length = rng() % (TLayer12Decoder::kMaxBody + 200);
          std::vector<uint8_t> body(length);
          for (uint8_t& b : body) b = uint8_t(rng());
          frame.body = body.data();
          frame.body_bytes = int(body.size());
          const int channels = mode == 3 ? 1 : 2;
          const std::vector<int16_t> pcm = Decode(frame, ChannelSelect::Both, channels);
          EXPECT_EQ(pcm.size(), size_t(channels) * (layer == 1 ? 384 : 1152));
        }
}

// A one-channel MPEG-1 Layer II frame at 64 kbit/s, 44.1 kHz (Table 3-B.2a):
// subband 0 gets allocation 1, the grouped class of 3 steps, one scale
// factor (scfsi 2) of index 0, and every code the given one.
std::vector<int16_t> ThreeStepFrame(unsigned code) {
  Bits b;
  b.Put(1, 4);                                   // subband 0: 3 steps
  for (int sb = 1; sb < 27; ++sb) b.Put(0, sb < 11 ? 4 : sb < 23 ? 3 : 2);
  b.Put(2, 2);                                   // scfsi: one scale factor
  b.Put(0, 6);                                   // the largest scale factor
  for (int group = 0; group < 12; ++group) b.Put(code, 5);
  Layer12Frame frame;
  frame.layer = 2;
  frame.bitrate_index = 4;
  frame.mode = 3;
  frame.body = b.bytes.data();
  frame.body_bytes = 205;
  return Decode(frame, ChannelSelect::Both, 1);
}

bool Silent(const std::vector<int16_t>& pcm) {
  for (int16_t s : pcm)
    if (s != 0) return false;
  return true;
}

TEST(Layer12Core, GroupedCodesPastTheTableAreSilent) {
  EXPECT_FALSE(Silent(ThreeStepFrame(26)));  // the last triplet: +2/3 three times
  EXPECT_FALSE(Silent(ThreeStepFrame(0)));
  for (unsigned code : {27u, 29u, 31u}) EXPECT_TRUE(Silent(ThreeStepFrame(code))) << code;
}

TEST(Layer12Core, Layer1AllocationFifteenIsNoAllocation) {
  for (int allocation : {14, 15}) {
    Bits b;
    b.Put(unsigned(allocation), 4);  // subband 0
    for (int sb = 1; sb < 32; ++sb) b.Put(0, 4);
    b.Put(0, 6);                     // a scale factor, if allocated
    for (int slot = 0; slot < 12; ++slot) b.Put(0x7000, 16);
    Layer12Frame frame;
    frame.layer = 1;
    frame.bitrate_index = 14;
    frame.mode = 3;
    frame.body = b.bytes.data();
    frame.body_bytes = 400;
    EXPECT_EQ(Silent(Decode(frame, ChannelSelect::Both, 1)), allocation == 15) << allocation;
  }
}

// Left and Right are the channels of Both; DownMix is their mean per
// subband sample, which the linear synthesis keeps within rounding.
TEST(Layer12Core, ChannelSelections) {
  std::mt19937 rng(3);
  for (int layer : {1, 2})
    for (int mode : {0, 1, 2}) {
      std::vector<uint8_t> body(600);
      for (uint8_t& b : body) b = uint8_t(rng() & 0x77);  // moderate codes
      Layer12Frame frame;
      frame.layer = layer;
      frame.mode = mode;
      frame.mode_extension = 1;
      frame.bitrate_index = 10;
      frame.body = body.data();
      frame.body_bytes = int(body.size());
      const std::vector<int16_t> both = Decode(frame, ChannelSelect::Both, 2);
      const std::vector<int16_t> left = Decode(frame, ChannelSelect::Left, 1);
      const std::vector<int16_t> right = Decode(frame, ChannelSelect::Right, 1);
      const std::vector<int16_t> mix = Decode(frame, ChannelSelect::DownMix, 1);
      ASSERT_EQ(both.size(), 2 * left.size());
      ASSERT_EQ(right.size(), left.size());
      ASSERT_EQ(mix.size(), left.size());
      int worst = 0;
      for (size_t i = 0; i < left.size(); ++i) {
        EXPECT_EQ(left[i], both[2 * i]);
        EXPECT_EQ(right[i], both[2 * i + 1]);
        if (std::abs(both[2 * i]) < 32000 && std::abs(both[2 * i + 1]) < 32000)
          worst = std::max(worst, std::abs(mix[i] - (both[2 * i] + both[2 * i + 1]) / 2));
      }
      EXPECT_LE(worst, 1) << layer << " " << mode;
    }
}

// The fuzzer's entry on random inputs of every layout and length.
TEST(Layer12Core, FuzzEntryReplay) {
  std::mt19937 rng(11);
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> input(rng() % 1800);
    for (uint8_t& b : input) b = uint8_t(rng());
    EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
  }
}

}  // namespace
}  // namespace ambrel
