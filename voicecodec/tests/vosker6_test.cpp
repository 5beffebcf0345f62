// Vosker6 as its callers use it: the coding calls on one AudioCodingBuffer,
// the quality setting, and the file probe; natively against the static
// library and under wine against Vosker6.dll (with Orsundec.dll and
// Orsunenc.dll behind it).
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Vosker6.h"
#include "test_streams.h"
#include "voice_block.h"
#include "voice_fixtures.h"

namespace voicecodec {
namespace {

using namespace streams;

constexpr int32_t kUntouched = -7;

struct Decoded {
  int32_t result;
  int32_t out_length;
  std::vector<int16_t> samples;
};

Decoded DecodeOne(const Block& block) {
  Decoded d{0, kUntouched, std::vector<int16_t>(VOICE_MAX_BLOCK_SAMPLES, 0x1234)};
  AudioCodingBuffer buffer{block.data(), VOICE_BLOCK_BYTES, 0, d.samples.data(), &d.out_length};
  d.result = AudioDecoding_A(&buffer);
  return d;
}

TEST(Vosker6Decoding, OutputLengthOfEachKindOfBlock) {
  struct Case {
    const char* what;
    int mode;
    int block;  // index into the mode's fixture blocks, decoded in order from the first
    int32_t result, out_length;
  };
  const Case cases[] = {
      {"first SP block", VOICE_MODE_SP, 0, 1, 2 * VOICE_SP_FIRST_SAMPLES},
      {"later SP block", VOICE_MODE_SP, 1, 1, 2 * VOICE_SP_SAMPLES},
      {"first HQ block", VOICE_MODE_HQ, 0, 1, 2 * VOICE_HQ_SAMPLES},
      {"later HQ block", VOICE_MODE_HQ, 1, 1, 2 * VOICE_HQ_SAMPLES},
      {"first SHQ block", VOICE_MODE_SHQ, 0, 1, 2 * VOICE_SHQ_SAMPLES},
      {"later SHQ block", VOICE_MODE_SHQ, 1, 1, 2 * VOICE_SHQ_SAMPLES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(InitializeAudioDecoder_A(), 1);
    const std::vector<Block> blocks = FixtureBlocks(c.mode);
    Decoded d;
    for (int k = 0; k <= c.block; k++) d = DecodeOne(blocks[k]);
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(d.out_length, c.out_length);
  }
}

TEST(Vosker6Decoding, RefusedBlockLeavesOutputAndLengthAlone) {
  // An HQ block after an SP block is refused.
  InitializeAudioDecoder_A();
  ASSERT_EQ(DecodeOne(FixtureBlocks(VOICE_MODE_SP)[0]).result, 1);
  Decoded d = DecodeOne(FixtureBlocks(VOICE_MODE_HQ)[1]);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.out_length, kUntouched);
  for (int16_t s : d.samples) ASSERT_EQ(s, 0x1234);

  // Missing pointers are refused the same way, not followed.
  int32_t length = kUntouched;
  AudioCodingBuffer no_input{nullptr, 512, 0, d.samples.data(), &length};
  EXPECT_EQ(AudioDecoding_A(&no_input), 0);
  EXPECT_EQ(AudioDecoding_A(nullptr), 0);
  EXPECT_EQ(length, kUntouched);
}

TEST(Vosker6Decoding, AnswersOneForTheEntriesThatDoNothing) {
  EXPECT_EQ(SetAudioEncoderRate_A(), 1);
  EXPECT_EQ(SetAudioEncoderVAD_A(), 1);
  EXPECT_EQ(FreeAudioEncoder_A(), 1);
  EXPECT_EQ(FreeAudioDecoder_A(), 1);
}

// --- The probe ------------------------------------------------------------

std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(name.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f) {
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  return name;
}

std::vector<uint8_t> Concat(const std::vector<Block>& blocks) {
  std::vector<uint8_t> out;
  for (const Block& b : blocks) out.insert(out.end(), b.begin(), b.end());
  return out;
}

TEST(Vosker6Probe, FilesOfEveryKind) {
  std::vector<uint8_t> broken_shq = Concat(FixtureBlocks(VOICE_MODE_SHQ));
  broken_shq[5] ^= 0x01;  // a stray bit in the SHQ head
  std::vector<uint8_t> short_file = Concat(FixtureBlocks(VOICE_MODE_HQ));
  short_file.resize(511);
  std::vector<uint8_t> hq_after_sp = Concat(FixtureBlocks(VOICE_MODE_SP));
  const std::vector<uint8_t> hq = Concat(FixtureBlocks(VOICE_MODE_HQ));
  hq_after_sp.insert(hq_after_sp.end(), hq.begin(), hq.end());

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t offset;
    int32_t expected;
  };
  const Case cases[] = {
      {"SP file", Concat(FixtureBlocks(VOICE_MODE_SP)), 0, VOICE_MODE_SP},
      {"HQ file", hq, 0, VOICE_MODE_HQ},
      {"SHQ file", Concat(FixtureBlocks(VOICE_MODE_SHQ)), 0, VOICE_MODE_SHQ},
      {"SHQ tag with a stray bit", broken_shq, 0, VOICE_BAD_BLOCK},
      {"511 bytes", short_file, 0, VOICE_BAD_BLOCK},
      {"empty file", {}, 0, VOICE_BAD_BLOCK},
      {"offset of a later block (a probe starts a stream)", hq_after_sp, 2 * 512, VOICE_MODE_HQ},
      {"offset at the end", hq, uint32_t(hq.size()), VOICE_BAD_BLOCK},
      {"offset 256 bytes before the end", hq, uint32_t(hq.size() - 256), VOICE_BAD_BLOCK},
      {"offset past the end", hq, uint32_t(hq.size() + 1), VOICE_SEEK_FAILED},
      {"offset near 4 GB", hq, 0xfffffe00u, VOICE_SEEK_FAILED},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = WriteFile("vosker6_probe_" + std::to_string(n++) + ".dvf", c.bytes);
    EXPECT_EQ(GetDecodingMode(name.c_str(), c.offset), c.expected);
    // The file is closed again: it can be deleted at once (Windows refuses
    // to delete a file that is still open).
    EXPECT_EQ(remove(name.c_str()), 0);
  }
  EXPECT_EQ(GetDecodingMode("vosker6_probe_missing.dvf", 0), VOICE_OPEN_FAILED);
  EXPECT_EQ(GetDecodingMode(nullptr, 0), VOICE_OPEN_FAILED);
}

TEST(Vosker6Probe, ResetsTheRunningDecoder) {
  // The probe starts a new stream in the process's one decoder and decodes
  // the probed block in it: after probing an SP file in the middle of an HQ
  // stream, the stream's next HQ block is refused.
  const std::vector<Block> hq = FixtureBlocks(VOICE_MODE_HQ);
  InitializeAudioDecoder_A();
  ASSERT_EQ(DecodeOne(hq[0]).result, 1);
  const std::string name = WriteFile("vosker6_probe_reset.dvf", Concat(FixtureBlocks(VOICE_MODE_SP)));
  EXPECT_EQ(GetDecodingMode(name.c_str(), 0), VOICE_MODE_SP);
  remove(name.c_str());
  EXPECT_EQ(DecodeOne(hq[1]).result, 0);
}

// --- Encoding -------------------------------------------------------------

int InputSamples(int mode) {
  return mode == VOICE_MODE_SP ? VOICE_SP_SAMPLES : mode == VOICE_MODE_HQ ? VOICE_HQ_SAMPLES : VOICE_SHQ_SAMPLES;
}

struct Encoded {
  std::vector<Block> blocks;
  bool all_answered_one = true;
};

// Encodes the signal chunk by chunk through AudioEncoding_A, as the
// recorder and the conversion do (the last chunk padded with silence).
Encoded EncodeThroughFront(int mode, const std::vector<int16_t>& pcm) {
  Encoded e;
  EXPECT_EQ(SetAudioEncoderQuality_A(mode), 1);
  EXPECT_EQ(InitializeAudioEncoder_A(), 1);
  const size_t chunk = size_t(InputSamples(mode));
  for (size_t at = 0; at < pcm.size(); at += chunk) {
    std::vector<int16_t> in(chunk, 0);
    std::copy(pcm.begin() + at, pcm.begin() + std::min(pcm.size(), at + chunk), in.begin());
    Block out;
    int32_t length = kUntouched;
    AudioCodingBuffer buffer{in.data(), intptr_t(2 * chunk), 0, out.data(), &length};
    const int32_t result = AudioEncoding_A(&buffer);
    if (result != 1 || length != VOICE_BLOCK_BYTES) e.all_answered_one = false;
    e.blocks.push_back(out);
  }
  return e;
}

// The best normalised correlation of the decoded speech with the input over
// the codec's possible delays (the first SP block codes the chunk's last
// 5040 samples, so there the output runs ahead of the input).
double BestCorrelation(const std::vector<int16_t>& in, const std::vector<int16_t>& out) {
  double best = 0;
  for (int delay = -120; delay <= 120; delay++) {
    double c = 0, e_in = 1, e_out = 1;
    for (size_t i = 120; i + 120 < in.size() && i + 120 < out.size(); i++) {
      const double a = in[i], b = out[i + delay];
      c += a * b;
      e_in += a * a;
      e_out += b * b;
    }
    best = std::max(best, c / sqrt(e_in * e_out));
  }
  return best;
}

TEST(Vosker6Encoding, RoundTripOfSpeechAndSilenceInEveryMode) {
  std::vector<int16_t> signal = SpeechFixture();
  ASSERT_FALSE(signal.empty());
  signal.resize(signal.size() + 3 * 8000, 0);  // three seconds of silence
  for (int mode = 0; mode < 3; mode++) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const Encoded e = EncodeThroughFront(mode, signal);
    EXPECT_TRUE(e.all_answered_one);
    InitializeAudioDecoder_A();
    std::vector<int16_t> decoded;
    for (size_t k = 0; k < e.blocks.size(); k++) {
      uint8_t plain[VOICE_BLOCK_BYTES];
      UnscrambleVoiceBlock(e.blocks[k].data(), plain);
      ASSERT_EQ(VoiceBlockTag(plain), mode) << "block " << k;
      const Decoded d = DecodeOne(e.blocks[k]);
      ASSERT_EQ(d.result, 1) << "block " << k;
      const int samples = mode == VOICE_MODE_SP ? (k == 0 ? VOICE_SP_FIRST_SAMPLES : VOICE_SP_SAMPLES)
                                                : InputSamples(mode);
      ASSERT_EQ(d.out_length, 2 * samples) << "block " << k;
      decoded.insert(decoded.end(), d.samples.begin(), d.samples.begin() + samples);
    }
    // The speech comes back: its waveform, not only blocks of the right shape.
    const double correlation = BestCorrelation(signal, decoded);
    printf("mode %d: correlation of the decoded speech with the input %.3f\n", mode, correlation);
    EXPECT_GT(correlation, 0.8);
  }
}

TEST(Vosker6Encoding, QualityIsStoredUncheckedAndRefusedByTheEncoder) {
  std::vector<int16_t> in(VOICE_SP_SAMPLES, 100);
  Block out;
  out.fill(0xee);
  int32_t length = kUntouched;
  AudioCodingBuffer buffer{in.data(), 10240, 0, out.data(), &length};
  for (int32_t quality : {7, -1, 3}) {
    EXPECT_EQ(SetAudioEncoderQuality_A(quality), 1);
    InitializeAudioEncoder_A();
    EXPECT_EQ(AudioEncoding_A(&buffer), 0) << quality;
    EXPECT_EQ(length, kUntouched);
    for (uint8_t b : out) ASSERT_EQ(b, 0xee);
  }
  SetAudioEncoderQuality_A(VOICE_MODE_HQ);
}

}  // namespace
}  // namespace voicecodec
