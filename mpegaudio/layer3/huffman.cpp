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
    const int linbits = table.linbits;
    while (line < limit) {
      if (bits.Position() > end) {
        // Damaged: the pairs claim more bits than the granule has.
        for (int i = line; i < 576; ++i) out[i] = 0.0f;
        return line;
      }
      // Code (at most 19 bits), two escapes of at most 13 bits and two
      // signs: 47 bits, all inside the 57 looked at.
      const uint64_t cache = bits.Peek57();
      int used = 0;
      const int value = DecodeHuffman(table, static_cast<uint32_t>(cache >> 32), used);
      int x = value >> 4;
      int y = value & 15;
      if (linbits && x == 15) {
        x += static_cast<int>((cache << used) >> (64 - linbits));
        used += linbits;
      }
      float fx = pow43[x];
      if (x) {
        if ((cache << used) >> 63) fx = -fx;
        ++used;
      }
      if (linbits && y == 15) {
        y += static_cast<int>((cache << used) >> (64 - linbits));
        used += linbits;
      }
      float fy = pow43[y];
      if (y) {
        if ((cache << used) >> 63) fy = -fy;
        ++used;
      }
      bits.Skip(used);
      out[line] = fx;
      out[line + 1] = fy;
      line += 2;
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
      float v = 0.0f;
      if (value & (8 >> k)) {
        v = (cache << used) & 0x80000000u ? -1.0f : 1.0f;
        ++used;
      }
      out[line + k] = v;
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
