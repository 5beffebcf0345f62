// Bit-exactness against the ITU-T G.729 test vectors (Release 2, 2006).
// The vectors may not be redistributed, so they are not in the tree: point
// ITU_G729_VECTORS at the package's "Soft" folder (the one holding g729/,
// g729AnnexD/, g729AnnexE/ and g729AnnexI/) to run this test; without it
// the test is skipped.
//
// Bit streams are in the ITU serial format (sync word, bit count, one
// 16-bit word per bit), decoded frame by frame; 64, 80 and 118 bits per
// frame are 6.4, 8 and 11.8 kbit/s (forward mode), and the rate may change
// from frame to frame.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "frame_decoder.h"

using namespace voicecodec;

namespace {

constexpr uint16_t kSyncWord = 0x6b21;
constexpr uint16_t kBitOne = 0x0081;

std::vector<uint8_t> ReadFile(const char* path) {
  std::vector<uint8_t> data;
  FILE* f = fopen(path, "rb");
  if (!f) return data;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  fclose(f);
  return data;
}

uint16_t Word(const std::vector<uint8_t>& d, size_t i) { return uint16_t(d[2 * i] | (d[2 * i + 1] << 8)); }

// Decodes one stream; answers "" when every sample matched, else what went wrong.
std::string CheckStream(const std::string& bit_path, const std::string& pcm_path) {
  std::vector<uint8_t> bits = ReadFile(bit_path.c_str()), pcm = ReadFile(pcm_path.c_str());
  if (bits.empty() || pcm.empty()) return "cannot read the files";
  auto d = std::make_unique<FrameDecoder>();
  ResetFrameDecoder(d.get());
  size_t words = bits.size() / 2, w = 0, frames = 0, mismatched = 0, first_bad = 0;
  while (w + 2 <= words) {
    uint16_t sync = Word(bits, w), count = Word(bits, w + 1);
    if (sync != kSyncWord || w + 2 + count > words) return "bad frame header at word " + std::to_string(w);
    const size_t first_bit = w + 2;
    w += 2 + count;
    FrameRate rate;
    size_t skip = 0;
    if (count == 64) {
      rate = FrameRate::Low;
    } else if (count == 80) {
      rate = FrameRate::Normal;
    } else if (count == 118) {
      rate = FrameRate::High;
      if (Word(bits, first_bit) == kBitOne) return "frame " + std::to_string(frames) + " is a backward-mode frame";
      skip = 2;  // the two mode bits
    } else {
      return "frame " + std::to_string(frames) + " has " + std::to_string(count) + " bits";
    }
    for (size_t b = 0; b < count; b++) {
      // The reference decoder treats a frame with a zero word as erased.
      if (Word(bits, first_bit + b) == 0) return "frame " + std::to_string(frames) + " is erased";
    }
    uint8_t frame[18] = {};
    for (size_t b = 0; b + skip < count; b++) {
      if (Word(bits, first_bit + skip + b) == kBitOne) frame[b >> 3] |= uint8_t(0x80 >> (b & 7));
    }
    int16_t out[kFrameSamples];
    DecodeVoiceFrame(d.get(), frame, rate, out);
    for (int i = 0; i < kFrameSamples; i++) {
      size_t at = frames * kFrameSamples + i;
      if (2 * at + 1 >= pcm.size() || int16_t(Word(pcm, at)) != out[i]) {
        if (mismatched++ == 0) first_bad = frames;
        break;
      }
    }
    frames++;
  }
  std::string problem;
  if (mismatched) problem = std::to_string(mismatched) + " frames differ, first " + std::to_string(first_bad);
  if (frames * kFrameSamples * 2 != pcm.size()) problem += " (length differs)";
  return problem;
}

TEST(ItuVectors, DecodeBitExact) {
  const char* root = getenv("ITU_G729_VECTORS");
  if (!root || !*root) GTEST_SKIP() << "ITU_G729_VECTORS is not set";
  const std::string base = root;
  const char* streams[][2] = {
      // Main body, 8 kbit/s.
      {"g729/test_vectors/SPEECH.BIT", "g729/test_vectors/SPEECH.PST"},
      {"g729/test_vectors/PARITY.BIT", "g729/test_vectors/PARITY.PST"},
      {"g729/test_vectors/ALGTHM.BIT", "g729/test_vectors/ALGTHM.PST"},
      {"g729/test_vectors/FIXED.BIT", "g729/test_vectors/FIXED.PST"},
      {"g729/test_vectors/LSP.BIT", "g729/test_vectors/LSP.PST"},
      {"g729/test_vectors/PITCH.BIT", "g729/test_vectors/PITCH.PST"},
      {"g729/test_vectors/TAME.BIT", "g729/test_vectors/TAME.PST"},
      // Annex D: 6.4 kbit/s, 8 kbit/s and both mixed.
      {"g729AnnexD/test_vectors/testmid.1", "g729AnnexD/test_vectors/testout.1"},
      {"g729AnnexD/test_vectors/testmid.2", "g729AnnexD/test_vectors/testout.2"},
      {"g729AnnexD/test_vectors/testmid.3", "g729AnnexD/test_vectors/testout.3"},
      // Annex E, streams of forward-mode frames only.
      {"g729AnnexE/test_vectors/lspe.bit", "g729AnnexE/test_vectors/lspe.pst"},
      {"g729AnnexE/test_vectors/fixed35.bit", "g729AnnexE/test_vectors/fixed35.pst"},
      {"g729AnnexE/test_vectors/stabilit.bit", "g729AnnexE/test_vectors/stabilit.pst"},
      {"g729AnnexE/test_vectors/algthme.bit", "g729AnnexE/test_vectors/algthme.pst"},
      {"g729AnnexE/test_vectors/ovpitch.bit", "g729AnnexE/test_vectors/ovpitch.pst"},
      // Annex I: the rate changes from frame to frame.
      {"g729AnnexI/test_vectors/speech.br012", "g729AnnexI/test_vectors/speech.or012"},
      {"g729AnnexI/test_vectors/speech.br02", "g729AnnexI/test_vectors/speech.or02"},
      {"g729AnnexI/test_vectors/dm19.br012", "g729AnnexI/test_vectors/dm19.or012"},
      {"g729AnnexI/test_vectors/dm19.br02", "g729AnnexI/test_vectors/dm19.or02"},
  };
  for (auto& s : streams) {
    testing::internal::CaptureStdout();  // the LSP stability messages
    std::string problem = CheckStream(base + "/" + s[0], base + "/" + s[1]);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(problem, "") << s[0];
    if (problem.empty()) printf("bit-exact: %s\n", s[0]);
  }
}

}  // namespace
