// Joint stereo: mid/side and intensity stereo, MPEG-1 and half-rate rules.
#include <cmath>

#include "layer3_internal.h"

namespace ambrel {
namespace layer3 {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kNoIntensity = -1;

struct StereoTables {
  // MPEG-1: left and right factors for positions 0..6: tan(p pi/12) / (1 +
  // tan) and 1 / (1 + tan); position 6 puts everything left.
  float mpeg1[7][2];
  // Half rate: io[scale][n] = 2^(-n/4) or 2^(-n/2).
  float io[2][32];
  StereoTables() {
    for (int p = 0; p < 7; ++p) {
      if (p == 6) {
        mpeg1[p][0] = 1.0f;
        mpeg1[p][1] = 0.0f;
      } else {
        const double ratio = std::tan(p * kPi / 12.0);
        mpeg1[p][0] = static_cast<float>(ratio / (1.0 + ratio));
        mpeg1[p][1] = static_cast<float>(1.0 / (1.0 + ratio));
      }
    }
    for (int n = 0; n < 32; ++n) {
      io[0][n] = static_cast<float>(std::pow(2.0, -n / 4.0));
      io[1][n] = static_cast<float>(std::pow(2.0, -n / 2.0));
    }
  }
};

const StereoTables kStereo;

// Applies intensity position p (or mid/side or nothing) to lines [begin, end).
void Apply(float* left, float* right, int begin, int end, int position, const StereoParams& sp) {
  if (position == kNoIntensity) {
    if (sp.mid_side) {
      constexpr float kInvSqrt2 = 0.70710678118654752f;
      for (int i = begin; i < end; ++i) {
        const float m = left[i], s = right[i];
        left[i] = (m + s) * kInvSqrt2;
        right[i] = (m - s) * kInvSqrt2;
      }
    }
    return;
  }
  float kl, kr;
  if (sp.mpeg1) {
    kl = kStereo.mpeg1[position][0];
    kr = kStereo.mpeg1[position][1];
  } else if (position == 0) {
    kl = kr = 1.0f;
  } else if (position & 1) {
    kl = kStereo.io[sp.intensity_scale][(position + 1) >> 1];
    kr = 1.0f;
  } else {
    kl = 1.0f;
    kr = kStereo.io[sp.intensity_scale][position >> 1];
  }
  for (int i = begin; i < end; ++i) {
    const float v = left[i];
    left[i] = v * kl;
    right[i] = v * kr;
  }
}

// The position of a band, or kNoIntensity when its value is the illegal one.
inline int Position(int value, int limit, bool mpeg1) {
  if (mpeg1) return value >= 7 ? kNoIntensity : value;
  return value >= limit ? kNoIntensity : value;
}

inline int LongPosition(int band, const StereoParams& sp) {
  return Position(sp.long_sf[band], sp.limit_long ? sp.limit_long[band] : 0, sp.mpeg1);
}

inline int ShortPosition(int window, int band, const StereoParams& sp) {
  return Position(sp.short_sf[window][band], sp.limit_short ? sp.limit_short[band] : 0, sp.mpeg1);
}

// The band above the last one with scale factors (long 21, short 12) shares
// the position of the band below when that one is intensity-coded. When the
// intensity region begins with it, half-rate streams code it with position 0
// (both channels at the level of the first); MPEG-1 leaves it as it is.
inline int LastBandPosition(bool below_coded, int below_position, const StereoParams& sp) {
  if (below_coded) return below_position;
  return sp.mpeg1 ? kNoIntensity : 0;
}

// Highest line < end with a nonzero value among [begin, end), or begin - 1.
inline int LastNonzero(const float* v, int begin, int end) {
  for (int i = end - 1; i >= begin; --i)
    if (v[i] != 0.0f) return i;
  return begin - 1;
}

}  // namespace

void ProcessStereo(float left[576], float right[576], int right_nonzero, const GranuleChannel& gi,
                   const BandTable& bands, const StereoParams& sp) {
  if (!sp.intensity) {
    if (sp.mid_side) Apply(left, right, 0, 576, kNoIntensity, sp);
    return;
  }
  if (right_nonzero > 576) right_nonzero = 576;

  if (!gi.ShortBlocks()) {
    // The intensity region starts at the first band above the right
    // channel's last nonzero line (band 0 when the channel is all zero).
    const int last = LastNonzero(right, 0, right_nonzero);
    int band = 0;
    while (band < 22 && bands.l[band] <= last) ++band;
    Apply(left, right, 0, band < 22 ? bands.l[band] : 576, kNoIntensity, sp);
    const int first = band;
    for (; band < 21; ++band)
      Apply(left, right, bands.l[band], bands.l[band + 1], LongPosition(band, sp), sp);
    // Band 21 has no scale factor of its own: it takes band 20's position
    // when band 20 is intensity-coded, else the half-rate neutral one.
    if (first <= 21)
      Apply(left, right, bands.l[21], 576, LastBandPosition(first < 21, LongPosition(20, sp), sp), sp);
    return;
  }

  // Short blocks: each window has its own intensity region.
  const int first_short = gi.mixed_block ? 3 : 0;
  bool short_part_zero = true;
  for (int w = 0; w < 3; ++w) {
    int start_band = first_short;
    for (int band = 12; band >= first_short; --band) {
      const int width = bands.s[band + 1] - bands.s[band];
      const int begin = 3 * bands.s[band] + w * width;
      if (LastNonzero(right, begin, begin + width) >= begin) {
        start_band = band + 1;
        short_part_zero = false;
        break;
      }
    }
    for (int band = first_short; band < 13; ++band) {
      const int width = bands.s[band + 1] - bands.s[band];
      const int begin = 3 * bands.s[band] + w * width;
      int position = kNoIntensity;
      if (band >= start_band) {
        // Band 12 has no scale factor of its own: it takes band 11's
        // position as band 21 does band 20's.
        position = band < 12 ? ShortPosition(w, band, sp)
                             : LastBandPosition(start_band < 12, ShortPosition(w, 11, sp), sp);
      }
      Apply(left, right, begin, begin + width, position, sp);
    }
  }
  if (gi.mixed_block) {
    // The long part is intensity-coded only when the whole short part is.
    int band = 0;
    if (short_part_zero) {
      const int last = LastNonzero(right, 0, 36);
      while (bands.l[band] < 36 && bands.l[band] <= last) ++band;
    } else {
      while (bands.l[band] < 36) ++band;
    }
    Apply(left, right, 0, bands.l[band] < 36 ? bands.l[band] : 36, kNoIntensity, sp);
    for (; bands.l[band] < 36; ++band) {
      const int end = bands.l[band + 1] < 36 ? bands.l[band + 1] : 36;
      Apply(left, right, bands.l[band], end, LongPosition(band, sp), sp);
    }
  }
}

}  // namespace layer3
}  // namespace ambrel
