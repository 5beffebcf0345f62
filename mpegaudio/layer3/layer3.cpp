// One Layer III frame: side information, the bit reservoir, then per granule
// scale factors, Huffman data, requantisation and stereo, and per output
// channel the hybrid filter bank and the synthesis.
#include "layer3.h"

#include <cstring>

#include "layer3_internal.h"

namespace ambrel {

using namespace layer3;

void TBitReserve::PutFrame(const uint8_t* data, int bytes) {
  if (bytes < 0) bytes = 0;
  if (bytes > kMaxFrame) bytes = kMaxFrame;
  std::memcpy(data_ + kept_, data, bytes);
  bytes_ = kept_ + bytes;
  std::memset(data_ + bytes_, 0, kPadding);
}

void TBitReserve::KeepTail() {
  const int keep = bytes_ < kMaxKept ? bytes_ : kMaxKept;
  std::memmove(data_, data_ + bytes_ - keep, keep);
  kept_ = keep;
}

void TLayer3Decoder::Reset() {
  reserve_.Reset();
  std::memset(scalefactor_long_, 0, sizeof scalefactor_long_);
  std::memset(scalefactor_short_, 0, sizeof scalefactor_short_);
  std::memset(intensity_limit_long_, 0, sizeof intensity_limit_long_);
  std::memset(intensity_limit_short_, 0, sizeof intensity_limit_short_);
  std::memset(overlap_, 0, sizeof overlap_);
  nonzero_[0] = nonzero_[1] = 0;
}

TLayer3Decoder::Result TLayer3Decoder::Decode(const Layer3Frame& frame, ChannelSelect which,
                                              TSynthesisFilter* filter0, TSynthesisFilter* filter1,
                                              TBuffer& buffer) {
  SideInfo side;
  const bool side_ok = ReadSideInfo(frame, side);

  // This frame's main data goes behind what is kept of earlier frames.
  const int side_bytes = side.bytes < frame.body_bytes ? side.bytes : frame.body_bytes;
  reserve_.PutFrame(frame.body + side_bytes, frame.body_bytes - side_bytes);
  const int available = reserve_.Kept();

  Result result = Result::kDecoded;
  if (!side_ok) {
    // Damaged side information: a silent frame (the filter banks run on with
    // zeros), not one decoded from stale or half-read values.
    result = Result::kSilent;
    std::memset(spectrum_, 0, sizeof spectrum_);
    nonzero_[0] = nonzero_[1] = 0;
    SideInfo silent = {};
    silent.channels = frame.mode == 3 ? 1 : 2;
    silent.granules = frame.version == MpegVersion::Mpeg1 ? 2 : 1;
    for (int gr = 0; gr < silent.granules; ++gr)
      OutputGranule(frame, silent, gr, which, filter0, filter1, buffer);
  } else if (side.main_data_begin > available) {
    // The main data starts in a frame we have not seen (start of a cut
    // stream, or right after a seek).
    result = Result::kNoMainData;
  } else {
    int bit = (available - side.main_data_begin) * 8;
    for (int gr = 0; gr < side.granules; ++gr) {
      ReadGranule(frame, side, gr, reserve_.Bytes() * 8, bit);
      OutputGranule(frame, side, gr, which, filter0, filter1, buffer);
    }
  }

  reserve_.KeepTail();
  return result;
}

void TLayer3Decoder::ReadGranule(const Layer3Frame& frame, const SideInfo& side, int gr,
                                 int data_bits, int& bit) {
  const bool mpeg1 = frame.version == MpegVersion::Mpeg1;
  const BandTable& bands = BandsFor(frame.version, frame.sample_rate_index);
  const bool intensity = frame.mode == 1 && (frame.mode_extension & 1);
  for (int ch = 0; ch < side.channels; ++ch) {
    const GranuleChannel& gi = side.gr[gr][ch];
    const int start = bit;
    int end = start + gi.part2_3_length;
    bit = end;
    if (end > data_bits) end = data_bits;
    if (start >= end) {
      std::memset(spectrum_[ch], 0, sizeof spectrum_[ch]);
      nonzero_[ch] = 0;
      continue;
    }
    BitReader bits(reserve_.Data(), start);
    if (mpeg1) {
      ReadScaleFactors(bits, side, gr, ch, scalefactor_long_[ch], scalefactor_short_[ch]);
    } else {
      ReadLsfScaleFactors(bits, gi, intensity && ch == 1, scalefactor_long_[ch],
                          scalefactor_short_[ch], intensity_limit_long_, intensity_limit_short_);
    }
    const int nonzero = HuffmanDecode(bits, end, gi, bands, spectrum_[ch]);
    Dequantise(spectrum_[ch], nonzero, gi, bands, scalefactor_long_[ch], scalefactor_short_[ch]);
    nonzero_[ch] = nonzero;
  }

  if (side.channels == 2 && frame.mode == 1) {
    StereoParams sp;
    sp.mid_side = (frame.mode_extension & 2) != 0;
    sp.intensity = intensity;
    sp.mpeg1 = mpeg1;
    // The intensity scale belongs to the intensity-coded (second) channel.
    sp.intensity_scale = side.gr[gr][1].scalefac_compress & 1;
    sp.long_sf = scalefactor_long_[1];
    sp.short_sf = scalefactor_short_[1];
    sp.limit_long = mpeg1 ? nullptr : intensity_limit_long_;
    sp.limit_short = mpeg1 ? nullptr : intensity_limit_short_;
    ProcessStereo(spectrum_[0], spectrum_[1], nonzero_[1], side.gr[gr][1], bands, sp);
    const int nonzero = nonzero_[0] > nonzero_[1] ? nonzero_[0] : nonzero_[1];
    nonzero_[0] = nonzero_[1] = intensity ? 576 : nonzero;
  }
}

void TLayer3Decoder::OutputGranule(const Layer3Frame& frame, const SideInfo& side, int gr,
                                   ChannelSelect which, TSynthesisFilter* filter0,
                                   TSynthesisFilter* filter1, TBuffer& buffer) {
  const BandTable& bands = BandsFor(frame.version, frame.sample_rate_index);
  auto hybrid = [&](int ch) {
    HybridSynthesis(spectrum_[ch], nonzero_[ch], side.gr[gr][ch], bands, overlap_[ch],
                    subband_[ch]);
  };
  // Filter 0 alone, or both filters in one pass.
  auto synthesize = [&](const float (*slots0)[32], const float (*slots1)[32]) {
    if (filter0) SynthesizeSlots(*filter0, slots0, slots1 ? filter1 : nullptr, slots1, 18, buffer);
  };
  if (side.channels == 1) {
    hybrid(0);
    synthesize(subband_[0], filter1 ? subband_[0] : nullptr);
    return;
  }
  switch (which) {
    case ChannelSelect::Both:
      hybrid(0);
      hybrid(1);
      synthesize(subband_[0], filter1 ? subband_[1] : nullptr);
      break;
    case ChannelSelect::Left:
      hybrid(0);
      synthesize(subband_[0], nullptr);
      break;
    case ChannelSelect::Right:
      hybrid(1);
      synthesize(subband_[1], nullptr);
      break;
    case ChannelSelect::DownMix:
      // The mean of both channels, taken after each went through its own
      // filter bank (the block types of the two may differ).
      hybrid(0);
      hybrid(1);
      for (int t = 0; t < 18; ++t)
        for (int sb = 0; sb < 32; ++sb)
          subband_[0][t][sb] = (subband_[0][t][sb] + subband_[1][t][sb]) * 0.5f;
      synthesize(subband_[0], nullptr);
      break;
  }
}

}  // namespace ambrel
