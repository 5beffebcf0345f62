// The self-playing layout as the player reads it: header fields, their
// ranges, the buffer size and the playing times in the caption.
#include <gtest/gtest.h>

#include <string>

#include "player_header.h"

namespace voiceplayer {
namespace {

struct HeaderCase {
  const char* what;
  uint8_t mode, effect, slider;  // stored
  uint64_t blocks;               // 512-byte blocks behind the header
  uint8_t want_mode, want_effect, want_slider, want_level;
  uint32_t want_buffer, want_total;
};

TEST(PlayerHeader, LayoutTable) {
  const HeaderCase cases[] = {
      // 112 SP blocks: 57344 bytes at 0.00125 s = 71.68 s, shown as 72.
      {"SP, 112 blocks", 0, 0, 0, 112, 0, 0, 0, 127, 10240, 72},
      {"HQ with reverb", 1, 3, 27, 100, 1, 3, 27, 100, 8160, 51},
      {"SHQ at full level", 2, 16, 127, 50, 2, 16, 127, 0, 4480, 14},
      // Out of range: mode plays as SHQ, effect 16, slider 127.
      {"mode 7", 7, 5, 64, 10, 2, 5, 64, 63, 4480, 3},
      {"mode 255", 255, 0, 0, 1, 2, 0, 0, 127, 4480, 0},
      {"effect 17", 0, 17, 0, 1, 0, 16, 0, 127, 10240, 1},
      {"effect 200", 1, 200, 0, 0, 1, 16, 0, 127, 8160, 0},
      {"slider 128", 0, 1, 128, 2, 0, 1, 127, 0, 10240, 1},
      {"slider 255", 0, 1, 255, 0, 0, 1, 127, 0, 10240, 0},
      // 512 k of voice: 1024 blocks.
      {"SP, 512 k", 0, 0, 0, 1024, 0, 0, 0, 127, 10240, 655},
      {"HQ, 512 k", 1, 0, 0, 1024, 1, 0, 0, 127, 8160, 522},
      {"SHQ, 512 k", 2, 0, 0, 1024, 2, 0, 0, 127, 4480, 287},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    const uint8_t header[kHeaderBytes] = {'V', 'E', 'L', 'T', 'O', 'D', 'F', 0, c.mode, 30, c.effect, c.slider};
    const PlayerSettings s = ReadPlayerSettings(header, sizeof header, kDataOffset + c.blocks * 512);
    EXPECT_EQ(s.mode, c.want_mode);
    EXPECT_EQ(s.effect_index, c.want_effect);
    EXPECT_EQ(s.effect_slider, c.want_slider);
    EXPECT_EQ(EffectLevel(s), c.want_level);
    EXPECT_EQ(s.buffer_bytes, c.want_buffer);
    EXPECT_EQ(s.total_seconds, c.want_total);
  }
}

TEST(PlayerHeader, FieldOffsets) {
  EXPECT_EQ(kPlayerBytes, 98304u);
  EXPECT_EQ(kDataOffset, 98316u);
  // Magic and the reserved byte mean nothing to the player.
  const uint8_t header[kHeaderBytes] = {'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 1, 0xEE, 9, 100};
  const PlayerSettings s = ReadPlayerSettings(header, sizeof header, kDataOffset + 5120);
  EXPECT_EQ(s.mode, 1);
  EXPECT_EQ(s.effect_index, 9);
  EXPECT_EQ(s.effect_slider, 100);
  EXPECT_EQ(s.total_seconds, 5u);  // 10 HQ blocks, 5.1 s
}

TEST(PlayerHeader, DamagedOrMissingHeader) {
  const uint8_t header[kHeaderBytes] = {'V', 'E', 'L', 'T', 'O', 'D', 'F', 0, 1, 30, 4, 20};
  struct {
    const char* what;
    size_t read;
    uint64_t length;
    uint8_t want_mode, want_effect;
  } cases[] = {
      {"player alone", 0, kPlayerBytes, 0, 0},
      {"no file at all", 0, 0, 0, 0},
      {"header cut after the mode", 9, kPlayerBytes + 9, 1, 0},
      {"header without blocks", 12, kDataOffset, 1, 4},
      {"a partial block", 12, kDataOffset + 100, 1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PlayerSettings s = ReadPlayerSettings(header, c.read, c.length);
    EXPECT_EQ(s.mode, c.want_mode);
    EXPECT_EQ(s.effect_index, c.want_effect);
    EXPECT_EQ(s.total_seconds, 0u);
  }
  EXPECT_EQ(ReadPlayerSettings(nullptr, 12, kDataOffset).mode, 0);
  // 1000 bytes of HQ: 0.996 s, rounded to 1.
  EXPECT_EQ(ReadPlayerSettings(header, 12, kDataOffset + 1000).total_seconds, 1u);
}

std::wstring Caption(uint32_t elapsed, uint32_t total) {
  wchar_t out[kCaptionChars];
  FormatPlayCaption(elapsed, total, out);
  return out;
}

TEST(PlayerHeader, PlayTimeCaption) {
  EXPECT_EQ(ElapsedSeconds(0, 8), 5u);    // 5.12 s
  EXPECT_EQ(ElapsedSeconds(1, 1), 1u);    // 0.51 s rounds up
  EXPECT_EQ(ElapsedSeconds(2, 1), 0u);    // 0.28 s
  EXPECT_EQ(ElapsedSeconds(7, 25), 7u);   // any other mode: 0.28 s a block
  EXPECT_EQ(ElapsedSeconds(0, 0), 0u);
  EXPECT_EQ(Caption(ElapsedSeconds(0, 8), 72), L"VOZ [00:00:05]-[00:01:12]");
  EXPECT_EQ(Caption(0, 0), L"VOZ [00:00:00]-[00:00:00]");
  EXPECT_EQ(Caption(3599, 3600), L"VOZ [00:59:59]-[01:00:00]");
  EXPECT_EQ(Caption(100 * 3600 + 61, 0xFFFFFFFFu), L"VOZ [100:01:01]-[1193046:28:15]");
}

}  // namespace
}  // namespace voiceplayer
