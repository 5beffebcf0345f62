#include "player_header.h"

namespace voiceplayer {

namespace {

// Playing time per 512-byte block, in hundredths of a second.
uint32_t BlockCentiseconds(uint8_t mode) {
  switch (mode) {
    case 0: return 64;
    case 1: return 51;
    default: return 28;
  }
}

uint8_t Clamp(uint8_t v, uint8_t most) { return v > most ? most : v; }

// Writes v in decimal with at least two digits; answers the next position.
wchar_t* PutTwoDigits(wchar_t* out, uint32_t v) {
  wchar_t digits[10];
  int n = 0;
  do {
    digits[n++] = wchar_t(L'0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (n < 2) digits[n++] = L'0';
  while (n > 0) *out++ = digits[--n];
  return out;
}

wchar_t* PutTime(wchar_t* out, uint32_t s) {
  *out++ = L'[';
  out = PutTwoDigits(out, s / 3600);
  *out++ = L':';
  out = PutTwoDigits(out, (s % 3600) / 60);
  *out++ = L':';
  out = PutTwoDigits(out, s % 60);
  *out++ = L']';
  return out;
}

}  // namespace

PlayerSettings ReadPlayerSettings(const uint8_t* header, size_t header_bytes, uint64_t file_length) {
  uint8_t h[kHeaderBytes] = {};
  for (size_t i = 0; i < header_bytes && i < kHeaderBytes && header != nullptr; ++i) h[i] = header[i];

  PlayerSettings s;
  s.mode = Clamp(h[kModeAt], kMaxMode);
  s.effect_index = Clamp(h[kEffectIndexAt], kMaxEffectIndex);
  s.effect_slider = Clamp(h[kEffectSliderAt], kMaxEffectSlider);
  s.buffer_bytes = s.mode == 0 ? 10240 : s.mode == 1 ? 8160 : 4480;

  // (data length - 12) bytes at 0.64, 0.51 or 0.28 seconds per 512, plus a
  // half, truncated; computed in whole numbers of 1/51200 s. A file too
  // short to hold the header counts as no recording.
  const int64_t voice_bytes = int64_t(file_length) - int64_t(kDataOffset);
  const int64_t scaled = voice_bytes * int64_t(BlockCentiseconds(s.mode)) + 25600;
  s.total_seconds = scaled <= 0 ? 0 : uint32_t(scaled / 51200);
  return s;
}

uint32_t ElapsedSeconds(uint8_t mode, uint32_t blocks) {
  return uint32_t((uint64_t(blocks) * BlockCentiseconds(mode) + 50) / 100);
}

void FormatPlayCaption(uint32_t elapsed, uint32_t total, wchar_t* out) {
  const wchar_t* head = L"VOZ ";
  while (*head) *out++ = *head++;
  out = PutTime(out, elapsed);
  *out++ = L'-';
  out = PutTime(out, total);
  *out = 0;
}

}  // namespace voiceplayer
