#include "crc16.h"

namespace ambrel {

void Crc16::AddBits(uint32_t bits, int n) {
  if (n > 32) n = 32;
  for (int i = n - 1; i >= 0; --i) {
    bool carry = ((value_ >> 15) ^ (bits >> i)) & 1;
    value_ = static_cast<uint16_t>(value_ << 1);
    if (carry) value_ ^= 0x8005;
  }
}

}  // namespace ambrel
