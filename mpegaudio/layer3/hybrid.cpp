// The hybrid filter bank: short-block reordering, alias reduction, IMDCT
// with the window of the block type and overlap-add, frequency inversion.
#include <cmath>

#include "layer3_internal.h"

namespace ambrel {
namespace layer3 {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct HybridTables {
  float cs[8], ca[8];       // alias reduction butterflies
  float window[4][36];      // by block type; type 2 uses its first 12
  float dct18[18][18];      // [k][n]: cos(pi/72 (2n + 1)(2k + 1))
  float imdct12[6][12];     // [k][i]: cos(pi/24 (2i + 7)(2k + 1))
  HybridTables() {
    static const double kC[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; ++i) {
      cs[i] = static_cast<float>(1.0 / std::sqrt(1.0 + kC[i] * kC[i]));
      ca[i] = static_cast<float>(kC[i] / std::sqrt(1.0 + kC[i] * kC[i]));
    }
    auto long_slope = [](int i) { return std::sin(kPi / 36 * (i + 0.5)); };
    auto short_slope = [](int i) { return std::sin(kPi / 12 * (i + 0.5)); };
    for (int i = 0; i < 36; ++i) {
      window[0][i] = static_cast<float>(long_slope(i));
      window[1][i] = static_cast<float>(i < 18 ? long_slope(i) : i < 24 ? 1.0 : i < 30 ? short_slope(i - 18) : 0.0);
      window[3][i] = static_cast<float>(i < 6 ? 0.0 : i < 12 ? short_slope(i - 6) : i < 18 ? 1.0 : long_slope(i));
      window[2][i] = static_cast<float>(i < 12 ? short_slope(i) : 0.0);
    }
    for (int k = 0; k < 18; ++k)
      for (int n = 0; n < 18; ++n)
        dct18[k][n] = static_cast<float>(std::cos(kPi / 72 * (2 * n + 1) * (2 * k + 1)));
    for (int k = 0; k < 6; ++k)
      for (int i = 0; i < 12; ++i)
        imdct12[k][i] = static_cast<float>(std::cos(kPi / 24 * (2 * i + 7) * (2 * k + 1)));
  }
};

const HybridTables kHybrid;

// Short bands: the three windows' values of one frequency become adjacent.
void Reorder(float* x, int first_band, const BandTable& bands) {
  float tmp[576];
  const int begin = 3 * bands.s[first_band];
  for (int band = first_band; band < 13; ++band) {
    const int start = 3 * bands.s[band];
    const int width = bands.s[band + 1] - bands.s[band];
    for (int j = 0; j < width; ++j)
      for (int w = 0; w < 3; ++w) tmp[start + 3 * j + w] = x[start + j + w * width];
  }
  std::memcpy(x + begin, tmp + begin, (576 - begin) * sizeof(float));
}

void AliasReduce(float* x, int boundaries) {
  for (int sb = 0; sb < boundaries; ++sb) {
    float* a = x + 18 * sb;
    for (int i = 0; i < 8; ++i) {
      const float bu = a[17 - i], bd = a[18 + i];
      a[17 - i] = bu * kHybrid.cs[i] - bd * kHybrid.ca[i];
      a[18 + i] = bd * kHybrid.cs[i] + bu * kHybrid.ca[i];
    }
  }
}

// 36-point IMDCT of 18 values, windowed: y[i] = sum x[k] cos(pi/72 (2i + 19)
// (2k + 1)), from the 18-point DCT-IV z by the symmetries of the cosine.
void ImdctLong(const float* x, const float* window, float* y) {
  // z = M x with M[k][n] stored row by row, summed over k so that the
  // 18 outputs are computed side by side.
  float z[18] = {};
  for (int k = 0; k < 18; ++k) {
    const float xk = x[k];
    const float* row = kHybrid.dct18[k];
    for (int n = 0; n < 18; ++n) z[n] += xk * row[n];
  }
  for (int i = 0; i < 9; ++i) y[i] = z[i + 9] * window[i];
  for (int i = 9; i < 27; ++i) y[i] = -z[26 - i] * window[i];
  for (int i = 27; i < 36; ++i) y[i] = -z[i - 27] * window[i];
}

// Three 12-point IMDCTs of the interleaved windows, placed at 6, 12 and 18.
void ImdctShort(const float* x, float* y) {
  for (int i = 0; i < 36; ++i) y[i] = 0.0f;
  for (int w = 0; w < 3; ++w) {
    float s[12] = {};
    for (int k = 0; k < 6; ++k) {
      const float xk = x[3 * k + w];
      const float* row = kHybrid.imdct12[k];
      for (int i = 0; i < 12; ++i) s[i] += xk * row[i];
    }
    for (int i = 0; i < 12; ++i) y[6 + 6 * w + i] += s[i] * kHybrid.window[2][i];
  }
}

}  // namespace

void HybridSynthesis(float spectrum[576], int nonzero, const GranuleChannel& gi,
                     const BandTable& bands, float overlap[32][18], float out[18][32]) {
  if (gi.ShortBlocks()) {
    Reorder(spectrum, gi.mixed_block ? 3 : 0, bands);
    if (gi.mixed_block) AliasReduce(spectrum, 1);
    // Reordering spreads a band's three windows over the whole band.
    int band = 0;
    while (band < 12 && 3 * bands.s[band + 1] < nonzero) ++band;
    if (nonzero > 0) nonzero = 3 * bands.s[band + 1];
    if (nonzero < 36) nonzero = 36;
  } else {
    AliasReduce(spectrum, 31);
  }
  // Subbands past the last nonzero line (alias reduction reaches 8 lines
  // further) only release their overlap.
  int active = (nonzero + 8 + 17) / 18;
  if (active > 32) active = 32;

  float y[36];
  for (int sb = 0; sb < 32; ++sb) {
    float* prev = overlap[sb];
    if (sb >= active) {
      for (int i = 0; i < 18; ++i) {
        out[i][sb] = prev[i];
        prev[i] = 0.0f;
      }
    } else {
      const int type = (gi.window_switching && gi.mixed_block && sb < 2) ? 0 : gi.block_type;
      if (type == 2)
        ImdctShort(spectrum + 18 * sb, y);
      else
        ImdctLong(spectrum + 18 * sb, kHybrid.window[type], y);
      for (int i = 0; i < 18; ++i) {
        out[i][sb] = y[i] + prev[i];
        prev[i] = y[18 + i];
      }
    }
    if (sb & 1)
      for (int i = 1; i < 18; i += 2) out[i][sb] = -out[i][sb];
  }
}

}  // namespace layer3
}  // namespace ambrel
