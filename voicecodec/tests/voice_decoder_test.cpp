// The voice decoder: fixed-point operators at their limits, frame bit
// layouts, the voice block rules, and decoded output pinned by fixtures
// that were checked bit for bit against the ITU-T reference decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "fixed_point.h"
#include "excitation.h"
#include "frame_decoder.h"
#include "test_streams.h"
#include "voice_block.h"

namespace voicecodec {
namespace {

using namespace streams;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// --- Fixed-point operators ------------------------------------------------

TEST(FixedPoint, OperatorsAtTheirLimits) {
  using namespace fx;
  // One operator call per row: op gets the overflow flag to pass on, and rows whose operator takes
  // no flag ignore it, so their expected flag stays false.
  struct Case {
    const char* what;
    std::function<int64_t(bool*)> op;
    int64_t expected;
    bool overflow;  // flag after the operation, starting from false
  };
  // Worked rows: mult_r(3, 16384) is 3 × 16384 / 32768 = 1.5, rounded up to 2; round16(0x00018000)
  // is 1.5 in units of 65536, rounded to 2; shr_r(3, 1) and L_shr_r(5, 1) round 1.5 and 2.5 up to
  // 2 and 3; div_s(1, 3) is 32768 / 3 truncated, 10922; Mpy_32_16 with hi 16384 and lo 0 is 0.5
  // times 0.5, so 0.25, or 0x20000000. Shift counts past the width leave only the sign fill:
  // shr(-1, 20) is -1 and shr(32767, 15) is 0.
  const Case cases[] = {
      {"add clips", [](bool* o) { return add(32767, 1, o); }, 32767, true},
      {"sub clips", [](bool* o) { return sub(-32768, 1, o); }, -32768, true},
      {"add in range", [](bool* o) { return add(1, 1, o); }, 2, false},
      {"abs_s of -32768", [](bool*) { return abs_s(-32768); }, 32767, false},
      {"negate of -32768", [](bool*) { return negate(-32768); }, 32767, false},
      {"shl clips up", [](bool* o) { return shl(16384, 1, o); }, 32767, true},
      {"shl clips down", [](bool* o) { return shl(-32768, 1, o); }, -32768, true},
      {"shl by 16 of 0", [](bool* o) { return shl(0, 16, o); }, 0, false},
      {"shl negative count", [](bool* o) { return shl(-64, -3, o); }, -8, false},
      {"shr by 15 of negative", [](bool*) { return shr(-1, 20); }, -1, false},
      {"shr by 15 of positive", [](bool*) { return shr(32767, 15); }, 0, false},
      {"shr negative count", [](bool* o) { return shr(3, -2, o); }, 12, false},
      {"shr_r rounds", [](bool*) { return shr_r(3, 1); }, 2, false},
      {"shr_r above 15", [](bool*) { return shr_r(32767, 16); }, 0, false},
      {"mult of -32768 squared", [](bool* o) { return mult(-32768, -32768, o); }, 32767, true},
      {"mult_r rounds", [](bool*) { return mult_r(3, 16384); }, 2, false},
      {"L_mult of -32768 squared", [](bool* o) { return L_mult(-32768, -32768, o); }, 2147483647, true},
      {"L_mult", [](bool* o) { return L_mult(-3, 5, o); }, -30, false},
      {"L_mac clips", [](bool* o) { return L_mac(2147483600, 100, 100, o); }, 2147483647, true},
      {"L_msu clips", [](bool* o) { return L_msu(-2147483600, 100, 100, o); }, -2147483647 - 1, true},
      {"L_add clips", [](bool* o) { return L_add(2147483647, 1, o); }, 2147483647, true},
      {"L_sub clips", [](bool* o) { return L_sub(-2147483647 - 1, 1, o); }, -2147483647 - 1, true},
      {"L_negate of minimum", [](bool*) { return L_negate(-2147483647 - 1); }, 2147483647, false},
      {"L_abs of minimum", [](bool*) { return L_abs(-2147483647 - 1); }, 2147483647, false},
      {"L_shl clips", [](bool* o) { return L_shl(0x40000000, 1, o); }, 2147483647, true},
      {"L_shl clips down", [](bool* o) { return L_shl(-0x40000001, 1, o); }, -2147483647 - 1, true},
      {"L_shl negative count", [](bool* o) { return L_shl(-16, -2, o); }, -4, false},
      {"L_shr by 31 of negative", [](bool*) { return L_shr(-5, 40); }, -1, false},
      {"L_shr by 31 of positive", [](bool*) { return L_shr(5, 31); }, 0, false},
      {"L_shr_r rounds", [](bool*) { return L_shr_r(5, 1); }, 3, false},
      {"L_shr_r by 32", [](bool*) { return L_shr_r(-1, 32); }, 0, false},
      {"round16 clips", [](bool* o) { return round16(0x7fff8000, o); }, 32767, true},
      {"round16", [](bool*) { return round16(0x00018000); }, 2, false},
      {"extract_h", [](bool*) { return extract_h(-65536); }, -1, false},
      {"L_deposit_h", [](bool*) { return L_deposit_h(-2); }, -131072, false},
      {"norm_s of 0", [](bool*) { return norm_s(0); }, 0, false},
      {"norm_s of -1", [](bool*) { return norm_s(-1); }, 15, false},
      {"norm_s of 1", [](bool*) { return norm_s(1); }, 14, false},
      {"norm_s of -16384", [](bool*) { return norm_s(-16384); }, 1, false},
      {"norm_l of 0", [](bool*) { return norm_l(0); }, 0, false},
      {"norm_l of -1", [](bool*) { return norm_l(-1); }, 31, false},
      {"norm_l of 1", [](bool*) { return norm_l(1); }, 30, false},
      {"div_s 1/2", [](bool*) { return div_s(1, 2); }, 16384, false},
      {"div_s equal", [](bool*) { return div_s(100, 100); }, 32767, false},
      {"div_s zero numerator", [](bool*) { return div_s(0, 5); }, 0, false},
      {"div_s 1/3", [](bool*) { return div_s(1, 3); }, 10922, false},
      {"Pow2 of 14.0", [](bool*) { return Pow2(14, 0); }, 16384, false},
      {"Mpy_32_16", [](bool*) { return Mpy_32_16(16384, 0, 16384); }, 0x20000000, false},
  };
  // Each row starts from a cleared flag, so its expected flag shows only what that one call did.
  for (const Case& c : cases) {
    bool overflow = false;
    EXPECT_EQ(c.op(&overflow), c.expected) << c.what;
    EXPECT_EQ(overflow, c.overflow) << c.what;
  }

  // The 16-bit saturation clears a flag that an earlier operation set.
  bool overflow = false;
  EXPECT_EQ(fx::add(32767, 1, &overflow), 32767);
  EXPECT_TRUE(overflow);
  EXPECT_EQ(fx::add(1, 1, &overflow), 2);
  EXPECT_FALSE(overflow);
  // ... while the 32-bit operators only ever set it.
  EXPECT_EQ(fx::L_add(2147483647, 1, &overflow), 2147483647);
  EXPECT_EQ(fx::L_add(1, 1, &overflow), 2);
  EXPECT_TRUE(overflow);
}

// L_Extract splits a 32-bit value into a high half and a non-negative low half, and L_Comp joins
// them again. The loop covers zero, ±1, a large value of each sign and both 32-bit extremes.
TEST(FixedPoint, DoublePrecisionAndLogarithm) {
  using namespace fx;
  for (int32_t x : {0, 1, -1, 123456789, -123456789, 2147483647, -2147483647 - 1}) {
    int16_t hi, lo;
    L_Extract(x, &hi, &lo);
    EXPECT_GE(lo, 0);
    // The joined value may differ from x by at most one unit, which the tolerance allows.
    EXPECT_NEAR(double(L_Comp(hi, lo)), double(x), 1.0) << x;
  }
  int16_t exp, frac;
  // An exact power of two, 2^20, gives its exponent and a zero fraction.
  Log2(1 << 20, &exp, &frac);
  EXPECT_EQ(exp, 20);
  EXPECT_EQ(frac, 0);
  // Zero has no logarithm; the call answers 0 and 0 rather than failing.
  Log2(0, &exp, &frac);
  EXPECT_EQ(exp, 0);
  EXPECT_EQ(frac, 0);
  Log2(3 << 10, &exp, &frac);  // log2(3072) = 11.585
  EXPECT_EQ(exp, 11);
  // frac is read as a fraction of 32768, so 0.585 is about 19169 / 32768.
  EXPECT_NEAR(frac / 32768.0, 0.585, 0.001);
}

// div_s reports operands outside its range on stdout and still returns a value. A numerator above
// the denominator gives 32767, and a negative operand or a zero denominator gives 0. 0/0 has a
// message of its own. The last row, with equal operands in range, must print nothing.
TEST(FixedPoint, DivisionOutsideItsRangeReportsAndGoesOn) {
  struct Case {
    int16_t num, den, expected;
    const char* message;
  };
  const Case cases[] = {
      {5, 3, 32767, "Division Error var1=5  var2=3\n"},
      {-1, 5, 0, "Division Error var1=-1  var2=5\n"},
      {5, -1, 0, "Division Error var1=5  var2=-1\n"},
      {-5, -1, 0, "Division Error var1=-5  var2=-1\n"},
      {7, 0, 0, "Division Error var1=7  var2=0\n"},
      {0, 0, 0, "Division by 0, Fatal error \n"},
      {32767, 32767, 32767, ""},
  };
  for (const Case& c : cases) {
    // Capturing around only this call ties each message to its own operands.
    CaptureStdout();
    int16_t q = fx::div_s(c.num, c.den);
    std::string printed = GetCapturedStdout();
    EXPECT_EQ(q, c.expected) << c.num << "/" << c.den;
    EXPECT_EQ(printed, c.message) << c.num << "/" << c.den;
  }
}

// --- Frame bits ------------------------------------------------------------

class BitWriter {
 public:
  // Writes the low width bits of value at the running bit position, most significant bit first,
  // and fills each byte from its top bit down. Bits are only ORed into the zeroed buffer, so each
  // position may be written once. Example: Put(5, 3) from position 0 sets 0x80 and 0x20, which
  // leaves byte 0 at 0xA0 and the position at 3.
  void Put(uint32_t value, int width) {
    for (int i = width - 1; i >= 0; i--, position_++) {
      if ((value >> i) & 1) bytes_[position_ >> 3] |= uint8_t(0x80 >> (position_ & 7));
    }
  }
  const uint8_t* data() const { return bytes_; }
  int bits() const { return position_; }

 private:
  // 144 bits, room for the 116-bit frame of the highest rate below.
  uint8_t bytes_[18] = {};
  int position_ = 0;
};

// The parity bit that makes P1 pass the check at 8 kbit/s.
int GoodParity(int p1) {
  // Adds bits 2 to 7 of P1 to a starting 1 and keeps the low bit. For P1 = 0xB6 (bits 1, 2, 4, 5
  // and 7 set), bits 2, 4, 5 and 7 count: 1 + 4 = 5, so the parity bit is 1. Bit 1 is left out
  // here.
  int sum = 1;
  for (int bit = 2; bit <= 7; bit++) sum += (p1 >> bit) & 1;
  return sum & 1;
}

// Each frame is built field by field with BitWriter. UnpackFrame must then return each field in
// the slot that matches its place in the layout.
TEST(FrameBits, EachRateReadsItsParametersInOrder) {
  {  // 6.4 kbit/s: L 8+10, P1 8, C1 9, S1 2, G1 6, P2 4, C2 9, S2 2, G2 6 = 64 bits
    BitWriter w;
    // Pairs of value and width, written in the order of the layout in the comment above.
    for (auto [v, n] : {std::pair{0xA5, 8}, {0x2C3, 10}, {201, 8}, {0x1F0, 9}, {2, 2}, {45, 6}, {9, 4},
                        {0x0AB, 9}, {1, 2}, {17, 6}}) {
      w.Put(v, n);
    }
    // Checks that the widths add up to the frame length before any field is compared.
    ASSERT_EQ(w.bits(), 64);
    FrameParameters p;
    UnpackFrame(w.data(), FrameRate::Low, &p);
    EXPECT_EQ(p.lsp[0], 0xA5);
    EXPECT_EQ(p.lsp[1], 0x2C3);
    EXPECT_EQ(p.subframe[0].pitch, 201);
    EXPECT_EQ(p.subframe[0].code[0], 0x1F0);
    EXPECT_EQ(p.subframe[0].code[1], 2);
    EXPECT_EQ(p.subframe[0].gain, 45);
    EXPECT_EQ(p.subframe[1].pitch, 9);
    EXPECT_EQ(p.subframe[1].code[0], 0x0AB);
    EXPECT_EQ(p.subframe[1].code[1], 1);
    EXPECT_EQ(p.subframe[1].gain, 17);
    EXPECT_FALSE(p.parity_error);  // no parity bit at this rate
  }
  // Runs once with the parity bit that passes and once with that bit inverted.
  for (int parity_flip = 0; parity_flip < 2; parity_flip++) {  // 8 kbit/s, 80 bits
    const int p1 = 0xB6;
    BitWriter w;
    // The parity bit sits right after P1 as a 1-bit field. The widths sum to
    // 8+10+8+1+13+4+7+5+13+4+7 = 80.
    for (auto [v, n] : {std::pair{0x3C, 8}, {0x155, 10}, {p1, 8}, {GoodParity(p1) ^ parity_flip, 1}, {0x1ABC, 13},
                        {0xA, 4}, {0x5B, 7}, {0x13, 5}, {0x0F0F, 13}, {0x5, 4}, {0x22, 7}}) {
      w.Put(v, n);
    }
    ASSERT_EQ(w.bits(), 80);
    FrameParameters p;
    UnpackFrame(w.data(), FrameRate::Normal, &p);
    EXPECT_EQ(p.lsp[0], 0x3C);
    EXPECT_EQ(p.lsp[1], 0x155);
    EXPECT_EQ(p.subframe[0].pitch, p1);
    // The flag must be set only for the inverted bit.
    EXPECT_EQ(p.parity_error, parity_flip == 1);
    EXPECT_EQ(p.subframe[0].code[0], 0x1ABC);
    EXPECT_EQ(p.subframe[0].code[1], 0xA);
    EXPECT_EQ(p.subframe[0].gain, 0x5B);
    EXPECT_EQ(p.subframe[1].pitch, 0x13);
    EXPECT_EQ(p.subframe[1].code[0], 0x0F0F);
    EXPECT_EQ(p.subframe[1].code[1], 0x5);
    EXPECT_EQ(p.subframe[1].gain, 0x22);
  }
  // 11.8 kbit/s: bit 1 of P1 takes part in the parity. P1 = 0xB6 has it
  // set, so the bit that passes at 8 kbit/s fails here, and the other passes.
  for (int parity_flip = 0; parity_flip < 2; parity_flip++) {
    const int p1 = 0xB6;
    BitWriter w;
    // Layout: 8+10 bits of LSP, P1 8, parity 1, then five 7-bit codes and a 7-bit gain for
    // subframe 0, P2 5, then five 7-bit codes and a 7-bit gain for subframe 1, for 116 bits in
    // all.
    w.Put(0x81, 8);
    w.Put(0x3FF, 10);
    w.Put(p1, 8);
    w.Put(GoodParity(p1) ^ parity_flip, 1);
    for (int k = 0; k < 5; k++) w.Put(0x10 + k, 7);
    w.Put(0x7F, 7);
    w.Put(0x1E, 5);
    for (int k = 0; k < 5; k++) w.Put(0x60 + k, 7);
    w.Put(0x01, 7);
    ASSERT_EQ(w.bits(), 116);
    FrameParameters p;
    UnpackFrame(w.data(), FrameRate::High, &p);
    EXPECT_EQ(p.parity_error, parity_flip == 0);
    EXPECT_EQ(p.lsp[0], 0x81);
    EXPECT_EQ(p.lsp[1], 0x3FF);
    for (int k = 0; k < 5; k++) {
      EXPECT_EQ(p.subframe[0].code[k], 0x10 + k);
      EXPECT_EQ(p.subframe[1].code[k], 0x60 + k);
    }
    EXPECT_EQ(p.subframe[0].gain, 0x7F);
    EXPECT_EQ(p.subframe[1].pitch, 0x1E);
    EXPECT_EQ(p.subframe[1].gain, 0x01);
  }
}

// --- Frame decoding --------------------------------------------------------

std::vector<int16_t> DecodeFrames(const std::vector<MixedFrame>& frames) {
  auto d = std::make_unique<FrameDecoder>();
  ResetFrameDecoder(d.get());
  std::vector<int16_t> out(frames.size() * kFrameSamples);
  for (size_t k = 0; k < frames.size(); k++) {
    DecodeVoiceFrame(d.get(), frames[k].bytes.data(), frames[k].rate, &out[k * kFrameSamples]);
  }
  return out;
}

// Pseudo-random streams whose output matched the ITU-T reference decoder
// (Annex I, which integrates the three rates) bit for bit before these
// fingerprints were recorded; see tests/fixture_export.cpp.
TEST(FrameDecoder, MixedRateFixtureMatchesRecordedOutput) {
  // Fingerprint reduces all decoded samples to one value; on a mismatch, the computed value is
  // printed in hex.
  std::vector<MixedFrame> frames = FixtureMixedFrames();
  std::vector<int16_t> out = DecodeFrames(frames);
  EXPECT_EQ(Fingerprint(out.data(), out.size()), kMixedFixturePrint) << std::hex << Fingerprint(out.data(), out.size());
}

TEST(FrameDecoder, WrongParityRepeatsThePreviousDelay) {
  // Frame A sets the previous delay; frame B then arrives with a wrong
  // parity bit, or with the right one and P1 coding that same delay.
  auto frame = [](int p1, int parity) {
    BitWriter w;
    for (auto [v, n] : {std::pair{0x12, 8}, {0x234, 10}, {p1, 8}, {parity, 1}, {0x0321, 13}, {0x9, 4},
                        {0x44, 7}, {0x07, 5}, {0x1234, 13}, {0x3, 4}, {0x29, 7}}) {
      w.Put(v, n);
    }
    MixedFrame f{FrameRate::Normal, {}};
    // 10 bytes hold the 80 bits of this rate.
    memcpy(f.bytes.data(), w.data(), 10);
    return f;
  };
  const int p1_a = 120;
  int16_t delay = 0, fraction = 0;
  // Finds the delay that frame A leaves. P1 = 120 is decoded for the first subframe, then frame
  // A's 5-bit second-subframe value 0x07 with the same delay and fraction variables, so previous
  // is the second subframe's integer delay.
  DecodePitchDelay(p1_a, 0, FrameRate::Normal, &delay, &fraction);
  DecodePitchDelay(0x07, 1, FrameRate::Normal, &delay, &fraction);
  const int previous = delay;
  const MixedFrame a = frame(p1_a, GoodParity(p1_a));

  // Inverts the P1 coding for an integer delay: below 85 it is 3·delay − 58, otherwise delay +
  // 112. Example: delay 40 gives P1 62, and delay 100 gives P1 212.
  const int p1_same = previous < 85 ? 3 * previous - 58 : previous + 112;  // integer delay, no fraction
  const int p1_other = 50;
  // Three two-frame streams after the same frame A. B has P1 50 and a wrong parity, or codes A's
  // own delay, or has P1 50 and a right parity.
  std::vector<int16_t> bad = DecodeFrames({a, frame(p1_other, GoodParity(p1_other) ^ 1)});
  std::vector<int16_t> same = DecodeFrames({a, frame(p1_same, GoodParity(p1_same))});
  std::vector<int16_t> other = DecodeFrames({a, frame(p1_other, GoodParity(p1_other))});
  // Starts at sample 80, past frame A's output, which is the same in all three streams.
  EXPECT_TRUE(std::equal(bad.begin() + 80, bad.end(), same.begin() + 80));
  // Shows that the wrong-parity frame did not decode its own P1 of 50.
  EXPECT_FALSE(std::equal(bad.begin() + 80, bad.end(), other.begin() + 80));
}

TEST(FrameDecoder, LspStabilityMessages) {
  // Repeating one LSP index drives the predicted LSF vector out of its
  // bounds on the fifth frame: below 40 with L1=0, L2=17, L3=0; above
  // 25681 with L1=121, L2=0, L3=11.
  struct Case {
    int l01, l23;
    const char* message;
  } cases[] = {{0, 17 << 5, "lsp_stability warning Low \n"}, {121, 11, "lsp_stability warning High \n"}};
  for (const Case& c : cases) {
    auto d = std::make_unique<FrameDecoder>();
    ResetFrameDecoder(d.get());
    // Only the LSP fields are written; the rest of the frame stays zero.
    BitWriter w;
    w.Put(c.l01, 8);
    w.Put(c.l23, 10);
    int16_t out[kFrameSamples];
    CaptureStdout();
    // The first four frames must print nothing, which ties the message to the fifth.
    for (int k = 0; k < 4; k++) DecodeVoiceFrame(d.get(), w.data(), FrameRate::Low, out);
    EXPECT_EQ(GetCapturedStdout(), "");
    CaptureStdout();
    DecodeVoiceFrame(d.get(), w.data(), FrameRate::Low, out);
    EXPECT_EQ(GetCapturedStdout(), c.message);
  }
}

TEST(FrameDecoder, ExtremeBitPatternsDecodeAtEveryRate) {
  // All-zero and all-one frames reach the edges of every table and of the
  // arithmetic; under the sanitizers this proves the indices stay in range.
  for (int rate = 0; rate < 3; rate++) {
    // Each rate and pattern gets its own fresh decoder. Fifty frames in a row let the memories
    // carry extreme values into later frames.
    for (uint8_t fill : {uint8_t(0x00), uint8_t(0xff), uint8_t(0xaa)}) {
      auto d = std::make_unique<FrameDecoder>();
      ResetFrameDecoder(d.get());
      uint8_t frame[18];
      memset(frame, fill, sizeof frame);
      int16_t out[kFrameSamples];
      // Whatever the stability check prints is captured and dropped; only the absence of a fault
      // is tested.
      CaptureStdout();
      for (int k = 0; k < 50; k++) DecodeVoiceFrame(d.get(), frame, FrameRate(rate), out);
      GetCapturedStdout();
    }
  }
}

TEST(FrameDecoder, PostFilterDelayAboveTheLongestPitch) {
  // Found by the block fuzzer: an HQ block (the rest of its 512 bytes are
  // 0x5a after unscrambling) whose frames bring the second subframe's delay
  // to 144 and then fail the parity check, so the post-filter works with a
  // delay of 144 and its fractional search reaches one residual sample
  // further back than the longest pitch needs. Under the sanitizers this
  // proves the read stays inside the decoder's memory.
  const char* head =
      "10005a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a82bfbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfbf"
      "bfbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfbf97994a1b4424982922fc3b936f42265dbe8f3934c1999e5ae828"
      "1ee29760cdab40bc0b5d5f5cfcd058aabb3bf56da236e35ddd62992aaa24d7610261f762982fa910b75f308cb0d496fe"
      "4375fba4e3861144e40fbfe2a3ecdab5ad36db8eb3f16a1712cca3bb2582aadb3ecc80522064e4963d30f07607d6bbe9"
      "9cf6e65a1000829799d14a1b4424982922fc3b936f42265dbe8f054c2af3d8419d73df8d3e0427e15d225114ee83a1c7"
      "cdce3eff7171da60a1599f69d0b186d6613dd902a982c9002fb21ef2d6c1afe05b38928188aeb8aae7d9953934c15a20"
      "0000007b99de0000";
  uint8_t plain[VOICE_BLOCK_BYTES];
  memset(plain, 0x5a, sizeof plain);
  // Reads two hex digits per byte from head and stops at the string's terminating null. Bytes
  // after it keep the 0x5a fill.
  for (size_t i = 0; head[2 * i]; i++) plain[i] = uint8_t(std::stoi(std::string(head + 2 * i, 2), nullptr, 16));
  // Scramble turns the plain bytes into the form that DecodeVoiceBlock reads.
  Block block = Scramble(plain);
  auto d = std::make_unique<VoiceBlockDecoder>();
  ResetVoiceBlockDecoder(d.get());
  std::vector<int16_t> samples(VOICE_MAX_BLOCK_SAMPLES);
  int32_t count = 0;
  CaptureStdout();
  // The block must still be taken as HQ, with its full sample count.
  EXPECT_EQ(DecodeVoiceBlock(d.get(), block.data(), samples.data(), &count), VOICE_MODE_HQ);
  GetCapturedStdout();
  EXPECT_EQ(count, VOICE_HQ_SAMPLES);
}

// --- Voice blocks ----------------------------------------------------------

Block TaggedBlock(uint8_t b0, uint8_t b1, uint8_t fill = 0x00) {
  // The two head bytes carry the tag; fill covers the rest of the block before scrambling.
  uint8_t plain[VOICE_BLOCK_BYTES];
  memset(plain, fill, sizeof plain);
  plain[0] = b0;
  plain[1] = b1;
  return Scramble(plain);
}

// From the cases: 0x10 in one head byte with 0x00 or 0x10 in the other is HQ, and the same with
// 0x20 is SHQ. The mixed, extra-bit and all-zero heads here are SP.
TEST(VoiceBlock, TagsAreReadFromTheUnscrambledHead) {
  struct Case {
    uint8_t b0, b1;
    int mode;
  } cases[] = {
      {0x10, 0x00, VOICE_MODE_HQ},  {0x00, 0x10, VOICE_MODE_HQ},  {0x10, 0x10, VOICE_MODE_HQ},
      {0x20, 0x00, VOICE_MODE_SHQ}, {0x00, 0x20, VOICE_MODE_SHQ}, {0x20, 0x20, VOICE_MODE_SHQ},
      {0x10, 0x20, VOICE_MODE_SP},  {0x90, 0x10, VOICE_MODE_SP},  {0x10, 0x80, VOICE_MODE_SP},
      {0x00, 0x00, VOICE_MODE_SP},  {0x30, 0x00, VOICE_MODE_SP},  {0x11, 0x00, VOICE_MODE_SP},
  };
  for (const Case& c : cases) {
    // VoiceBlockTag reads plain bytes, and only the first two are set.
    uint8_t plain[VOICE_BLOCK_BYTES] = {c.b0, c.b1};
    EXPECT_EQ(VoiceBlockTag(plain), c.mode) << int(c.b0) << "," << int(c.b1);
  }
}

// One step of a stream: which block, and what the decoder must answer.
enum class Step { Reset, FramesOnly, HQ, SHQ, BadSHQ, SP };
// One step's expectation. result and count stay 0 for the Reset and FramesOnly steps, which decode
// nothing.
struct Expect {
  Step step;
  int result = 0;
  int count = 0;
};

Block BlockFor(Step s) {
  switch (s) {
    case Step::HQ: return TaggedBlock(0x10, 0x00, 0x35);
    // Clears bytes 2 up to VOICE_SHQ_OFFSET in plain form; BadSHQ shows that a set bit there gets
    // the block refused.
    case Step::SHQ: {
      Block b = TaggedBlock(0x20, 0x00, 0x35);
      for (int i = 2; i < VOICE_SHQ_OFFSET; i++) b[i] = VOICE_BLOCK_MASK;  // plain 0
      return b;
    }
    case Step::BadSHQ: {  // bytes 0-1 right, byte 5 carries another bit
      uint8_t plain[VOICE_BLOCK_BYTES] = {0x20, 0x00, 0x00, 0x00, 0x00, 0x01};
      return Scramble(plain);
    }
    // 0x12, 0x34 is neither tag, so the block decodes as SP.
    default: return TaggedBlock(0x12, 0x34, 0x35);
  }
}

// Applies each step in order to one decoder. Reset and FramesOnly call their resets; every other
// step decodes and checks the result, the count and which memory the decoder touched.
void RunStream(VoiceBlockDecoder* d, const std::vector<Expect>& steps, const char* name) {
  // One slot past the largest block catches a write beyond it.
  std::vector<int16_t> samples(VOICE_MAX_BLOCK_SAMPLES + 1);
  for (size_t i = 0; i < steps.size(); i++) {
    const Expect& e = steps[i];
    if (e.step == Step::Reset) {
      ResetVoiceBlockDecoder(d);
      continue;
    }
    if (e.step == Step::FramesOnly) {
      ResetVoiceFrames(d);
      continue;
    }
    Block block = BlockFor(e.step);
    const Block original = block;
    // 0x7777 and -12345 mark whatever the decoder leaves untouched.
    std::fill(samples.begin(), samples.end(), int16_t(0x7777));
    int32_t count = -12345;
    CaptureStdout();
    int result = DecodeVoiceBlock(d, block.data(), samples.data(), &count);
    GetCapturedStdout();
    EXPECT_EQ(result, e.result) << name << " step " << i;
    EXPECT_EQ(block, original) << name << " step " << i << ": the block must not change";
    // A refused block must leave the count and every sample slot as they were.
    if (result == VOICE_BAD_BLOCK) {
      EXPECT_EQ(count, -12345) << name << " step " << i;
      EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0x7777; }))
          << name << " step " << i << ": a refused block writes no samples";
    } else {
      EXPECT_EQ(count, e.count) << name << " step " << i;
      EXPECT_EQ(samples[VOICE_MAX_BLOCK_SAMPLES], 0x7777) << name << " step " << i;
    }
  }
}

// The streams pin the mode rules. A first block may be any mode. HQ after SHQ and SHQ after HQ are
// refused. After an SP block, HQ and SHQ are refused. A refused first block ends the first-block
// state: HQ and SHQ after it are refused, and SP gives 5120, not 5040. The counts are 4080 for HQ,
// 2240 for SHQ, 5120 for SP and 5040 for a first SP block, one 80-sample frame fewer.
TEST(VoiceBlock, StreamRules) {
  const int bad = VOICE_BAD_BLOCK;
  struct Stream {
    const char* name;
    std::vector<Expect> steps;
  } streams[] = {
      {"HQ stream, then SP", {{Step::Reset}, {Step::HQ, 1, 4080}, {Step::HQ, 1, 4080}, {Step::SP, 0, 5120},
                              {Step::HQ, bad}, {Step::SHQ, bad}, {Step::SP, 0, 5120}}},
      {"SHQ stream", {{Step::Reset}, {Step::SHQ, 2, 2240}, {Step::SHQ, 2, 2240}, {Step::HQ, bad},
                      {Step::SHQ, 2, 2240}}},
      {"SP stream: first block short", {{Step::Reset}, {Step::SP, 0, 5040}, {Step::SP, 0, 5120},
                                        {Step::HQ, bad}, {Step::SHQ, bad}}},
      {"bad SHQ tag as first block", {{Step::Reset}, {Step::BadSHQ, bad}, {Step::SHQ, bad}, {Step::HQ, bad},
                                      {Step::SP, 0, 5120}}},
      {"bad SHQ tag later", {{Step::Reset}, {Step::SHQ, 2, 2240}, {Step::BadSHQ, bad}, {Step::SHQ, 2, 2240}}},
      {"a refused block counts", {{Step::Reset}, {Step::BadSHQ, bad}, {Step::HQ, bad}}},
      {"a reset starts a new stream", {{Step::Reset}, {Step::HQ, 1, 4080}, {Step::Reset}, {Step::SHQ, 2, 2240},
                                       {Step::Reset}, {Step::SP, 0, 5040}}},
      {"frame reset keeps the stream", {{Step::Reset}, {Step::SP, 0, 5040}, {Step::FramesOnly},
                                        {Step::SP, 0, 5120}, {Step::HQ, bad}}},
  };
  for (const Stream& s : streams) {
    auto d = std::make_unique<VoiceBlockDecoder>();
    // LoadVoiceBlockDecoder runs before the stream's own Reset step; the loop below uses it with
    // no reset at all.
    LoadVoiceBlockDecoder(d.get());
    RunStream(d.get(), s.steps, s.name);
  }
  // Before any reset the first call is a first block, whatever its mode.
  for (Step first : {Step::HQ, Step::SHQ}) {
    auto d = std::make_unique<VoiceBlockDecoder>();
    LoadVoiceBlockDecoder(d.get());
    // A lone first step with no Reset: HQ gives mode 1 and 4080 samples, SHQ gives mode 2 and
    // 2240.
    RunStream(d.get(), {{first, first == Step::HQ ? 1 : 2, first == Step::HQ ? 4080 : 2240}}, "loaded");
  }
}

// Decodes blocks with the block layer.
std::vector<int16_t> DecodeBlocks(VoiceBlockDecoder* d, const std::vector<Block>& blocks, bool reset = true) {
  // Passing reset false continues whatever stream the decoder is in.
  if (reset) ResetVoiceBlockDecoder(d);
  std::vector<int16_t> out;
  int16_t samples[VOICE_MAX_BLOCK_SAMPLES];
  for (const Block& b : blocks) {
    int32_t count = 0;
    int result = DecodeVoiceBlock(d, b.data(), samples, &count);
    // Results below 3 are the three modes; a refused block adds no samples.
    EXPECT_LT(result, 3);
    out.insert(out.end(), samples, samples + (result < 3 ? count : 0));
  }
  return out;
}

TEST(VoiceBlock, BlockLayerEqualsFrameLayer) {
  auto d = std::make_unique<VoiceBlockDecoder>();
  LoadVoiceBlockDecoder(d.get());
  // Each mode's two fixture blocks must match a frame decoder fed the same frames, and must match
  // the recorded print.
  for (int mode = 0; mode < 3; mode++) {
    std::vector<uint8_t> frames;
    std::vector<Block> blocks = FixtureBlocks(mode, &frames);
    ASSERT_EQ(blocks.size(), 2u);
    // DecodeBlocks resets, so the decoder reused across modes starts each mode clean.
    std::vector<int16_t> by_blocks = DecodeBlocks(d.get(), blocks);
    std::vector<int16_t> by_frames = DecodeFrames(AsMixedFrames(mode, frames));
    EXPECT_EQ(by_blocks, by_frames) << "mode " << mode;
    EXPECT_EQ(Fingerprint(by_blocks.data(), by_blocks.size()), kBlockFixturePrints[mode])
        << "mode " << mode << std::hex << " " << Fingerprint(by_blocks.data(), by_blocks.size());
  }
}

TEST(VoiceBlock, FirstSpBlockSkipsItsHead) {
  // The same block: first in a stream it plays bytes 8-511 (63 frames);
  // again without a reset it plays bytes 0-511 (64 frames).
  std::vector<uint8_t> frames = RandomFrames(FrameRate::Low, 64, 99);
  frames[0] = 0xff;  // no tag
  // 64 frames of 8 bytes fill the 512-byte block exactly.
  Block block = Scramble(frames.data());
  auto d = std::make_unique<VoiceBlockDecoder>();
  LoadVoiceBlockDecoder(d.get());
  std::vector<int16_t> out = DecodeBlocks(d.get(), {block, block});
  // 63·80 + 64·80 = 5040 + 5120.
  ASSERT_EQ(out.size(), 5040u + 5120u);

  // Skipping 8 bytes drops the first frame, the head that the first block does not play.
  std::vector<MixedFrame> expected_frames = AsMixedFrames(VOICE_MODE_SP, std::vector<uint8_t>(frames.begin() + 8, frames.end()));
  std::vector<MixedFrame> second = AsMixedFrames(VOICE_MODE_SP, frames);
  expected_frames.insert(expected_frames.end(), second.begin(), second.end());
  EXPECT_EQ(out, DecodeFrames(expected_frames));
}

TEST(VoiceBlock, FrameMemoriesAcrossRefusalsAndFrameResets) {
  auto d = std::make_unique<VoiceBlockDecoder>();
  LoadVoiceBlockDecoder(d.get());
  int16_t samples[VOICE_MAX_BLOCK_SAMPLES];
  int32_t count = 0;

  // A refused block leaves the frame memories as they were: the HQ stream
  // with an SHQ block in its middle plays as the HQ stream alone.
  const std::vector<Block> hq = FixtureBlocks(VOICE_MODE_HQ);
  ResetVoiceBlockDecoder(d.get());
  ASSERT_EQ(DecodeVoiceBlock(d.get(), hq[0].data(), samples, &count), VOICE_MODE_HQ);
  std::vector<int16_t> out(samples, samples + count);
  // The SHQ block after HQ is refused and must leave the frame memories unchanged.
  EXPECT_EQ(DecodeVoiceBlock(d.get(), BlockFor(Step::SHQ).data(), samples, &count), VOICE_BAD_BLOCK);
  ASSERT_EQ(DecodeVoiceBlock(d.get(), hq[1].data(), samples, &count), VOICE_MODE_HQ);
  out.insert(out.end(), samples, samples + count);
  // The joined output must match the fingerprint of the two HQ blocks decoded in a row.
  EXPECT_EQ(Fingerprint(out.data(), out.size()), kBlockFixturePrints[VOICE_MODE_HQ]);

  // The frame reset starts the frame memories again but not the stream:
  // the next SP block plays all 64 of its frames as a fresh decoder would.
  std::vector<uint8_t> frames;
  const std::vector<Block> sp = FixtureBlocks(VOICE_MODE_SP, &frames);
  ResetVoiceBlockDecoder(d.get());
  ASSERT_EQ(DecodeVoiceBlock(d.get(), sp[0].data(), samples, &count), VOICE_MODE_SP);
  ResetVoiceFrames(d.get());
  ASSERT_EQ(DecodeVoiceBlock(d.get(), sp[1].data(), samples, &count), VOICE_MODE_SP);
  ASSERT_EQ(count, VOICE_SP_SAMPLES);
  // The second block's frames start after the first block's VOICE_SP_FIRST_FRAMES frames of
  // VOICE_SP_FRAME_BYTES each.
  const std::vector<uint8_t> second(frames.begin() + VOICE_SP_FIRST_FRAMES * VOICE_SP_FRAME_BYTES, frames.end());
  // Compared with a fresh frame decoder fed just those frames.
  EXPECT_EQ(std::vector<int16_t>(samples, samples + count), DecodeFrames(AsMixedFrames(VOICE_MODE_SP, second)));
}

TEST(VoiceBlock, SameStreamTwiceGivesTheSameSamples) {
  // A reset starts every memory again, so what was decoded before (another
  // mode, another stream) leaves no trace.
  auto d = std::make_unique<VoiceBlockDecoder>();
  LoadVoiceBlockDecoder(d.get());
  std::vector<std::vector<int16_t>> first(3);
  for (int mode = 0; mode < 3; mode++) first[mode] = DecodeBlocks(d.get(), FixtureBlocks(mode));
  // The reverse order puts each mode after a different mode than in the first pass.
  for (int mode = 2; mode >= 0; mode--) {
    EXPECT_EQ(DecodeBlocks(d.get(), FixtureBlocks(mode)), first[mode]) << "mode " << mode;
  }
  // A stream decoded in the middle of another one, after a reset.
  std::vector<Block> sp = FixtureBlocks(VOICE_MODE_SP);
  // Leaves the decoder in the middle of an SP stream; DecodeBlocks then resets it before the HQ
  // blocks.
  DecodeBlocks(d.get(), {sp[0]});
  EXPECT_EQ(DecodeBlocks(d.get(), FixtureBlocks(VOICE_MODE_HQ)), first[VOICE_MODE_HQ]);
}

}  // namespace
}  // namespace voicecodec
