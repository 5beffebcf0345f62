// The five vendor control codes and the requests they must send, as the
// player's interface fixes them.
#pragma once

#include <cstdint>

struct VendorCase {
  uint32_t code;
  uint8_t request;
  uint16_t value, index;
};

inline const VendorCase kVendorCases[] = {{0x22000C, 0x0A, 0x0040, 0x0000},
                                          {0x220010, 0x0C, 0x0000, 0x0000},
                                          {0x220014, 0x0B, 0x0000, 0x0000},
                                          {0x220018, 0x0D, 0x0400, 0x0000},
                                          {0x22001C, 0x0A, 0x0000, 0xFFFF}};
