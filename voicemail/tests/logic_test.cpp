// The tables and rules behind the controls and the start-up: the level
// meter's segment count, the LED character tables, the hand-over payload
// and the window position kept on the screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DisplayFont.h"
#include "MeterScale.h"
#include "Startup.h"

namespace pellori {
namespace {

TEST(MeterScale, VoiceMailZonesLightFourUnitsPerSegment) {
  const MeterZones z{14, 7, 4, 56, 28, 16};
  struct {
    int position, lit;
  } cases[] = {{0, 0},   {2, 0},   {3, 1},  {6, 2},  {8, 2},   {56, 14}, {57, 15},
               {84, 21}, {85, 22}, {97, 24}, {98, 25}, {99, 25}, {5000, 25}, {-3, 0}};
  for (const auto& c : cases) EXPECT_EQ(MeterLitCount(z, c.position), c.lit) << c.position;
}

TEST(MeterScale, DefaultsAndEmptyZones) {
  const MeterZones defaults{3, 2, 1, 50, 25, 25};
  EXPECT_EQ(MeterLitCount(defaults, 25), 2);   // 1.5 -> 2
  EXPECT_EQ(MeterLitCount(defaults, 51), 4);   // yellow zone: at least greens + 1
  EXPECT_EQ(MeterLitCount(defaults, 76), 6);   // red zone: at least greens + yellows + 1
  EXPECT_EQ(MeterLitCount(defaults, 100), 6);
  // No green segments: green spans nothing and the yellow zone starts at 0.
  EXPECT_EQ(MeterLitCount({0, 2, 1, 50, 10, 10}, 5), 1);
  // No red segments: the red zone lights everything.
  EXPECT_EQ(MeterLitCount({3, 2, 0, 10, 10, 10}, 25), 5);
  // No segments at all, and zones of zero units: nothing to divide by.
  EXPECT_EQ(MeterLitCount({0, 0, 0, 0, 0, 0}, 50), 0);
  EXPECT_EQ(MeterLitCount({3, 2, 1, 0, 0, 0}, 0), 6);
}

TEST(MeterLevel, PeakAroundTheMeanOfOneBlock) {
  struct Case {
    const char* what;
    std::vector<int16_t> pattern;  // repeated over the block
    int mode;
    int level;
  };
  const Case cases[] = {
      {"silence", {0}, 1, 0},
      {"full-scale square around 0", {32767, -32767}, 0, 99},
      {"the extremes: mean -0.5 rounds to 0", {32767, -32768}, 2, 99},
      {"a quiet tone", {3280, -3280}, 1, 10},
      {"a constant offset alone", {-20000}, 1, 0},
      // Mean -16384: the upper sample lies 49151 away, beyond 16 bits.
      {"loud with a DC offset", {32767, -32768, -32768, -32768}, 0, 99},
      {"halves to even", {1, 0}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = pellori::BlockSamples(c.mode);
    std::vector<int16_t> block(n);
    for (int i = 0; i < n; ++i) block[i] = c.pattern[i % c.pattern.size()];
    EXPECT_EQ(pellori::MeterLevel(block.data(), n), c.level);
  }
  EXPECT_EQ(pellori::BlockSamples(0), 5120);
  EXPECT_EQ(pellori::BlockSamples(1), 4080);
  EXPECT_EQ(pellori::BlockSamples(2), 2240);
  EXPECT_EQ(pellori::MeterLevel(nullptr, 5120), 0);
}

TEST(DisplayFont, SevenSegmentTable) {
  const char* hex = "0123456789ABCDEF";
  const uint16_t bits[] = {0x7D, 0x50, 0x37, 0x57, 0x5A, 0x4F, 0x6F, 0x51,
                           0x7F, 0x5F, 0x7B, 0x6E, 0x2D, 0x76, 0x2F, 0x2B};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(SevenSegmentBits(hex[i]), bits[i]) << hex[i];
    if (i >= 10) {
      EXPECT_EQ(SevenSegmentBits(hex[i] + 32), bits[i]) << "lower case " << hex[i];
    }
  }
  for (int c : {0, int{' '}, int{'g'}, int{'G'}, int{'z'}, int{':'}, 127}) EXPECT_EQ(SevenSegmentBits(static_cast<unsigned char>(c)), 0x02) << c;
}

TEST(DisplayFont, SixteenSegmentTable) {
  struct {
    unsigned char code;
    uint16_t bits;
  } cases[] = {{'0', 0x4A15}, {'1', 0x0810}, {'5', 0x4885}, {'9', 0x4895}, {':', 0x4001},
               {'A', 0x23C7}, {'a', 0x23C7}, {'B', 0xE953}, {'Z', 0xC423}, {'z', 0xC423},
               {' ', 0x0000}, {0, 0x0180},   {31, 0x0180},  {'!', 0x0180}, {'-', 0x0180},
               {'.', 0x0180}, {'`', 0x0180}, {'{', 0x0180}, {'|', 0x0180}, {'}', 0x0180},
               {'~', 0x0180}, {127, 0x0180}};
  for (const auto& c : cases) EXPECT_EQ(SixteenSegmentBits(c.code), c.bits) << int(c.code);
  for (char c = 'a'; c <= 'z'; ++c) EXPECT_EQ(SixteenSegmentBits(c), SixteenSegmentBits(c - 32)) << c;
}

TEST(DisplayFont, DotMatrixGlyphsOfTheClock) {
  struct {
    unsigned char code;
    uint8_t rows[7];
  } cases[] = {
      {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
      {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
      {'2', {0x0E, 0x11, 0x01, 0x06, 0x08, 0x10, 0x1F}}, {'3', {0x0E, 0x11, 0x01, 0x06, 0x01, 0x11, 0x0E}},
      {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
      {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
      {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
      {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) EXPECT_EQ(std::memcmp(DotMatrixRows(c.code), c.rows, 7), 0) << c.code;
  // Every printable code has a glyph of its own within five columns, and
  // only the space is blank.
  for (int c = 33; c < 127; ++c) {
    const uint8_t* rows = DotMatrixRows(static_cast<unsigned char>(c));
    int lit = 0;
    for (int r = 0; r < 7; ++r) {
      EXPECT_EQ(rows[r] & ~0x1F, 0) << c;
      lit += rows[r];
    }
    EXPECT_GT(lit, 0) << c;
  }
  // Code 0 has a special glyph of its own.
  const uint8_t* zero = DotMatrixRows(0);
  EXPECT_NE(zero[0] | zero[3] | zero[6], 0);
}

TEST(DisplayFont, CodesOutsideTheTablesAreBlank) {
  const uint8_t blank[7] = {};
  for (int c = 128; c < 256; ++c) {
    const auto code = static_cast<unsigned char>(c);
    EXPECT_EQ(SevenSegmentBits(code), 0) << c;
    EXPECT_EQ(SixteenSegmentBits(code), 0) << c;
    EXPECT_EQ(std::memcmp(DotMatrixRows(code), blank, 7), 0) << c;
  }
}

TEST(HandOver, PayloadsThatAreRefused) {
  const char path[] = "C:\\memo\\\xB8\xDE\xB8\xF0.dvf";  // "메모" in code page 949
  struct {
    const void* data;
    size_t cb;
    const char* expect;  // nullptr: refused
  } cases[] = {
      {path, sizeof path, path},                      // path and its zero
      {path, sizeof path + 0, path},
      {path, sizeof path - 1, nullptr},               // the zero lies outside cbData
      {path, 3, nullptr},
      {nullptr, 10, nullptr},                         // no data
      {path, 0, nullptr},                             // no bytes
      {"", 1, nullptr},                               // an empty path
      {"a\0bcd", 5, "a"},                             // text ends at the first zero
  };
  for (const auto& c : cases) {
    const auto got = HandOverPath(c.data, c.cb);
    if (!c.expect) {
      EXPECT_FALSE(got.has_value()) << c.cb;
    } else {
      ASSERT_TRUE(got.has_value()) << c.cb;
      EXPECT_EQ(*got, c.expect);
    }
  }
  const std::string payload = HandOverPayload("C:\\a.dvf");
  EXPECT_EQ(payload.size(), 9u);
  EXPECT_EQ(payload.back(), '\0');
  EXPECT_EQ(HandOverPath(payload.data(), payload.size()), std::optional<std::string>("C:\\a.dvf"));
}

TEST(WindowPlace, SavedPositionStaysOnTheScreen) {
  struct {
    WindowPos saved, expect;
  } cases[] = {{{100, 200}, {100, 200}}, {{-50, -10}, {0, 0}},     {{5000, 4000}, {964, 708}},
               {{964, 708}, {964, 708}}, {{965, 709}, {964, 708}}};
  for (const auto& c : cases) {
    const WindowPos p = ClampWindowPos(c.saved, 1024, 768);
    EXPECT_EQ(p.left, c.expect.left) << c.saved.left;
    EXPECT_EQ(p.top, c.expect.top) << c.saved.top;
  }
}

}  // namespace
}  // namespace pellori
