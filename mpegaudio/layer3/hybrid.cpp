// The hybrid filter bank: short-block reordering, alias reduction, IMDCT
// with the window of the block type and overlap-add, frequency inversion.
#include <cmath>

#include "float4.h"
#include "layer3_internal.h"

namespace ambrel {
namespace layer3 {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct HybridTables {
  float cs[8], ca[8];       // alias reduction butterflies
  float window[4][36];      // by block type; type 2 uses its first 12
  // The long windows with the output scale of the fast DCT-IV folded in:
  // value i of the 36 comes from DCT-IV output n(i) and is multiplied by
  // window[type][i] / (2 cos(pi (2 n(i) + 1) / 72)).
  float scaled_window[4][36];
  // The same per lane for four subbands side by side: [type][i][lane]. The
  // first four subbands of mixed blocks ([type][1]) window their two lowest
  // subbands with the normal window, whatever the block type.
  alignas(16) float lane_window[4][2][36][4];
  // 9-point DCT-III, [n][k] = cos(pi (2n + 1) k / 18) for n = 0..3.
  float dct9[4][9];
  // 1 / (2 cos(pi (2n + 1) / 36)): output scale of the 9-point DCT-IV.
  float dct4_9[9];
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
      const double w[4] = {
          long_slope(i),
          i < 18 ? long_slope(i) : i < 24 ? 1.0 : i < 30 ? short_slope(i - 18) : 0.0,
          i < 12 ? short_slope(i) : 0.0,
          i < 6 ? 0.0 : i < 12 ? short_slope(i - 6) : i < 18 ? 1.0 : long_slope(i),
      };
      // Which DCT-IV output value i of the 36 is made from (see ImdctLong).
      const int n = i < 9 ? i + 9 : i < 27 ? 26 - i : i - 27;
      for (int type = 0; type < 4; ++type) {
        window[type][i] = static_cast<float>(w[type]);
        scaled_window[type][i] = static_cast<float>(w[type] / (2.0 * std::cos(kPi * (2 * n + 1) / 72.0)));
      }
    }
    for (int type = 0; type < 4; ++type)
      for (int i = 0; i < 36; ++i)
        for (int lane = 0; lane < 4; ++lane) {
          lane_window[type][0][i][lane] = scaled_window[type][i];
          lane_window[type][1][i][lane] = scaled_window[lane < 2 ? 0 : type][i];
        }
    for (int n = 0; n < 4; ++n)
      for (int k = 0; k < 9; ++k) dct9[n][k] = static_cast<float>(std::cos(kPi * (2 * n + 1) * k / 18.0));
    for (int n = 0; n < 9; ++n) dct4_9[n] = static_cast<float>(1.0 / (2.0 * std::cos(kPi * (2 * n + 1) / 36.0)));
    for (int k = 0; k < 6; ++k)
      for (int i = 0; i < 12; ++i)
        imdct12[k][i] = static_cast<float>(std::cos(kPi / 24 * (2 * i + 7) * (2 * k + 1)));
  }
};

const HybridTables kHybrid;

// Multiplies subbands 1 and 3 of a group of four by -1.
alignas(16) const float kOddNegated[4] = {1.0f, -1.0f, 1.0f, -1.0f};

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

// Butterflies at the first `boundaries` subband boundaries: the 8 values
// below boundary sb (read downwards from line 18 sb + 17) with the 8 above
// it, four at a time.
void AliasReduce(float* x, int boundaries) {
  const Float4 cs_lo = Float4::Load(kHybrid.cs), cs_hi = Float4::Load(kHybrid.cs + 4);
  const Float4 ca_lo = Float4::Load(kHybrid.ca), ca_hi = Float4::Load(kHybrid.ca + 4);
  for (int sb = 0; sb < boundaries; ++sb) {
    float* a = x + 18 * sb;
    // bu[i] = a[17 - i] and bd[i] = a[18 + i] for i = 0..3 (lo) and 4..7 (hi).
    const Float4 bu_lo = Reversed(Float4::Load(a + 14)), bu_hi = Reversed(Float4::Load(a + 10));
    const Float4 bd_lo = Float4::Load(a + 18), bd_hi = Float4::Load(a + 22);
    Reversed(bu_lo * cs_lo - bd_lo * ca_lo).Store(a + 14);
    Reversed(bu_hi * cs_hi - bd_hi * ca_hi).Store(a + 10);
    (bd_lo * cs_lo + bu_lo * ca_lo).Store(a + 18);
    (bd_hi * cs_hi + bu_hi * ca_hi).Store(a + 22);
  }
}

// 9-point DCT-III: out[n] = sum a[k] cos(pi (2n + 1) k / 18). Output 8 - n
// differs from output n only in the sign of the odd terms, and output 4 is
// the alternating sum of the even ones. T is float or Float4 (four subbands).
template <typename T>
inline void Dct9(const T* a, T* out) {
  for (int n = 0; n < 4; ++n) {
    const float* c = kHybrid.dct9[n];
    const T even = a[0] + a[2] * c[2] + a[4] * c[4] + a[6] * c[6] + a[8] * c[8];
    const T odd = a[1] * c[1] + a[3] * c[3] + a[5] * c[5] + a[7] * c[7];
    out[n] = even + odd;
    out[8 - n] = even - odd;
  }
  out[4] = a[0] - a[2] + a[4] - a[6] + a[8];
}

// 18-point DCT-IV, z[n] = sum x[k] cos(pi (2n + 1)(2k + 1) / 72), except for
// the factor 1 / (2 cos(pi (2n + 1) / 72)) of every output, which the caller
// folds into its window. With u[k] = x[k] + x[k - 1], the sum of u[k] cos(pi
// (2n + 1) k / 36) is 2 cos(pi (2n + 1) / 72) z[n]: an 18-point DCT-III,
// whose even inputs make a 9-point DCT-III (symmetric about n = 8.5) and
// whose odd inputs a 9-point DCT-IV (antisymmetric), done again the same way.
template <typename T>
inline void Dct4_18(const T* x, T* z) {
  T even[9], odd[9], e[9], o[9];
  even[0] = x[0];
  odd[0] = x[1] + x[0];
  for (int j = 1; j < 9; ++j) {
    even[j] = x[2 * j] + x[2 * j - 1];
    // The odd inputs u[2j + 1], each added to the one before: u[2j + 1] +
    // u[2j - 1] = x[2j + 1] + x[2j] + x[2j - 1] + x[2j - 2].
    odd[j] = (x[2 * j + 1] + x[2 * j]) + (x[2 * j - 1] + x[2 * j - 2]);
  }
  Dct9(even, e);
  Dct9(odd, o);
  for (int n = 0; n < 9; ++n) {
    const T on = o[n] * kHybrid.dct4_9[n];
    z[n] = e[n] + on;
    z[17 - n] = e[n] - on;
  }
}

// Value i of a window: of one subband's (float), or of four subbands' side
// by side (one per lane).
inline float WindowAt(const float* window, int i) { return window[i]; }
inline Float4 WindowAt(const float (*window)[4], int i) { return Float4::Load(window[i]); }

// 36-point IMDCT of 18 values, windowed: y[i] = sum x[k] cos(pi/72 (2i + 19)
// (2k + 1)), from the 18-point DCT-IV z by the symmetries of the cosine.
// window is a scaled_window or a lane_window (the DCT-IV's output scale
// folded in).
template <typename T, typename Window>
inline void ImdctLong(const T* x, Window window, T* y) {
  T z[18];
  Dct4_18(x, z);
  for (int i = 0; i < 9; ++i) y[i] = z[i + 9] * WindowAt(window, i);
  for (int i = 9; i < 27; ++i) y[i] = -z[26 - i] * WindowAt(window, i);
  for (int i = 27; i < 36; ++i) y[i] = -z[i - 27] * WindowAt(window, i);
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
                     const BandTable& bands, float overlap[18][32], float out[18][32]) {
  if (gi.ShortBlocks()) {
    Reorder(spectrum, gi.mixed_block ? 3 : 0, bands);
    if (gi.mixed_block) AliasReduce(spectrum, 1);
    // Reordering spreads a band's three windows over the whole band.
    int band = 0;
    while (band < 12 && 3 * bands.s[band + 1] < nonzero) ++band;
    if (nonzero > 0) nonzero = 3 * bands.s[band + 1];
    if (nonzero < 36) nonzero = 36;
  } else {
    // Boundaries whose 16 values all lie past the last nonzero line would
    // only turn zeros into zeros.
    const int boundaries = (nonzero + 7) / 18;
    AliasReduce(spectrum, boundaries < 31 ? boundaries : 31);
  }
  // Subbands past the last nonzero line (alias reduction reaches 8 lines
  // further) only release their overlap.
  int active = (nonzero + 8 + 17) / 18;
  if (active > 32) active = 32;

  // Long blocks, four subbands side by side (lane t is subband sb + t):
  // their values transposed in, their time slots stored straight into the
  // slot-major output. Negating the odd subbands' odd time slots is the
  // frequency inversion. Start and stop blocks with the mixed flag window
  // subbands 0 and 1 as normal blocks: lanes 0 and 1 of the first four.
  const bool all_long = !gi.ShortBlocks();
  const bool mixed = gi.window_switching && gi.mixed_block;
  const Float4 odd_negated = Float4::Load(kOddNegated);
  int sb = 0;
  for (; all_long && sb < active; sb += 4) {
    Float4 x[20], y[36];
    const float* in = spectrum + 18 * sb;
    for (int k = 0; k < 20; k += 4) {
      // Values 16..19 are read from 14..17 and shifted: 18 and 19 are not
      // there (the last subband's lie beyond the spectrum).
      const int at = k < 16 ? k : 14;
      Float4 r0 = Float4::Load(in + at), r1 = Float4::Load(in + 18 + at);
      Float4 r2 = Float4::Load(in + 36 + at), r3 = Float4::Load(in + 54 + at);
      Transpose(r0, r1, r2, r3);
      if (k < 16) {
        x[k] = r0, x[k + 1] = r1, x[k + 2] = r2, x[k + 3] = r3;
      } else {
        x[16] = r2, x[17] = r3;
      }
    }
    ImdctLong(x, kHybrid.lane_window[gi.block_type][mixed && sb == 0], y);
    for (int i = 0; i < 18; i += 2) {
      (y[i] + Float4::Load(overlap[i] + sb)).Store(out[i] + sb);
      ((y[i + 1] + Float4::Load(overlap[i + 1] + sb)) * odd_negated).Store(out[i + 1] + sb);
      y[18 + i].Store(overlap[i] + sb);
      y[19 + i].Store(overlap[i + 1] + sb);
    }
  }

  // Short and mixed blocks one subband at a time.
  float y[36];
  for (; sb < 32; ++sb) {
    if (sb >= active) {
      for (int i = 0; i < 18; ++i) {
        out[i][sb] = overlap[i][sb];
        overlap[i][sb] = 0.0f;
      }
    } else {
      const int type = (mixed && sb < 2) ? 0 : gi.block_type;
      if (type == 2)
        ImdctShort(spectrum + 18 * sb, y);
      else
        ImdctLong(spectrum + 18 * sb, kHybrid.scaled_window[type], y);
      for (int i = 0; i < 18; ++i) {
        out[i][sb] = y[i] + overlap[i][sb];
        overlap[i][sb] = y[18 + i];
      }
    }
    if (sb & 1)
      for (int i = 1; i < 18; i += 2) out[i][sb] = -out[i][sb];
  }
}

}  // namespace layer3
}  // namespace ambrel
