#include "plain_reference.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace ambrel {
namespace plain {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The pre-emphasis of the long bands (ISO 11172-3 Table B.6).
const int kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// The alias-reduction coefficients c_i (ISO 11172-3 Table B.9).
const double kAliasC[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

// The IMDCT window of a block type (ISO 11172-3 2.4.3.4): 36 values for
// types 0, 1 and 3, 12 for type 2.
double Window(int block_type, int i) {
  const double long_slope = std::sin(kPi / 36 * (i + 0.5));
  switch (block_type) {
    case 0:
      return long_slope;
    case 1:
      return i < 18 ? long_slope : i < 24 ? 1.0 : i < 30 ? std::sin(kPi / 12 * (i - 18 + 0.5)) : 0.0;
    case 2:
      return std::sin(kPi / 12 * (i + 0.5));
    default:
      return i < 6 ? 0.0 : i < 12 ? std::sin(kPi / 12 * (i - 6 + 0.5)) : i < 18 ? 1.0 : long_slope;
  }
}

// Where the short part of a granule's lines starts: short band 0, or short
// band 3 of mixed blocks, whose lines below 36 are long bands.
int FirstShortBand(const GranuleChannel& gi) { return gi.mixed_block ? 3 : 0; }

}  // namespace

int16_t ToPcm(double value) {
  const double t = std::trunc(value);
  return static_cast<int16_t>(t > 32767.0 ? 32767 : t < -32768.0 ? -32768 : t);
}

bool PcmWithin(int16_t got, Real want, double roundings) {
  const double slack = roundings * std::ldexp(want.m, -24);
  return ToPcm(want.v - slack) <= got && got <= ToPcm(want.v + slack);
}

// --- Huffman ----------------------------------------------------------------

#ifndef AMBREL_HUFFMAN_CODES
#error "AMBREL_HUFFMAN_CODES names the code word list"
#endif

const CodeTables& CodeTables::Get() {
  static const CodeTables tables;
  return tables;
}

CodeTables::CodeTables() {
  std::ifstream in(AMBREL_HUFFMAN_CODES);
  if (!in) throw std::runtime_error("cannot read " + std::string(AMBREL_HUFFMAN_CODES));
  // "table n xlen ylen linbits [same-codes-as m]", then the code words of
  // the values in order: x-major pairs, or 0..15 for the quadruple tables.
  std::vector<std::string> words[34];
  int same[34];
  int current = -1;
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string first;
    if (!(fields >> first)) continue;
    if (first == "table") {
      fields >> current;
      Table& t = tables_[current];
      fields >> t.xlen >> t.ylen >> t.linbits;
      std::string keyword;
      int other = -1;
      fields >> keyword >> other;
      same[current] = other;
    } else {
      words[current].push_back(first);
      for (std::string w; fields >> w;) words[current].push_back(w);
    }
  }
  for (int n = 0; n < 34; ++n) {
    Table& t = tables_[n];
    const std::vector<std::string>& list = words[same[n] >= 0 ? same[n] : n];
    t.nodes.resize(1);
    t.words.assign(256, "");
    for (size_t index = 0; index < list.size(); ++index) {
      const int value = n >= 32 ? int(index) : int(index / t.ylen) << 4 | int(index % t.ylen);
      t.words[size_t(value)] = list[index];
      int node = 0;
      for (char c : list[index]) {
        const int bit = c - '0';
        if (t.nodes[size_t(node)].child[bit] < 0) {
          t.nodes[size_t(node)].child[bit] = int(t.nodes.size());
          t.nodes.emplace_back();
        }
        node = t.nodes[size_t(node)].child[bit];
      }
      t.nodes[size_t(node)].value = value;
    }
  }
}

int CodeTables::Decode(int table, PlainBits& bits) const {
  const Table& t = tables_[table];
  int node = 0;
  while (t.nodes[size_t(node)].value < 0) {
    node = t.nodes[size_t(node)].child[bits.Bit()];
    // Every code list is complete: each bit pattern starts a code.
    if (node < 0) throw std::runtime_error("no code in table " + std::to_string(table));
  }
  return t.nodes[size_t(node)].value;
}

void RegionStarts(const GranuleChannel& gi, const BandTable& bands, int& region1, int& region2) {
  if (gi.ShortBlocks() && !gi.mixed_block) {
    region1 = 3 * bands.s[3];
    region2 = 576;
  } else {
    const int r1 = gi.region0_count + 1, r2 = gi.region0_count + gi.region1_count + 2;
    region1 = bands.l[r1 < 22 ? r1 : 22];
    region2 = bands.l[r2 < 22 ? r2 : 22];
  }
}

int DecodeSpectrum(PlainBits& bits, long end, const GranuleChannel& gi, const BandTable& bands,
                   int values[576]) {
  const CodeTables& codes = CodeTables::Get();
  for (int i = 0; i < 576; ++i) values[i] = 0;
  int region1, region2;
  RegionStarts(gi, bands, region1, region2);
  const int big = gi.big_values * 2 < 576 ? gi.big_values * 2 : 576;
  int line = 0;
  for (; line < big; line += 2) {
    const int table = gi.table_select[line < region1 ? 0 : line < region2 ? 1 : 2];
    const CodeTables::Table& t = codes[table];
    if (t.Empty()) continue;  // tables 0, 4 and 14 code nothing: zeros
    // A pair that would start past the granule's last bit is damage: the
    // granule ends there.
    if (bits.Position() > end) return line;
    const int xy = codes.Decode(table, bits);
    int x = xy >> 4, y = xy & 15;
    if (t.linbits && x == 15) x += int(bits.Get(t.linbits));
    if (x && bits.Bit()) x = -x;
    if (t.linbits && y == 15) y += int(bits.Get(t.linbits));
    if (y && bits.Bit()) y = -y;
    values[line] = x;
    values[line + 1] = y;
  }
  // Count1: quadruples v, w, x, y while bits remain.
  bool overran = false;
  for (; line + 4 <= 576 && bits.Position() < end; line += 4) {
    const int vwxy = codes.Decode(32 + gi.count1_table, bits);
    for (int k = 0; k < 4; ++k) {
      int q = (vwxy >> (3 - k)) & 1;
      if (q && bits.Bit()) q = -q;
      values[line + k] = q;
    }
    overran = bits.Position() > end;
  }
  // A last quadruple that ran past the end is not part of the granule.
  if (overran) {
    line -= 4;
    for (int k = 0; k < 4; ++k) values[line + k] = 0;
  }
  return line;
}

// --- Requantisation -----------------------------------------------------------

void Requantise(const int is[576], const GranuleChannel& gi, const BandTable& bands,
                const uint8_t long_sf[23], const uint8_t short_sf[3][13], Real xr[576]) {
  const double multiplier = 0.5 * (1 + gi.scalefac_scale);
  auto value = [&](int line, double exponent) {
    const double magnitude = std::pow(std::abs(is[line]), 4.0 / 3.0) * std::pow(2.0, exponent);
    xr[line] = Real(is[line] < 0 ? -magnitude : magnitude);
  };
  for (int i = 0; i < 576; ++i) xr[i] = Real(0.0);
  // Long bands: every line, or the lines below 36 of mixed blocks.
  const int long_end = gi.ShortBlocks() ? (gi.mixed_block ? 36 : 0) : 576;
  for (int band = 0; band < 22; ++band)
    for (int i = bands.l[band]; i < bands.l[band + 1] && i < long_end; ++i)
      value(i, 0.25 * (gi.global_gain - 210) - multiplier * (long_sf[band] + gi.preflag * kPretab[band]));
  if (!gi.ShortBlocks()) return;
  // Short bands, window after window within each band.
  for (int band = FirstShortBand(gi); band < 13; ++band) {
    const int width = bands.s[band + 1] - bands.s[band];
    for (int w = 0; w < 3; ++w)
      for (int j = 0; j < width; ++j)
        value(3 * bands.s[band] + w * width + j,
              0.25 * (gi.global_gain - 210 - 8 * gi.subblock_gain[w]) - multiplier * short_sf[w][band]);
  }
}

// --- Stereo -------------------------------------------------------------------

void Stereo(const Real ro0[576], const Real ro1[576], const GranuleChannel& gi, const BandTable& bands,
            const layer3::StereoParams& sp, Real lr0[576], Real lr1[576]) {
  // is_pos per line; -1: not intensity-coded.
  int is_pos[576];
  for (int& p : is_pos) p = -1;
  // A scale factor of the second channel as an intensity position: 7 and up
  // (MPEG-1) or the largest value its length can hold (half rate) are
  // illegal and mean "no intensity".
  auto position = [&](int value, int limit) { return value >= (sp.mpeg1 ? 7 : limit) ? -1 : value; };
  // The band above the last one with scale factors takes the position of the
  // band below when that one is intensity-coded; when the intensity region
  // begins with it, half-rate streams code it at position 0 and MPEG-1
  // leaves it alone.
  auto last_band = [&](bool below_coded, int below) { return below_coded ? below : sp.mpeg1 ? -1 : 0; };
  auto nonzero_at = [&](int line) { return ro1[line].v != 0.0; };

  if (sp.intensity && !gi.ShortBlocks()) {
    int last = -1;
    for (int i = 0; i < 576; ++i)
      if (nonzero_at(i)) last = i;
    int first = 0;
    while (first < 22 && bands.l[first] <= last) ++first;
    for (int band = first; band < 21; ++band)
      for (int i = bands.l[band]; i < bands.l[band + 1]; ++i)
        is_pos[i] = position(sp.long_sf[band], sp.limit_long ? sp.limit_long[band] : 0);
    if (first <= 21)
      for (int i = bands.l[21]; i < 576; ++i) is_pos[i] = last_band(first < 21, is_pos[bands.l[20]]);
  } else if (sp.intensity) {
    const int first_short = FirstShortBand(gi);
    auto line = [&](int band, int w, int j) {
      return 3 * bands.s[band] + w * (bands.s[band + 1] - bands.s[band]) + j;
    };
    bool short_part_zero = true;
    for (int w = 0; w < 3; ++w) {
      int start = first_short;
      for (int band = first_short; band < 13; ++band)
        for (int j = 0; j < bands.s[band + 1] - bands.s[band]; ++j)
          if (nonzero_at(line(band, w, j))) start = band + 1, short_part_zero = false;
      for (int band = start; band < 13; ++band) {
        const int p = band < 12 ? position(sp.short_sf[w][band], sp.limit_short ? sp.limit_short[band] : 0)
                                : last_band(start < 12, is_pos[line(11, w, 0)]);
        for (int j = 0; j < bands.s[band + 1] - bands.s[band]; ++j) is_pos[line(band, w, j)] = p;
      }
    }
    // Mixed blocks: the long part is intensity-coded only when the whole
    // short part is.
    if (gi.mixed_block && short_part_zero) {
      int last = -1;
      for (int i = 0; i < 36; ++i)
        if (nonzero_at(i)) last = i;
      for (int band = 0; bands.l[band] < 36; ++band)
        if (bands.l[band] > last)
          for (int i = bands.l[band]; i < bands.l[band + 1] && i < 36; ++i)
            is_pos[i] = position(sp.long_sf[band], sp.limit_long ? sp.limit_long[band] : 0);
    }
  }

  for (int i = 0; i < 576; ++i) {
    const int p = is_pos[i];
    if (p < 0) {
      if (sp.mid_side) {
        lr0[i] = (ro0[i] + ro1[i]) / std::sqrt(2.0);
        lr1[i] = (ro0[i] - ro1[i]) / std::sqrt(2.0);
      } else {
        lr0[i] = ro0[i];
        lr1[i] = ro1[i];
      }
    } else if (sp.mpeg1) {
      // is_ratio = tan(is_pos pi / 12): right = left / (1 + ratio), left =
      // right x ratio. Position 6 (an infinite ratio) puts all left.
      if (p == 6) {
        lr0[i] = ro0[i];
        lr1[i] = Real(0.0);
      } else {
        const double ratio = std::tan(p * kPi / 12);
        lr1[i] = ro0[i] / (1.0 + ratio);
        lr0[i] = lr1[i] * ratio;
      }
    } else {
      // ISO 13818-3: k = io^((p + 1) / 2) on the left for odd positions,
      // io^(p / 2) on the right for even ones; io = 2^-1/4 or 2^-1/2.
      const double io = sp.intensity_scale ? std::pow(2.0, -0.5) : std::pow(2.0, -0.25);
      const double k0 = (p & 1) ? std::pow(io, (p + 1) / 2) : 1.0;
      const double k1 = (p & 1) ? 1.0 : std::pow(io, p / 2);
      lr0[i] = ro0[i] * k0;
      lr1[i] = ro0[i] * k1;
    }
  }
}

// --- Hybrid filter bank ---------------------------------------------------------

void Hybrid::Granule(const Real in[576], const GranuleChannel& gi, const BandTable& bands, Real out[18][32]) {
  // Reordering: the three windows' values of one frequency side by side.
  Real x[576];
  if (!gi.ShortBlocks()) {
    for (int i = 0; i < 576; ++i) x[i] = in[i];
  } else {
    for (int i = 0; i < 576; ++i) x[i] = Real(0.0);
    if (gi.mixed_block)
      for (int i = 0; i < 36; ++i) x[i] = in[i];
    for (int band = FirstShortBand(gi); band < 13; ++band) {
      const int start = bands.s[band], width = bands.s[band + 1] - bands.s[band];
      for (int j = 0; j < width; ++j)
        for (int w = 0; w < 3; ++w) x[3 * start + 3 * j + w] = in[3 * start + j + w * width];
    }
  }

  // Alias reduction: butterflies across the boundaries between long-block
  // subbands.
  const int boundaries = !gi.ShortBlocks() ? 31 : gi.mixed_block ? 1 : 0;
  for (int sb = 0; sb < boundaries; ++sb)
    for (int i = 0; i < 8; ++i) {
      const double cs = 1.0 / std::sqrt(1.0 + kAliasC[i] * kAliasC[i]), ca = kAliasC[i] * cs;
      const Real bu = x[18 * sb + 17 - i], bd = x[18 * sb + 18 + i];
      x[18 * sb + 17 - i] = bu * cs - bd * ca;
      x[18 * sb + 18 + i] = bd * cs + bu * ca;
    }

  for (int sb = 0; sb < 32; ++sb) {
    const Real* X = x + 18 * sb;
    // The two lowest subbands of mixed blocks take the normal window.
    const int block_type = gi.window_switching && gi.mixed_block && sb < 2 ? 0 : gi.block_type;
    Real z[36];
    if (block_type != 2) {
      for (int i = 0; i < 36; ++i) {
        Real sum;
        for (int k = 0; k < 18; ++k) sum += X[k] * std::cos(kPi / 72 * (2 * i + 1 + 18) * (2 * k + 1));
        z[i] = sum * Window(block_type, i);
      }
    } else {
      // Three 12-point IMDCTs, overlapped at 6, 12 and 18.
      for (int w = 0; w < 3; ++w)
        for (int i = 0; i < 12; ++i) {
          Real sum;
          for (int k = 0; k < 6; ++k) sum += X[3 * k + w] * std::cos(kPi / 24 * (2 * i + 1 + 6) * (2 * k + 1));
          z[6 + 6 * w + i] += sum * Window(2, i);
        }
    }
    for (int i = 0; i < 18; ++i) {
      out[i][sb] = z[i] + overlap_[sb][i];
      overlap_[sb][i] = z[18 + i];
      // Frequency inversion.
      if ((sb & 1) && (i & 1)) out[i][sb] = -out[i][sb];
    }
  }
}

// --- Synthesis ------------------------------------------------------------------

void Synthesis::Slot(const Real s[32], Real pcm[32]) {
  for (int i = 1023; i >= 64; --i) v_[i] = v_[i - 64];
  for (int i = 0; i < 64; ++i) {
    Real sum;
    for (int k = 0; k < 32; ++k) sum += s[k] * std::cos((16 + i) * (2 * k + 1) * kPi / 64);
    v_[i] = sum;
  }
  Real u[512];
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 32; ++j) {
      u[64 * i + j] = v_[128 * i + j];
      u[64 * i + 32 + j] = v_[128 * i + 96 + j];
    }
  for (int j = 0; j < 32; ++j) {
    Real sum;
    for (int i = 0; i < 16; ++i) sum += u[j + 32 * i] * (kSynthesisWindow65536[j + 32 * i] / 65536.0);
    pcm[j] = sum * 32768.0;
  }
}

}  // namespace plain
}  // namespace ambrel
