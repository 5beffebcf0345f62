// Hand-made MPEG audio streams for the tests: frames whose header fields are
// chosen one by one, with silent bodies that carry their own frame number
// in the first body byte, so that a test can see which frame it landed on.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mpegtest {

struct FrameSpec {
  int version = 3;       // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  int layer = 3;         // 1 to 3
  int bitrateIndex = 9;  // 128 kbit/s in MPEG-1 Layer III
  int rateIndex = 0;     // 44.1 kHz family
  int padding = 0;
  int mode = 0;          // 3: single channel
  int protection = 1;    // 1: no CRC word
};

inline uint32_t HeaderWord(const FrameSpec& s) {
  return 0xFFE00000u | uint32_t(s.version) << 19 | uint32_t(4 - s.layer) << 17 |
         uint32_t(s.protection) << 16 | uint32_t(s.bitrateIndex) << 12 |
         uint32_t(s.rateIndex) << 10 | uint32_t(s.padding) << 9 | uint32_t(s.mode) << 6;
}

inline void AppendHeader(std::vector<uint8_t>& out, uint32_t h) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(h >> shift));
}

// One frame of `length` bytes, header included; body byte 0 = `number`.
inline void AppendFrame(std::vector<uint8_t>& out, const FrameSpec& s, int length, int number) {
  AppendHeader(out, HeaderWord(s));
  size_t body = out.size();
  out.resize(out.size() + size_t(length - 4), 0);
  if (length > 4) out[body] = uint8_t(number);
}

inline void AppendBytes(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

inline void AppendLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace mpegtest
