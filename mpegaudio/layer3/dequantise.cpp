// Requantisation: |v|^(4/3) times 2^(gain/4), the gain made of the global
// gain, the scale factors (with pretab) and the subblock gains.
#include <cmath>

#include "layer3_internal.h"

namespace ambrel {
namespace layer3 {
namespace {

const uint8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// Largest Huffman value: 15 plus a 13-bit escape.
constexpr int kMaxValue = 15 + 8191;

struct DequantTables {
  float pow43[kMaxValue + 1];  // i^(4/3)
  float quarter[4];            // 2^(i/4)
  DequantTables() {
    for (int i = 0; i <= kMaxValue; ++i) pow43[i] = static_cast<float>(std::pow(double(i), 4.0 / 3.0));
    for (int i = 0; i < 4; ++i) quarter[i] = static_cast<float>(std::pow(2.0, i / 4.0));
  }
};

const DequantTables kDequant;

// 2^(quarters / 4).
inline float Gain(int quarters) {
  return std::ldexp(kDequant.quarter[quarters & 3], quarters >> 2);
}

inline void Scale(float* values, int begin, int end, float gain) {
  for (int i = begin; i < end; ++i) values[i] *= gain;
}

}  // namespace

const float* Pow43() { return kDequant.pow43; }

void Dequantise(float out[576], int nonzero, const GranuleChannel& gi, const BandTable& bands,
                const uint8_t long_sf[23], const uint8_t short_sf[3][13]) {
  const int global = gi.global_gain - 210;
  const int shift = 1 + gi.scalefac_scale;
  // Long bands: all of them, or those below line 36 of mixed blocks.
  const int long_end = gi.ShortBlocks() ? (gi.mixed_block ? 36 : 0) : 576;
  for (int band = 0; band < 22 && bands.l[band] < long_end && bands.l[band] < nonzero; ++band) {
    int end = bands.l[band + 1];
    if (end > long_end) end = long_end;
    if (end > nonzero) end = nonzero;
    const int sf = long_sf[band] + (gi.preflag ? kPretab[band] : 0);
    Scale(out, bands.l[band], end, Gain(global - (sf << shift)));
  }
  if (!gi.ShortBlocks()) return;

  const int first = gi.mixed_block ? 3 : 0;
  // The 8 kHz table leaves a gap between the long part of mixed blocks and
  // short band 3; nothing there is scaled, so it is silenced.
  for (int i = long_end; i < 3 * bands.s[first] && i < 576; ++i) out[i] = 0.0f;
  for (int band = first; band < 13 && 3 * bands.s[band] < nonzero; ++band) {
    const int width = bands.s[band + 1] - bands.s[band];
    for (int w = 0; w < 3; ++w) {
      const int begin = 3 * bands.s[band] + w * width;
      int end = begin + width;
      if (end > nonzero) end = nonzero;
      if (begin < end)
        Scale(out, begin, end, Gain(global - 8 * gi.subblock_gain[w] - (short_sf[w][band] << shift)));
    }
  }
}

}  // namespace layer3
}  // namespace ambrel
