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

inline void Scale(const int32_t* in, float* out, int begin, int end, float gain) {
  for (int i = begin; i < end; ++i) {
    const int32_t v = in[i];
    const float m = kDequant.pow43[v < 0 ? -v : v] * gain;
    out[i] = v < 0 ? -m : m;
  }
}

}  // namespace

void Dequantise(const int32_t in[576], int nonzero, const GranuleChannel& gi,
                const BandTable& bands, bool /*mpeg1*/, const uint8_t long_sf[23],
                const uint8_t short_sf[3][13], float out[576]) {
  const int global = gi.global_gain - 210;
  const int shift = 1 + gi.scalefac_scale;
  int line = 0;
  // Mixed blocks of the 8 kHz table leave a gap between the long part and
  // short band 3; it stays zero.
  if (gi.Mixed()) std::memset(out, 0, 576 * sizeof(float));
  if (!gi.ShortBlocks() || gi.mixed_block) {
    const int long_end = gi.ShortBlocks() ? 36 : 576;
    for (int band = 0; band < 22 && line < nonzero && line < long_end; ++band) {
      int end = bands.l[band + 1];
      if (end > long_end) end = long_end;
      if (end > nonzero) end = nonzero;
      const int sf = long_sf[band] + (gi.preflag ? kPretab[band] : 0);
      Scale(in, out, line, end, Gain(global - (sf << shift)));
      line = end;
    }
  }
  if (gi.ShortBlocks()) {
    for (int band = gi.mixed_block ? 3 : 0; band < 13 && line < nonzero; ++band) {
      const int width = bands.s[band + 1] - bands.s[band];
      int start = 3 * bands.s[band];
      if (start < line) start = line;
      for (int w = 0; w < 3; ++w) {
        const int begin = 3 * bands.s[band] + w * width;
        int end = begin + width;
        if (end > nonzero) end = nonzero;
        if (begin < start) {
          for (int i = begin; i < start && i < end; ++i) out[i] = 0.0f;
        }
        const int from = begin < start ? start : begin;
        if (from < end)
          Scale(in, out, from, end,
                Gain(global - 8 * gi.subblock_gain[w] - (short_sf[w][band] << shift)));
      }
      line = 3 * bands.s[band + 1];
    }
  }
  for (int i = line < nonzero ? line : nonzero; i < 576; ++i) out[i] = 0.0f;
}

}  // namespace layer3
}  // namespace ambrel
