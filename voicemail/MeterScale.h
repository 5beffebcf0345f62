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
