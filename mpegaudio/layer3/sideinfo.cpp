// Side information and scale factors (the MPEG-1 form and the half-rate form
// of MPEG-2 and MPEG-2.5).
#include "layer3_internal.h"

namespace ambrel {
namespace layer3 {
namespace {

// slen1 and slen2 by scalefac_compress (MPEG-1).
const uint8_t kSlen[2][16] = {
    {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
    {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3},
};

// Half rate: how many scale factors each of the four slen groups covers, by
// the scalefac_compress range and the block kind (long, short, mixed). Short
// counts are band x window values.
const uint8_t kSfbCount[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

// Reads the fields of one granule and channel; false for window switching
// with block type 0, which no encoder may write.
bool ReadGranuleChannel(BitReader& bits, bool mpeg1, GranuleChannel& gi) {
  gi.part2_3_length = bits.Get(12);
  gi.big_values = bits.Get(9);
  gi.global_gain = bits.Get(8);
  gi.scalefac_compress = bits.Get(mpeg1 ? 4 : 9);
  gi.window_switching = bits.Get(1);
  if (gi.window_switching) {
    gi.block_type = bits.Get(2);
    gi.mixed_block = bits.Get(1);
    gi.table_select[0] = bits.Get(5);
    gi.table_select[1] = bits.Get(5);
    gi.table_select[2] = 0;
    for (int w = 0; w < 3; ++w) gi.subblock_gain[w] = bits.Get(3);
    if (gi.block_type == 0) return false;
    gi.region0_count = (gi.block_type == 2 && !gi.mixed_block) ? 8 : 7;
    gi.region1_count = 20 - gi.region0_count;
  } else {
    gi.block_type = 0;
    gi.mixed_block = 0;
    for (int r = 0; r < 3; ++r) gi.table_select[r] = bits.Get(5);
    for (int w = 0; w < 3; ++w) gi.subblock_gain[w] = 0;
    gi.region0_count = bits.Get(4);
    gi.region1_count = bits.Get(3);
  }
  gi.preflag = mpeg1 ? bits.Get(1) : 0;
  gi.scalefac_scale = bits.Get(1);
  gi.count1_table = bits.Get(1);
  return true;
}

}  // namespace

bool ReadSideInfo(const Layer3Frame& frame, SideInfo& side) {
  const bool mpeg1 = frame.version == MpegVersion::Mpeg1;
  side.channels = frame.mode == 3 ? 1 : 2;
  side.granules = mpeg1 ? 2 : 1;
  side.bytes = mpeg1 ? (side.channels == 1 ? 17 : 32) : (side.channels == 1 ? 9 : 17);
  if (frame.body_bytes < side.bytes) return false;
  // The side information is at most 32 bytes; copy it so that the reader's
  // look-ahead stays inside our own array.
  uint8_t copy[32 + 8] = {};
  std::memcpy(copy, frame.body, side.bytes);
  BitReader bits(copy, 0);
  if (mpeg1) {
    side.main_data_begin = bits.Get(9);
    bits.Skip(side.channels == 1 ? 5 : 3);
    for (int ch = 0; ch < side.channels; ++ch)
      for (int group = 0; group < 4; ++group) side.scfsi[ch][group] = bits.Get(1);
  } else {
    side.main_data_begin = bits.Get(8);
    bits.Skip(side.channels == 1 ? 1 : 2);
    for (int ch = 0; ch < 2; ++ch)
      for (int group = 0; group < 4; ++group) side.scfsi[ch][group] = 0;
  }
  for (int gr = 0; gr < side.granules; ++gr)
    for (int ch = 0; ch < side.channels; ++ch)
      if (!ReadGranuleChannel(bits, mpeg1, side.gr[gr][ch])) return false;
  if (!mpeg1) {
    // Half rate has no preflag bit: the last range of scalefac_compress
    // (500 to 511) turns the pre-emphasis on, except for the channel whose
    // scale factors are intensity positions.
    const bool intensity = frame.mode == 1 && (frame.mode_extension & 1);
    for (int ch = 0; ch < side.channels; ++ch) {
      GranuleChannel& gi = side.gr[0][ch];
      gi.preflag = !(intensity && ch == 1) && gi.scalefac_compress >= 500;
      // MPEG-2 mixed blocks start region 1 at line 36, where their short
      // part starts (long band 6 at every MPEG-2 rate), as short blocks do.
      // MPEG-2.5 keeps the long-block count of 8 bands.
      if (frame.version == MpegVersion::Mpeg2 && gi.Mixed()) {
        gi.region0_count = 5;
        gi.region1_count = 20 - gi.region0_count;
      }
    }
  }
  return true;
}

void ReadScaleFactors(BitReader& bits, const SideInfo& side, int gr, int ch,
                      uint8_t long_sf[23], uint8_t short_sf[3][13]) {
  const GranuleChannel& gi = side.gr[gr][ch];
  const int slen1 = kSlen[0][gi.scalefac_compress];
  const int slen2 = kSlen[1][gi.scalefac_compress];
  if (gi.ShortBlocks()) {
    int band = 0;
    if (gi.mixed_block) {
      for (; band < 8; ++band) long_sf[band] = bits.Get(slen1);
      band = 3;
    }
    for (; band < 12; ++band) {
      const int slen = band < 6 ? slen1 : slen2;
      for (int w = 0; w < 3; ++w) short_sf[w][band] = bits.Get(slen);
    }
    for (int w = 0; w < 3; ++w) short_sf[w][12] = 0;
    return;
  }
  // Long blocks: four groups of bands; granule 1 keeps granule 0's values of
  // a group whose scfsi bit is set.
  static const int kGroupStart[5] = {0, 6, 11, 16, 21};
  for (int group = 0; group < 4; ++group) {
    if (gr == 1 && side.scfsi[ch][group]) continue;
    const int slen = group < 2 ? slen1 : slen2;
    for (int band = kGroupStart[group]; band < kGroupStart[group + 1]; ++band)
      long_sf[band] = bits.Get(slen);
  }
  long_sf[21] = 0;
  long_sf[22] = 0;
}

void ReadLsfScaleFactors(BitReader& bits, const GranuleChannel& gi, bool intensity_channel,
                         uint8_t long_sf[23], uint8_t short_sf[3][13], uint8_t limit_long[23],
                         uint8_t limit_short[13]) {
  const int kind = gi.ShortBlocks() ? (gi.mixed_block ? 2 : 1) : 0;
  int slen[4] = {0, 0, 0, 0};
  int table;
  const int c = gi.scalefac_compress;
  if (!intensity_channel) {
    if (c < 400) {
      slen[0] = (c >> 4) / 5;
      slen[1] = (c >> 4) % 5;
      slen[2] = (c & 15) >> 2;
      slen[3] = c & 3;
      table = 0;
    } else if (c < 500) {
      const int d = c - 400;
      slen[0] = (d >> 2) / 5;
      slen[1] = (d >> 2) % 5;
      slen[2] = d & 3;
      table = 1;
    } else {
      const int d = c - 500;
      slen[0] = d / 3;
      slen[1] = d % 3;
      table = 2;
    }
  } else {
    // int_scalefac_compress 255 (c = 510, 511) lies outside the three ranges;
    // it is read as the last range would continue (slen 3, 2), the values a
    // well-formed stream cannot reach anyway.
    const int h = c >> 1;
    if (h < 180) {
      slen[0] = h / 36;
      slen[1] = (h % 36) / 6;
      slen[2] = (h % 36) % 6;
      table = 3;
    } else if (h < 244) {
      const int e = h - 180;
      slen[0] = e >> 4;
      slen[1] = (e & 15) >> 2;
      slen[2] = e & 3;
      table = 4;
    } else {
      const int e = h - 244;
      slen[0] = e / 3;
      slen[1] = e % 3;
      table = 5;
    }
  }

  // Read the values of the four groups in order, noting each value's "no
  // intensity" limit.
  uint8_t values[45] = {};
  uint8_t limits[45] = {};
  int n = 0;
  for (int k = 0; k < 4; ++k) {
    const int count = kSfbCount[table][kind][k];
    const uint8_t limit = static_cast<uint8_t>((1 << slen[k]) - 1);
    for (int i = 0; i < count && n < 45; ++i, ++n) {
      values[n] = static_cast<uint8_t>(bits.Get(slen[k]));
      limits[n] = limit;
    }
  }

  n = 0;
  if (kind == 0) {
    for (int band = 0; band < 21; ++band, ++n) {
      long_sf[band] = values[n];
      limit_long[band] = limits[n];
    }
    long_sf[21] = long_sf[22] = 0;
    limit_long[21] = limit_long[20];
    limit_long[22] = limit_long[20];
    return;
  }
  int band = 0;
  if (kind == 2) {
    for (; band < 6; ++band, ++n) {
      long_sf[band] = values[n];
      limit_long[band] = limits[n];
    }
    band = 3;
  }
  for (; band < 12; ++band) {
    for (int w = 0; w < 3; ++w, ++n) short_sf[w][band] = values[n];
    limit_short[band] = limits[n - 1];
  }
  for (int w = 0; w < 3; ++w) short_sf[w][12] = 0;
  limit_short[12] = limit_short[11];
}

}  // namespace layer3
}  // namespace ambrel
