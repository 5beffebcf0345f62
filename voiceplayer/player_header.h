// The self-playing voice file as the player reads it: its own program of
// 98304 bytes, the 12-byte header behind it, then the voice blocks. Also the
// times the dialog's caption shows. Portable, so that the rules are tested
// natively.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace voiceplayer {

constexpr uint32_t kPlayerBytes = 98304;  // the player program, and where the header starts
constexpr uint32_t kHeaderBytes = 12;
constexpr uint32_t kDataOffset = kPlayerBytes + kHeaderBytes;  // first voice block

// Header offsets relative to its start.
constexpr size_t kMagicAt = 0;  // "VELTODF" and a zero; the player does not look at it
constexpr size_t kModeAt = 8;
constexpr size_t kReservedAt = 9;
constexpr size_t kEffectIndexAt = 10;
constexpr size_t kEffectSliderAt = 11;

constexpr uint8_t kMaxMode = 2;          // SHQ
constexpr uint8_t kMaxEffectIndex = 16;
constexpr uint8_t kMaxEffectSlider = 127;

struct PlayerSettings {
  uint8_t mode;            // 0 SP, 1 HQ, 2 SHQ; a larger stored value plays as SHQ
  uint8_t effect_index;    // 0 to 16; a larger stored value is taken as 16
  uint8_t effect_slider;   // 0 to 127; a larger stored value is taken as 127
  uint32_t buffer_bytes;   // one decoded block of the mode: 10240, 8160 or 4480
  uint32_t total_seconds;  // the recording's length, rounded
};

// Settings from the header bytes that could be read (header_bytes of them,
// 0 to 12; a missing byte counts as 0) and the length of the whole file.
PlayerSettings ReadPlayerSettings(const uint8_t* header, size_t header_bytes, uint64_t file_length);

// The effect level playback is opened with.
inline uint8_t EffectLevel(const PlayerSettings& s) { return uint8_t(kMaxEffectSlider - s.effect_slider); }

// Seconds played after `blocks` blocks of the mode (0.64, 0.51 or 0.28 s
// each), rounded.
uint32_t ElapsedSeconds(uint8_t mode, uint32_t blocks);

// "VOZ [hh:mm:ss]-[hh:mm:ss]" with the elapsed and the total time; hours
// take more digits when they need them. `out` holds at least kCaptionChars.
constexpr size_t kCaptionChars = 48;
void FormatPlayCaption(uint32_t elapsed, uint32_t total, wchar_t* out);

}  // namespace voiceplayer
