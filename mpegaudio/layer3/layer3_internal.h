// Shared pieces of the Layer III decoder: the bit reader over the main data,
// the constant tables and the steps of one granule in decoding order.
#pragma once

#include <cstdint>
#include <cstring>

#include "layer3.h"

namespace ambrel {
namespace layer3 {

// Reads bits most significant first from a byte array that is followed by at
// least 8 readable bytes of padding.
class BitReader {
 public:
  BitReader(const uint8_t* data, int position) : data_(data), position_(position) {}

  // The next 57 bits at the top of a 64-bit value (the rest zero), without
  // consuming them.
  uint64_t Peek57() const {
    const uint8_t* p = data_ + (position_ >> 3);
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#else
    v = uint64_t(p[0]) << 56 | uint64_t(p[1]) << 48 | uint64_t(p[2]) << 40 | uint64_t(p[3]) << 32 |
        uint64_t(p[4]) << 24 | uint64_t(p[5]) << 16 | uint64_t(p[6]) << 8 | uint64_t(p[7]);
#endif
    return v << (position_ & 7);
  }
  // The next 32 bits, without consuming them.
  uint32_t Peek32() const { return static_cast<uint32_t>(Peek57() >> 32); }
  // n = 0..32 bits as an unsigned value.
  uint32_t Get(int n) {
    if (n == 0) return 0;
    uint32_t v = Peek32() >> (32 - n);
    position_ += n;
    return v;
  }
  void Skip(int n) { position_ += n; }
  int Position() const { return position_; }
  void SetPosition(int position) { position_ = position; }

 private:
  const uint8_t* data_;
  int position_;
};

// Band boundaries for a frame's version and sample-rate index.
const BandTable& BandsFor(MpegVersion version, int sample_rate_index);

// Side information from the start of the frame body. False when it is
// damaged (window switching with block type 0, or too few bytes).
bool ReadSideInfo(const Layer3Frame& frame, SideInfo& side);

// Scale factors of one granule and channel. long/short are the channel's
// arrays; for MPEG-1 granule 1 the groups with scfsi set are left as they are.
void ReadScaleFactors(BitReader& bits, const SideInfo& side, int gr, int ch,
                      uint8_t long_sf[23], uint8_t short_sf[3][13]);
// Half-rate form. When intensity_channel is set (second channel of an
// intensity-stereo frame) the largest value per band, which means "no
// intensity", is stored in limit_long/limit_short.
void ReadLsfScaleFactors(BitReader& bits, const GranuleChannel& gi, bool intensity_channel,
                         uint8_t long_sf[23], uint8_t short_sf[3][13], uint8_t limit_long[23],
                         uint8_t limit_short[13]);

// |v|^(4/3) for every Huffman value v (0..8206).
const float* Pow43();

// Huffman-decodes the big values and count1 quadruples of one granule and
// channel from bits up to end and stores each value v as sign(v) |v|^(4/3).
// Writes all 576 lines and returns the number of lines before the trailing
// zeros.
int HuffmanDecode(BitReader& bits, int end, const GranuleChannel& gi, const BandTable& bands,
                  float out[576]);

// Requantisation, second half: multiplies the first nonzero lines by
// 2^(gain/4), the gain made of the global gain, the scale factors (with
// pretab) and the subblock gains.
void Dequantise(float values[576], int nonzero, const GranuleChannel& gi, const BandTable& bands,
                const uint8_t long_sf[23], const uint8_t short_sf[3][13]);

// Mid/side and intensity stereo of one granule, in place on both channels.
struct StereoParams {
  bool mid_side;
  bool intensity;
  bool mpeg1;
  int intensity_scale;  // half-rate: the low bit of the second channel's scalefac_compress
  const uint8_t* long_sf;   // second channel's scale factors (intensity positions)
  const uint8_t (*short_sf)[13];
  const uint8_t* limit_long;  // half-rate: "no intensity" value per band
  const uint8_t* limit_short;
};
void ProcessStereo(float left[576], float right[576], int right_nonzero, const GranuleChannel& gi,
                   const BandTable& bands, const StereoParams& params);

// Short-block reordering, alias reduction, IMDCT with overlap-add and
// frequency inversion: 576 values in, 18 time slots x 32 subbands out. The
// overlap is kept slot-major too: [time slot][subband].
void HybridSynthesis(float spectrum[576], int nonzero, const GranuleChannel& gi,
                     const BandTable& bands, float overlap[18][32], float out[18][32]);

}  // namespace layer3
}  // namespace ambrel
