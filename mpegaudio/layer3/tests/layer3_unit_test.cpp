// The decoder core's pieces on hand-made input: the PCM buffer, the
// synthesis output rules, count1 decoding at the end of the spectrum,
// intensity stereo regions, damaged frames and random frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "layer3_internal.h"

namespace ambrel {
namespace {

using layer3::BitReader;

// --- PCM buffer -------------------------------------------------------------

TEST(PcmBuffer, ReadReturnsWhatIsWaitingThenClears) {
  auto buffer = std::make_unique<TBuffer>(2);
  buffer->Append(0, 1);
  buffer->Append(1, -2);
  buffer->Append(0, 40000);   // clipped
  buffer->Append(1, -40000);  // clipped
  uint8_t out[16] = {};
  EXPECT_EQ(buffer->Read(out, 3), 3);
  EXPECT_EQ(buffer->Read(out + 3, 100), 5);
  const int16_t expected[4] = {1, -2, 32767, -32768};
  EXPECT_EQ(0, std::memcmp(out, expected, 8));
  EXPECT_EQ(buffer->Waiting(), 0);
  EXPECT_EQ(buffer->Free(), buffer->Capacity());
}

TEST(PcmBuffer, NeverGrowsPastItsCapacity) {
  for (int channels : {1, 2}) {
    auto buffer = std::make_unique<TBuffer>(channels);
    int16_t slot[32];
    for (int k = 0; k < 32; ++k) slot[k] = int16_t(k);
    // Far more slots than fit, on one channel only (the other one lagging
    // must not let the first run past the end either).
    for (int i = 0; i < 3 * TBuffer::kSamplesPerChannel / 32; ++i) buffer->AppendChannel(0, slot, 32);
    for (int i = 0; i < 100; ++i) buffer->Append(0, 7);
    EXPECT_EQ(buffer->Waiting(), TBuffer::kBytesPerChannel) << channels;
    std::vector<uint8_t> out(2 * TBuffer::kBytesPerChannel + 64);
    EXPECT_EQ(buffer->Read(out.data(), int(out.size())), TBuffer::kBytesPerChannel);
  }
}

// --- Synthesis --------------------------------------------------------------

// Runs `slots` time slots with a constant value in subband 0 and returns
// the PCM of the last 32 slots.
std::vector<int16_t> SynthesizeConstant(float value, int slots) {
  auto buffer = std::make_unique<TBuffer>(1);
  TSynthesisFilter filter;
  std::vector<int16_t> pcm;
  for (int i = 0; i < slots; ++i) {
    filter.InputSample(value, 0);
    filter.CalculatePcmSamples(*buffer);
    int16_t out[32];
    EXPECT_EQ(buffer->Read(reinterpret_cast<uint8_t*>(out), 64), 64);
    if (i >= slots - 32) pcm.insert(pcm.end(), out, out + 32);
  }
  return pcm;
}

TEST(Synthesis, FullScaleClipsWithoutWrapping) {
  for (int16_t s : SynthesizeConstant(10.0f, 64)) EXPECT_EQ(s, 32767);
  for (int16_t s : SynthesizeConstant(-10.0f, 64)) EXPECT_EQ(s, -32768);
}

TEST(Synthesis, TruncatesTowardZero) {
  // A constant in subband 0 settles to a constant output of about 1.0 x
  // value x 32768 (the filter bank passes DC with unit gain).
  const std::vector<int16_t> small = SynthesizeConstant(-0.9f / 32768.0f, 64);
  for (int16_t s : small) EXPECT_EQ(s, 0);  // -0.9 becomes 0, not -1
  const std::vector<int16_t> larger = SynthesizeConstant(-2.5f / 32768.0f, 64);
  for (int16_t s : larger) EXPECT_EQ(s, -2);
}

// Slots run many at a time (four side by side, with a ragged end) give
// exactly what they give one at a time, and two filters feeding a stereo
// buffer come out interleaved left first.
TEST(Synthesis, ManySlotsAtOnceMatchOneAtATime) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.2f, 1.2f);
  for (int count : {1, 3, 18, 35}) {
    std::vector<float> slots(size_t(2 * count * 32));
    for (float& v : slots) v = value(random);
    const auto* left = reinterpret_cast<const float (*)[32]>(slots.data());
    const auto* right = left + count;

    auto one_by_one = std::make_unique<TBuffer>(2);
    TSynthesisFilter a(0), b(1);
    for (int t = 0; t < count; ++t) {
      for (int sb = 0; sb < 32; ++sb) a.InputSample(left[t][sb], sb), b.InputSample(right[t][sb], sb);
      a.CalculatePcmSamples(*one_by_one);
      b.CalculatePcmSamples(*one_by_one);
    }
    auto at_once = std::make_unique<TBuffer>(2);
    TSynthesisFilter c(0), d(1);
    SynthesizeSlots(c, left, &d, right, count, *at_once);

    std::vector<int16_t> expected(size_t(64 * count)), got(size_t(64 * count));
    ASSERT_EQ(one_by_one->Read(reinterpret_cast<uint8_t*>(expected.data()), 128 * count), 128 * count);
    ASSERT_EQ(at_once->Read(reinterpret_cast<uint8_t*>(got.data()), 128 * count), 128 * count);
    EXPECT_EQ(got, expected) << count;
    // Once the filter is filled, full-scale noise clips: the clipping is
    // part of what matches.
    if (count >= 18) {
      EXPECT_NE(std::find(got.begin(), got.end(), int16_t(32767)), got.end());
    }
  }
}

TEST(PcmBuffer, StereoAppendStopsAtCapacity) {
  auto buffer = std::make_unique<TBuffer>(2);
  int16_t left[576], right[576];
  for (int i = 0; i < 576; ++i) left[i] = int16_t(i), right[i] = int16_t(-i);
  for (int i = 0; i < 2 * TBuffer::kSamplesPerChannel / 576; ++i) buffer->AppendStereo(left, right, 576);
  EXPECT_EQ(buffer->Waiting(), 2 * TBuffer::kBytesPerChannel);
  int16_t first[4];
  buffer->Read(reinterpret_cast<uint8_t*>(first), 8);
  EXPECT_EQ(first[2], 1);
  EXPECT_EQ(first[3], -1);
}

// --- Huffman: count1 at the end of the spectrum -----------------------------

TEST(Huffman, Count1StopsAtLine576WhateverTheBitsSay) {
  // Quadruples of table 32 whose code "1" means 0,0,0,0: endless ones give
  // a quadruple per bit, far more than 576 lines.
  std::vector<uint8_t> data(4096 + 64, 0xFF);
  for (int table : {0, 1}) {
    GranuleChannel gi = {};
    gi.count1_table = table;  // table 33 reads "1111" as 0,0,0,0 too
    std::vector<float> out(576, 123.0f);  // exactly 576: ASan sees any overrun
    BitReader bits(data.data(), 0);
    const int lines = layer3::HuffmanDecode(bits, 4096 * 8, gi, layer3::BandsFor(MpegVersion::Mpeg1, 0), out.data());
    EXPECT_EQ(lines, 576);
    for (float v : out) EXPECT_EQ(v, 0.0f);
  }
}

// --- Intensity stereo -------------------------------------------------------

struct StereoCase {
  std::vector<float> left, right;
  uint8_t long_sf[23] = {};
  uint8_t short_sf[3][13] = {};
  uint8_t limit_long[23] = {};
  uint8_t limit_short[13] = {};
  layer3::StereoParams Params(bool mpeg1) {
    layer3::StereoParams sp;
    sp.mid_side = false;
    sp.intensity = true;
    sp.mpeg1 = mpeg1;
    sp.intensity_scale = 0;
    sp.long_sf = long_sf;
    sp.short_sf = short_sf;
    sp.limit_long = mpeg1 ? nullptr : limit_long;
    sp.limit_short = mpeg1 ? nullptr : limit_short;
    return sp;
  }
  StereoCase() : left(576, 1.0f), right(576, 0.0f) {}
};

TEST(IntensityStereo, AllZeroRightChannelStartsAtBandZero) {
  StereoCase c;
  for (int b = 0; b < 23; ++b) c.long_sf[b] = 0;  // position 0: all left (MPEG-1)
  GranuleChannel gi = {};
  const BandTable& bands = layer3::BandsFor(MpegVersion::Mpeg1, 0);
  layer3::ProcessStereo(c.left.data(), c.right.data(), 0, gi, bands, c.Params(true));
  // tan(0) = 0: the left channel takes nothing, the right all, from line 0.
  for (int i = 0; i < 576; ++i) {
    ASSERT_EQ(c.left[i], 0.0f) << i;
    ASSERT_EQ(c.right[i], 1.0f) << i;
  }
}

TEST(IntensityStereo, ShortBand12TakesBand11sPosition) {
  StereoCase c;
  GranuleChannel gi = {};
  gi.window_switching = 1;
  gi.block_type = 2;
  const BandTable& bands = layer3::BandsFor(MpegVersion::Mpeg1, 0);
  for (int w = 0; w < 3; ++w) {
    for (int b = 0; b < 13; ++b) c.short_sf[w][b] = 7;  // 7: not intensity (MPEG-1)
    c.short_sf[w][10] = 3;
    c.short_sf[w][11] = 0;
  }
  layer3::ProcessStereo(c.left.data(), c.right.data(), 0, gi, bands, c.Params(true));
  auto line = [&](int band, int w) { return 3 * bands.s[band] + w * (bands.s[band + 1] - bands.s[band]); };
  for (int w = 0; w < 3; ++w) {
    // Band 11 keeps its own position 0 (all right), band 12 takes it too.
    EXPECT_EQ(c.left[line(11, w)], 0.0f);
    EXPECT_EQ(c.right[line(11, w)], 1.0f);
    EXPECT_EQ(c.left[line(12, w)], 0.0f);
    EXPECT_EQ(c.right[line(12, w)], 1.0f);
    // Band 10 has position 3 (tan = 1: equal halves).
    EXPECT_FLOAT_EQ(c.left[line(10, w)], 0.5f);
    EXPECT_FLOAT_EQ(c.right[line(10, w)], 0.5f);
  }
}

TEST(IntensityStereo, HalfRateIllegalPositionAndLastBand) {
  // Right channel nonzero up to band 19: the region is bands 20 and 21.
  StereoCase c;
  const BandTable& bands = layer3::BandsFor(MpegVersion::Mpeg2, 0);
  for (int i = 0; i < bands.l[20]; ++i) c.right[i] = 0.25f;
  GranuleChannel gi = {};
  for (int b = 0; b < 23; ++b) c.limit_long[b] = 7;
  c.long_sf[20] = 2;  // even: left 1, right io^1
  layer3::ProcessStereo(c.left.data(), c.right.data(), bands.l[20], gi, bands, c.Params(false));
  const float io = 0.8408964f;  // 2^(-1/4)
  for (int i = bands.l[20]; i < 576; ++i) {
    ASSERT_FLOAT_EQ(c.left[i], 1.0f) << i;
    ASSERT_NEAR(c.right[i], io, 1e-6) << i;
  }
  for (int i = 0; i < bands.l[20]; ++i) ASSERT_EQ(c.right[i], 0.25f) << i;

  // The same with the illegal position (the limit 7): nothing changes.
  StereoCase d;
  for (int i = 0; i < bands.l[20]; ++i) d.right[i] = 0.25f;
  for (int b = 0; b < 23; ++b) d.limit_long[b] = 7;
  d.long_sf[20] = 7;
  layer3::ProcessStereo(d.left.data(), d.right.data(), bands.l[20], gi, bands, d.Params(false));
  for (int i = bands.l[20]; i < 576; ++i) ASSERT_EQ(d.right[i], 0.0f) << i;
}

// --- Whole frames -----------------------------------------------------------

// Writes bits most significant first.
struct BitWriter {
  std::vector<uint8_t> bytes;
  int bit = 0;
  void Put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bit % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bit % 8));
      ++bit;
    }
  }
};

struct Output {
  std::unique_ptr<TBuffer> buffer = std::make_unique<TBuffer>(1);
  std::unique_ptr<TSynthesisFilter> filter = std::make_unique<TSynthesisFilter>();
  std::unique_ptr<TLayer3Decoder> decoder = std::make_unique<TLayer3Decoder>();
  TLayer3Decoder::Result Decode(const std::vector<uint8_t>& body) {
    Layer3Frame f;
    f.version = MpegVersion::Mpeg1;
    f.mode = 3;
    f.body = body.data();
    f.body_bytes = int(body.size());
    return decoder->Decode(f, ChannelSelect::Both, filter.get(), nullptr, *buffer);
  }
};

TEST(Layer3Frame, DamagedSideInformationGivesASilentFrame) {
  // Granule 0 is fine; granule 1 has window switching with block type 0.
  BitWriter w;
  w.Put(0, 9);  // main_data_begin
  w.Put(0, 5);  // private bits
  w.Put(0, 4);  // scfsi
  w.Put(0, 12); w.Put(0, 9); w.Put(210, 8); w.Put(0, 4); w.Put(0, 1);
  w.Put(0, 15); w.Put(0, 4); w.Put(0, 3); w.Put(0, 3);
  w.Put(0, 12); w.Put(0, 9); w.Put(210, 8); w.Put(0, 4); w.Put(1, 1);
  w.Put(0, 2); w.Put(0, 1);  // block type 0 with window switching
  w.bytes.resize(200, 0xA5);
  Output out;
  EXPECT_EQ(out.Decode(w.bytes), TLayer3Decoder::Result::kSilent);
  EXPECT_EQ(out.buffer->Waiting(), 2 * 1152);
  std::vector<int16_t> pcm(1152);
  out.buffer->Read(reinterpret_cast<uint8_t*>(pcm.data()), 2 * 1152);
  for (int16_t s : pcm) ASSERT_EQ(s, 0);
}

TEST(Layer3Frame, MainDataBeforeTheStreamGivesNoPcm) {
  BitWriter w;
  w.Put(100, 9);  // reaches 100 bytes back into frames we never saw
  w.bytes.resize(200, 0);
  Output out;
  EXPECT_EQ(out.Decode(w.bytes), TLayer3Decoder::Result::kNoMainData);
  EXPECT_EQ(out.buffer->Waiting(), 0);
  // The next frame can use this frame's main data.
  std::vector<uint8_t> next(200, 0);
  next[0] = 100 >> 1;  // main_data_begin 100 (9 bits)
  EXPECT_EQ(out.Decode(next), TLayer3Decoder::Result::kDecoded);
  EXPECT_EQ(out.buffer->Waiting(), 2 * 1152);
}

void DecodeRandomFrames(unsigned seed, int count) {
  std::mt19937 rng(seed);
  auto decoder = std::make_unique<TLayer3Decoder>();
  auto buffer = std::make_unique<TBuffer>(2);
  auto filters = std::make_unique<TSynthesisFilter[]>(2);
  filters[1].SetChannel(1);
  std::vector<uint8_t> body;
  for (int i = 0; i < count; ++i) {
    Layer3Frame f;
    f.version = static_cast<MpegVersion>(rng() % 3);
    f.sample_rate_index = rng() % 3;
    f.mode = rng() % 4;
    f.mode_extension = rng() % 4;
    body.resize(rng() % (TLayer3Decoder::kMaxBody + 200));
    for (auto& b : body) b = uint8_t(rng());
    f.body = body.data();
    f.body_bytes = int(body.size());
    const auto which = static_cast<ChannelSelect>(rng() % 4);
    decoder->Decode(f, which, &filters[0], which == ChannelSelect::Both ? &filters[1] : nullptr, *buffer);
    if (buffer->Free() < 4 * 1152) buffer->Clear();
  }
}

// A half-rate joint stereo frame (22.05 kHz, intensity stereo only): the
// left channel has one value at line 0, the right channel only scale
// factors, position 1 in band 0. The intensity scale that shapes the left
// channel (2^-0.5 or 2^-0.25 per step) belongs to the right channel's
// scalefac_compress; the left one's low bit is set opposite to tell them
// apart.
double IntensityRatio(int right_scale_bit) {
  const int left_sfc = right_scale_bit ? 0 : 1;  // 1: five 1-bit scale factors
  const int right_sfc = 2 * 72 + right_scale_bit;  // slen 2,0,0,0
  const int left_part2 = left_sfc ? 5 : 0;
  BitWriter w;
  w.Put(0, 8);  // main_data_begin
  w.Put(0, 2);  // private bits
  // Left: part2_3_length, big_values 1, global_gain, scalefac_compress, no
  // window switching, tables 1/0/0, regions, scalefac_scale, count1 table.
  w.Put(left_part2 + 3, 12); w.Put(1, 9); w.Put(196, 8); w.Put(left_sfc, 9); w.Put(0, 1);
  w.Put(1, 5); w.Put(0, 5); w.Put(0, 5); w.Put(0, 4); w.Put(0, 3); w.Put(0, 1); w.Put(0, 1);
  // Right: 7 scale factors of 2 bits, no Huffman data.
  w.Put(14, 12); w.Put(0, 9); w.Put(196, 8); w.Put(right_sfc, 9); w.Put(0, 1);
  w.Put(0, 5); w.Put(0, 5); w.Put(0, 5); w.Put(0, 4); w.Put(0, 3); w.Put(0, 1); w.Put(0, 1);
  EXPECT_EQ(w.bit, 17 * 8);
  w.Put(0, left_part2);  // left scale factors
  w.Put(0b010, 3);       // table 1: x = 1, y = 0, x positive
  w.Put(1, 2);           // right band 0: position 1
  w.Put(0, 12);          // bands 1..6: position 0
  w.bytes.resize(60, 0);

  auto decoder = std::make_unique<TLayer3Decoder>();
  auto buffer = std::make_unique<TBuffer>(2);
  auto filters = std::make_unique<TSynthesisFilter[]>(2);
  filters[1].SetChannel(1);
  Layer3Frame f;
  f.version = MpegVersion::Mpeg2;
  f.mode = 1;
  f.mode_extension = 1;
  f.body = w.bytes.data();
  f.body_bytes = int(w.bytes.size());
  double left = 0.0, right = 0.0;
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(decoder->Decode(f, ChannelSelect::Both, &filters[0], &filters[1], *buffer),
              TLayer3Decoder::Result::kDecoded);
    std::vector<int16_t> pcm(2 * 576);
    EXPECT_EQ(buffer->Read(reinterpret_cast<uint8_t*>(pcm.data()), 4 * 576), 4 * 576);
    for (int i = 0; i < 576; ++i) {
      left += std::abs(pcm[2 * i]);
      right += std::abs(pcm[2 * i + 1]);
    }
  }
  EXPECT_GT(right, 50000.0);
  return left / right;
}

TEST(Layer3Frame, HalfRateIntensityScaleComesFromTheSecondChannel) {
  EXPECT_NEAR(IntensityRatio(1), 0.7071, 0.003);  // 2^-0.5
  EXPECT_NEAR(IntensityRatio(0), 0.8409, 0.003);  // 2^-0.25
}

TEST(Layer3Frame, RandomFramesDecodeSafely) { DecodeRandomFrames(12345, 3000); }

// Two decoders on two threads share only constant tables (a build with
// -fsanitize=thread checks that).
TEST(Layer3Frame, TwoDecodersOnTwoThreads) {
  std::thread other([] { DecodeRandomFrames(1, 500); });
  DecodeRandomFrames(2, 500);
  other.join();
}

}  // namespace
}  // namespace ambrel
