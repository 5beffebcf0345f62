// The encoder against hostile input and against the block format: any
// signal gives blocks that the decoder accepts, in every mode, and no SP
// block starts with bytes that read as an HQ or SHQ tag.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <string>
#include <vector>

#include "Orsunenc.h"
#include "g729_tables.h"
#include "lsp_quantizer.h"
#include "test_streams.h"
#include "voice_block.h"
#include "voice_encoder.h"

namespace orsunenc {
namespace {

using voicecodec::streams::Block;

struct NamedSignal {
  const char* name;
  std::function<int16_t(size_t)> sample;
};

std::vector<int16_t> Make(const NamedSignal& s, size_t n) {
  std::vector<int16_t> out(n);
  for (size_t i = 0; i < n; i++) out[i] = s.sample(i);
  return out;
}

const NamedSignal kHostileSignals[] = {
    {"silence", [](size_t) { return int16_t(0); }},
    {"DC at full scale", [](size_t) { return int16_t(32767); }},
    {"negative DC at full scale", [](size_t) { return int16_t(-32768); }},
    {"square 50 Hz full scale", [](size_t i) { return int16_t((i / 80) % 2 ? 32767 : -32768); }},
    {"square 1 kHz full scale", [](size_t i) { return int16_t((i / 4) % 2 ? 32767 : -32768); }},
    {"alternating extremes (4 kHz)", [](size_t i) { return int16_t(i % 2 ? 32767 : -32768); }},
    {"full-scale noise",
     [](size_t i) { return int16_t(uint32_t(i * 2654435761u + 12345u) >> 16); }},
    {"clicks every 1.3 s", [](size_t i) { return int16_t(i % 10400 == 0 ? 32767 : 0); }},
    {"clipped sweep",
     [](size_t i) {
       double v = 3 * 32767 * sin(0.5 * 3.14159265 * i * i / 8000.0 / 8000.0 * 400);
       return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
     }},
    {"one LSB of noise", [](size_t i) { return int16_t((i * 7919) % 3 - 1); }},
};

int ChunkOf(int mode) { return BlockInputSamples(mode); }

TEST(OrsunencHostileInput, EveryBlockIsAcceptedByTheDecoder) {
  for (const NamedSignal& s : kHostileSignals) {
    for (int mode = 0; mode < 3; mode++) {
      SCOPED_TRACE(std::string(s.name) + ", mode " + std::to_string(mode));
      const std::vector<int16_t> pcm = Make(s, 6 * VOICE_SP_SAMPLES);
      Quenta_initEncoder();
      voicecodec::VoiceBlockDecoder d;
      voicecodec::ResetVoiceBlockDecoder(&d);
      std::vector<int16_t> out(VOICE_MAX_BLOCK_SAMPLES);
      for (size_t at = 0; at + ChunkOf(mode) <= pcm.size(); at += ChunkOf(mode)) {
        Block b;
        ASSERT_EQ(Quenta_VoiceEncoder(&pcm[at], b.data(), mode), 1);
        int32_t count = 0;
        ASSERT_EQ(voicecodec::DecodeVoiceBlock(&d, b.data(), out.data(), &count), mode) << "at " << at;
      }
    }
  }
}

TEST(OrsunencHostileInput, RefusedQualitiesAndMissingBuffers) {
  std::vector<int16_t> pcm(VOICE_SP_SAMPLES, 1000);
  Block b;
  b.fill(0xcc);
  for (int quality : {3, -1, 7, 1 << 30}) EXPECT_EQ(Quenta_VoiceEncoder(pcm.data(), b.data(), quality), 0);
  for (uint8_t byte : b) ASSERT_EQ(byte, 0xcc);
  EXPECT_EQ(Quenta_VoiceEncoder(nullptr, b.data(), VOICE_MODE_HQ), 0);
  EXPECT_EQ(Quenta_VoiceEncoder(pcm.data(), nullptr, VOICE_MODE_HQ), 0);
}

TEST(OrsunencBlockTag, IndicesThatFormATag) {
  struct Case {
    uint16_t l0l1, l2l3;
    bool tag;
  };
  const Case cases[] = {
      {0x10, 0x000, true},   // bytes 0x10, 0x00: HQ
      {0x00, 0x040, true},   // bytes 0x00, 0x10: HQ
      {0x20, 0x080, true},   // bytes 0x20, 0x20: SHQ
      {0x10, 0x080, false},  // 0x30: no tag
      {0x90, 0x000, false},  // negative first byte: no tag
      {0x00, 0x043, true},   // the low two bits of L2+L3 are in the next byte
      {0x00, 0x000, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IndicesFormBlockTag(c.l0l1, c.l2l3), c.tag) << c.l0l1 << " " << c.l2l3;
  }
}

TEST(OrsunencBlockTag, TheConstrainedQuantiserAvoidsTagsThatTheFreeOneWouldChoose) {
  // LSF vectors that the codebooks reach exactly with indices whose first
  // two bytes form a tag (L0+L1 0, 16 or 32 with the first predictor and
  // L2+L3 below 4 or from 64 to 67), slightly disturbed.
  int16_t history[4][kLpOrder];
  for (int k = 0; k < 4; k++) {
    for (int j = 0; j < kLpOrder; j++) history[k][j] = voicecodec::kLspInitialLsf[j];
  }
  int tags_seen = 0;
  voicecodec::streams::Prng prng(7);
  for (int trial = 0; trial < 600; trial++) {
    const int l1 = (trial % 3) * 16;
    const int l2 = (trial / 3) % 2 == 0 ? 0 : 2;
    const int l3 = (trial / 6) % 4;
    float lsf[kLpOrder];
    for (int j = 0; j < kLpOrder; j++) {
      float residual = voicecodec::kLspStage1[l1][j] + voicecodec::kLspStage2[j < 5 ? l2 : l3][j];
      float v = residual * voicecodec::kLspMaPredictorSum[0][j];
      for (int k = 0; k < 4; k++) v += float(voicecodec::kLspMaPredictor[0][k][j]) * history[k][j];
      lsf[j] = v / 32768.0f + float(int(prng.Next() % 41) - 20);
    }
    uint16_t free_index[2], constrained[2];
    QuantizeLsf(lsf, history, FrameConstraint::None, free_index);
    QuantizeLsf(lsf, history, FrameConstraint::NoBlockTag, constrained);
    EXPECT_FALSE(IndicesFormBlockTag(constrained[0], constrained[1]));
    if (IndicesFormBlockTag(free_index[0], free_index[1])) {
      tags_seen++;
    } else {
      EXPECT_EQ(free_index[0], constrained[0]);
      EXPECT_EQ(free_index[1], constrained[1]);
    }
  }
  EXPECT_GT(tags_seen, 0) << "no trial exercised the constraint";
}

}  // namespace
}  // namespace orsunenc
