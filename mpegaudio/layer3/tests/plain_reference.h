// Test support: Layer III decoding and the polyphase synthesis done the
// plain way, straight from the formulas of ISO 11172-3 (2.4.3.4 and the
// synthesis procedure of Annex A) and, for half-rate intensity stereo, ISO
// 13818-3. Nothing here is fast: the Huffman codes are read one bit at a time,
// every transform is its defining sum in double precision, and the synthesis
// shifts its whole V vector. The decoder's fast paths are held against these.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "layer3_internal.h"

namespace ambrel {
namespace plain {

// A real number computed in double precision, with the sum of the magnitudes
// of the terms it is made of. A computation of the same value in single
// precision, in any order and by any factorisation, is off by a few float
// roundings of that magnitude: Within() judges a float result by it.
struct Real {
  double v = 0.0;  // the value
  double m = 0.0;  // the sum of the magnitudes of its terms
  Real() = default;
  Real(double x) : v(x), m(std::fabs(x)) {}
  static Real Of(double value, double magnitude) {
    Real r;
    r.v = value;
    r.m = magnitude;
    return r;
  }
};
inline Real operator+(Real a, Real b) { return Real::Of(a.v + b.v, a.m + b.m); }
inline Real operator-(Real a, Real b) { return Real::Of(a.v - b.v, a.m + b.m); }
inline Real operator-(Real a) { return Real::Of(-a.v, a.m); }
inline Real operator*(Real a, double c) { return Real::Of(a.v * c, a.m * std::fabs(c)); }
inline Real operator*(double c, Real a) { return a * c; }
inline Real operator/(Real a, double c) { return Real::Of(a.v / c, a.m / std::fabs(c)); }
inline Real& operator+=(Real& a, Real b) { return a = a + b; }

// |got - want| is at most `roundings` float roundings (2^-24) of want's
// magnitude.
inline bool Within(float got, Real want, double roundings) {
  return std::fabs(double(got) - want.v) <= roundings * std::ldexp(want.m, -24);
}

// The 16-bit sample of a PCM value: truncated toward zero, clipped.
int16_t ToPcm(double value);
// A 16-bit sample is what a float computation of want can give: the sample
// of some value within `roundings` roundings of want's magnitude.
bool PcmWithin(int16_t got, Real want, double roundings);

// --- Huffman decoding, one bit at a time ------------------------------------

// Bits most significant first.
class PlainBits {
 public:
  PlainBits(const uint8_t* data, long position) : data_(data), position_(position) {}
  int Bit() {
    const int b = (data_[position_ >> 3] >> (7 - (position_ & 7))) & 1;
    ++position_;
    return b;
  }
  uint32_t Get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 1 | uint32_t(Bit());
    return v;
  }
  long Position() const { return position_; }

 private:
  const uint8_t* data_;
  long position_;
};

// The 34 code tables of the code word list (mpegaudio/layer3/
// huffman_codes.txt, the tables of ISO 11172-3 Annex B.7) as binary trees.
class CodeTables {
 public:
  static const CodeTables& Get();

  struct Table {
    int xlen = 0, ylen = 0, linbits = 0;
    // Node 0 is the root; a node is a leaf when value >= 0.
    struct Node {
      int child[2] = {-1, -1};
      int value = -1;
    };
    std::vector<Node> nodes;
    std::vector<std::string> words;  // the code word of each value, "" for none
    bool Empty() const { return nodes.size() <= 1; }
  };
  const Table& operator[](int n) const { return tables_[n]; }

  // Follows the code at the reader bit by bit; returns the value.
  int Decode(int table, PlainBits& bits) const;

 private:
  CodeTables();
  Table tables_[34];
};

// Where the big values' regions 1 and 2 begin: short blocks begin region 1
// at short band 3 and have no region 2; the others take the counts of the
// side information (a boundary past the last band is the end of the
// spectrum).
void RegionStarts(const GranuleChannel& gi, const BandTable& bands, int& region1, int& region2);

// Big values and count1 quadruples of one granule and channel (ISO 11172-3
// 2.4.2.7): from the reader's position up to bit `end`, as integers. Returns
// the fill point: every line from there on is zero.
int DecodeSpectrum(PlainBits& bits, long end, const GranuleChannel& gi, const BandTable& bands,
                   int values[576]);

// --- Requantisation, stereo, hybrid filter bank, synthesis -------------------

// xr = sign(is) |is|^(4/3) 2^(gain / 4) with the gain of the global gain,
// the scale factors (with pretab) and the subblock gains.
void Requantise(const int is[576], const GranuleChannel& gi, const BandTable& bands,
                const uint8_t long_sf[23], const uint8_t short_sf[3][13], Real xr[576]);

// Mid/side and intensity stereo of one granule: ro are the requantised
// channels, lr the result. gi is the second channel's side information.
void Stereo(const Real ro0[576], const Real ro1[576], const GranuleChannel& gi, const BandTable& bands,
            const layer3::StereoParams& sp, Real lr0[576], Real lr1[576]);

// Reordering, alias reduction, IMDCT, windowing, overlap-add and frequency
// inversion of one channel, granule after granule.
class Hybrid {
 public:
  // out[time slot][subband].
  void Granule(const Real in[576], const GranuleChannel& gi, const BandTable& bands, Real out[18][32]);

 private:
  Real overlap_[32][18];
};

// The synthesis of Annex A: the 1024 values of V shifted by 64 per time
// slot, matrixing, U, windowing with D and the 16-term sums, scaled to PCM.
class Synthesis {
 public:
  // 32 PCM values (not yet truncated or clipped) of one time slot.
  void Slot(const Real s[32], Real pcm[32]);

 private:
  Real v_[1024];
};

}  // namespace plain
}  // namespace ambrel
