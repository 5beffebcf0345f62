// How many segments of the level meter a position lights: three zones
// (green, yellow, red), each spanning its own number of position units.
#pragma once

#include <cstdint>

namespace pellori {

struct MeterZones {
  int32_t greens, yellows, reds;           // segments per zone
  int32_t greenMax, yellowMax, redMax;     // position units per zone
};

// The count before the painter's rule that a non-zero position lights at
// least one segment; always within 0 .. greens + yellows + reds.
int32_t MeterLitCount(const MeterZones& z, int32_t position);

}  // namespace pellori

namespace pellori {

// Samples of one block's PCM: 5120 (SP), 4080 (HQ) or 2240 (SHQ, any other).
int BlockSamples(int mode);

// The level meter's position for one buffer of n samples: the largest
// distance of a sample from the buffer's mean (rounded, halves to even),
// divided by 328 and clamped to 0 .. 99. The distances are taken in full
// width, so a signal with a DC offset reads as loud as it is. n <= 0: 0.
int32_t MeterLevel(const int16_t* samples, int n);

}  // namespace pellori
