/*
 * Turns a meter position into a count of lit segments over three zones (green, yellow, red) by
 * scaling the position's offset into its zone by that zone's segments per unit. It also derives
 * the position from one PCM buffer as the peak distance from the buffer's mean, and gives each
 * mode's samples per block.
 */
#include "MeterScale.h"

#include <algorithm>
#include <cstdlib>

#include "Document.h"

namespace pellori {

namespace {
// nearest(segments / units x offset), halves to even; 0 for an empty zone.
int64_t Scaled(int64_t segments, int64_t units, int64_t offset) {
  if (units == 0) return 0;
  // A negative unit count flips both signs, so RoundRatio always gets a positive divisor.
  if (units < 0) {
    units = -units;
    segments = -segments;
  }
  return RoundRatio(segments * offset, units);
}
}  // namespace

int32_t MeterLitCount(const MeterZones& z, int32_t position) {
  const int64_t n = int64_t{z.greens} + z.yellows + z.reds;
  const int64_t g = z.greens == 0 ? 0 : z.greenMax;
  const int64_t y = z.yellows == 0 ? 0 : z.yellowMax;
  const int64_t p = position;
  int64_t count;
  if (p >= g + y + z.redMax) {
    count = n;
  } else if (p <= g) {
    // With greens 10, greenMax 50 and position 25, Scaled(10, 50, 25) = round(250 / 50) = 5
    // segments.
    count = g == 0 ? 0 : Scaled(z.greens, g, p);
  } else if (p <= g + y) {
    // Just past the green zone at least one yellow segment lights, even where the scaled offset
    // rounds to zero.
    count = std::max<int64_t>(z.greens + Scaled(z.yellows, y, p - g), int64_t{z.greens} + 1);
  } else if (z.reds == 0) {
    count = n;
  } else {
    count = std::max<int64_t>(int64_t{z.greens} + z.yellows + Scaled(z.reds, z.redMax, p - g - y),
                              int64_t{z.greens} + z.yellows + 1);
  }
  return static_cast<int32_t>(std::clamp<int64_t>(count, 0, std::max<int64_t>(n, 0)));
}

}  // namespace pellori

namespace pellori {

int BlockSamples(int mode) { return mode == ModeSP ? 5120 : mode == ModeHQ ? 4080 : 2240; }

int32_t MeterLevel(const int16_t* samples, int n) {
  if (!samples || n <= 0) return 0;
  int64_t sum = 0;
  for (int i = 0; i < n; ++i) sum += samples[i];
  const int64_t mean = RoundRatio(sum, n);
  int64_t peak = 0;
  for (int i = 0; i < n; ++i) peak = std::max<int64_t>(peak, std::llabs(samples[i] - mean));
  // A peak of 3280 gives 10; peaks of 32472 or more reach 99.
  return static_cast<int32_t>(std::min<int64_t>(peak / 328, 99));
}

}  // namespace pellori
