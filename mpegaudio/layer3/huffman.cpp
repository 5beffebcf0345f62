// Huffman decoding of the spectral values: big values in pairs with the
// tables 0..31 (with linbits escapes), then count1 quadruples with table 32
// or 33.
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
inline int Lookup(const HuffmanTableInfo& table, uint32_t cache, int& used) {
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

}  // namespace

int HuffmanDecode(BitReader& bits, int end, const GranuleChannel& gi, const BandTable& bands,
                  int32_t out[576]) {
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
      for (; line < limit; ++line) out[line] = 0;
      continue;
    }
    const int linbits = table.linbits;
    while (line < limit) {
      if (bits.Position() > end) {
        // Damaged: the pairs claim more bits than the granule has.
        for (int i = line; i < 576; ++i) out[i] = 0;
        return line;
      }
      int used = 0;
      uint32_t cache = bits.Peek32();
      const int value = Lookup(table, cache, used);
      int x = value >> 4;
      int y = value & 15;
      if (linbits == 0) {
        // Code (at most 19 bits) and both signs fit in the 32 looked at.
        if (x) {
          if ((cache << used) & 0x80000000u) x = -x;
          ++used;
        }
        if (y) {
          if ((cache << used) & 0x80000000u) y = -y;
          ++used;
        }
        bits.Skip(used);
      } else {
        bits.Skip(used);
        if (x == 15) x += bits.Get(linbits);
        if (x && bits.Get(1)) x = -x;
        if (y == 15) y += bits.Get(linbits);
        if (y && bits.Get(1)) y = -y;
      }
      out[line] = x;
      out[line + 1] = y;
      line += 2;
    }
  }

  // Count1 quadruples until the granule's bits are used up; never beyond
  // line 575, whatever the bits say.
  const HuffmanTableInfo& quad = kHuffmanTables[32 + gi.count1_table];
  while (line <= 572 && bits.Position() < end) {
    int used = 0;
    const uint32_t cache = bits.Peek32();
    const int value = Lookup(quad, cache, used);
    int v[4] = {(value >> 3) & 1, (value >> 2) & 1, (value >> 1) & 1, value & 1};
    for (int k = 0; k < 4; ++k) {
      if (v[k]) {
        if ((cache << used) & 0x80000000u) v[k] = -1;
        ++used;
      }
      out[line + k] = v[k];
    }
    bits.Skip(used);
    line += 4;
  }
  // A quadruple that ran past the end is not part of the granule.
  if (bits.Position() > end && line >= 4 && line > big) line -= 4;
  for (int i = line; i < 576; ++i) out[i] = 0;
  return line;
}

}  // namespace layer3
}  // namespace ambrel
