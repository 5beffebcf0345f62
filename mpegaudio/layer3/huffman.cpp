// Huffman decoding of the spectral values: big values in pairs with the
// tables 0..31 (with linbits escapes), then count1 quadruples with table 32
// or 33.
#include <cstring>

#include "layer3_internal.h"

namespace ambrel {
namespace layer3 {
namespace {

struct HuffmanTableInfo {
  int16_t offset;     // first entry in kHuffmanTree
  int8_t root_bits;   // width of the first level; 0: the table codes nothing
  int8_t linbits;
};

#include "huffman_tables.inc"

// Walks the lookup levels of one table over the bits at the top of cache.
// Returns the leaf value and adds the code length to used; a bit pattern
// that starts no code gives 0 and uses the bits looked at.
inline int DecodeHuffman(const HuffmanTableInfo& table, uint32_t cache, int& used) {
  const int16_t* level = kHuffmanTree + table.offset;
  int width = table.root_bits;
  for (;;) {
    const int e = level[(cache << used) >> (32 - width)];
    if (e > 0) {
      used += e >> 8;
      return e & 255;
    }
    if (e == 0) {
      used += width;
      return 0;
    }
    used += width;
    level = kHuffmanTree + table.offset + ((-e) >> 3);
    width = (-e) & 7;
  }
}

// sign(v) |v|^(4/3): the table's value with the sign bit set when negative
// is 1 (no branch: signs are as likely one way as the other).
inline float Signed(float magnitude, uint32_t negative) {
  uint32_t b;
  std::memcpy(&b, &magnitude, 4);
  b |= negative << 31;
  std::memcpy(&magnitude, &b, 4);
  return magnitude;
}

// One pair of the big values at the bit reader's position: code, escapes
// (tables with linbits) and signs. Stores sign(v) |v|^(4/3) of both.
template <bool kEscapes>
inline void DecodePair(BitReader& bits, const HuffmanTableInfo& table, const float* pow43, float* out) {
  // Code (at most 19 bits), two escapes of at most 13 bits and two signs:
  // 47 bits, all inside the 57 looked at.
  const uint64_t cache = bits.Peek57();
  int used = 0;
  const int value = DecodeHuffman(table, static_cast<uint32_t>(cache >> 32), used);
  int x = value >> 4;
  int y = value & 15;
  const int linbits = table.linbits;
  if (kEscapes && x == 15) {
    x += static_cast<int>((cache << used) >> (64 - linbits));
    used += linbits;
  }
  const int x_nonzero = x != 0;
  const float fx = Signed(pow43[x], static_cast<uint32_t>((cache << used) >> 63) & x_nonzero);
  used += x_nonzero;
  if (kEscapes && y == 15) {
    y += static_cast<int>((cache << used) >> (64 - linbits));
    used += linbits;
  }
  const int y_nonzero = y != 0;
  const float fy = Signed(pow43[y], static_cast<uint32_t>((cache << used) >> 63) & y_nonzero);
  used += y_nonzero;
  bits.Skip(used);
  out[0] = fx;
  out[1] = fy;
}

// Pairs from line up to limit; false when the pairs ran past end (damaged:
// they claim more bits than the granule has), with line where they stopped.
template <bool kEscapes>
bool DecodePairs(BitReader& bits, int end, const HuffmanTableInfo& table, const float* pow43,
                 float* out, int& line, int limit) {
  // A pair takes at most 47 bits: when the first of a batch of 8 starts 7 x
  // 47 bits or more before the end, none of them can start past it.
  constexpr int kBatch = 8;
  constexpr int kMaxPairBits = 47;
  while (line < limit) {
    if (limit - line >= 2 * kBatch && bits.Position() + (kBatch - 1) * kMaxPairBits <= end) {
      for (int i = 0; i < kBatch; ++i, line += 2) DecodePair<kEscapes>(bits, table, pow43, out + line);
      continue;
    }
    if (bits.Position() > end) return false;
    DecodePair<kEscapes>(bits, table, pow43, out + line);
    line += 2;
  }
  return true;
}

}  // namespace

int HuffmanDecode(BitReader& bits, int end, const GranuleChannel& gi, const BandTable& bands,
                  float out[576]) {
  const float* pow43 = Pow43();
  int big = gi.big_values * 2;
  if (big > 576) big = 576;
  int region1, region2;
  if (gi.ShortBlocks() && !gi.mixed_block) {
    // Region 1 starts at short band 3 (line 36, 72 at 8 kHz).
    region1 = 3 * bands.s[3];
    region2 = 576;
  } else {
    int r1 = gi.region0_count + 1;
    int r2 = gi.region0_count + gi.region1_count + 2;
    if (r1 > 22) r1 = 22;
    if (r2 > 22) r2 = 22;
    region1 = bands.l[r1];
    region2 = bands.l[r2];
  }
  if (region1 > big) region1 = big;
  if (region2 > big) region2 = big;
  if (region2 < region1) region2 = region1;

  int line = 0;
  const int limits[3] = {region1, region2, big};
  for (int region = 0; region < 3; ++region) {
    const HuffmanTableInfo& table = kHuffmanTables[gi.table_select[region]];
    const int limit = limits[region];
    if (table.root_bits == 0) {
      for (; line < limit; ++line) out[line] = 0.0f;
      continue;
    }
    const bool complete = table.linbits
                              ? DecodePairs<true>(bits, end, table, pow43, out, line, limit)
                              : DecodePairs<false>(bits, end, table, pow43, out, line, limit);
    if (!complete) {
      for (int i = line; i < 576; ++i) out[i] = 0.0f;
      return line;
    }
  }

  // Count1 quadruples until the granule's bits are used up; never beyond
  // line 575, whatever the bits say.
  const HuffmanTableInfo& quad = kHuffmanTables[32 + gi.count1_table];
  while (line <= 572 && bits.Position() < end) {
    int used = 0;
    const uint32_t cache = bits.Peek32();
    const int value = DecodeHuffman(quad, cache, used);
    // v, w, x, y are bits 3..0 of the value; each nonzero one has a sign.
    for (int k = 0; k < 4; ++k) {
      const uint32_t nonzero = (value >> (3 - k)) & 1;
      out[line + k] = Signed(static_cast<float>(nonzero), ((cache << used) >> 31) & nonzero);
      used += static_cast<int>(nonzero);
    }
    bits.Skip(used);
    line += 4;
  }
  // A quadruple that ran past the end is not part of the granule.
  if (bits.Position() > end && line >= 4 && line > big) line -= 4;
  for (int i = line; i < 576; ++i) out[i] = 0.0f;
  return line;
}

}  // namespace layer3
}  // namespace ambrel
