// The 16-bit checksum of protected frames (polynomial 0x8005, register
// preset to 0xFFFF). Frames feed it; the decoder does not act on it.
#pragma once

#include <cstdint>

namespace ambrel {

class Crc16 {
 public:
  void Reset() { value_ = 0xFFFF; }
  // Shifts in the low n bits of `bits` (n at most 32), most significant first.
  void AddBits(uint32_t bits, int n);
  uint16_t Value() const { return value_; }

 private:
  uint16_t value_ = 0xFFFF;
};

}  // namespace ambrel
