#include "layer12.h"

#include <algorithm>
#include <cstring>

#include "layer12_tables.h"

namespace ambrel {
namespace {

using layer12::AllocationTable;
using layer12::QuantClass;

// Reads the frame body most significant bit first. The body is copied into
// zero-filled room, so that damaged allocation data that asks for more bits
// than the frame holds reads zeros and nothing outside.
class BodyBits {
 public:
  BodyBits(const uint8_t* body, int bytes) {
    bytes_ = std::clamp(bytes, 0, TLayer12Decoder::kMaxBody);
    if (bytes_ > 0) std::memcpy(data_, body, static_cast<size_t>(bytes_));
    std::memset(data_ + bytes_, 0, sizeof data_ - static_cast<size_t>(bytes_));
  }
  // The next n bits, n from 1 to 16.
  unsigned Get(int n) {
    if (position_ >= limit()) return 0;
    const uint8_t* p = data_ + (position_ >> 3);
    // Four bytes, most significant first, hold the n bits wherever they start.
    const uint32_t word = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    const unsigned value = (word << (position_ & 7)) >> (32 - n);
    position_ += n;
    return value;
  }

 private:
  int limit() const { return bytes_ * 8; }
  uint8_t data_[TLayer12Decoder::kMaxBody + 4];
  int bytes_ = 0;
  int position_ = 0;
};

// The subband samples of a frame's time slots per channel (12 for Layer I,
// 36 for Layer II), handed to the synthesis filters in one go.
struct Slots {
  alignas(16) float value[2][36][32];
};

void Output(Slots& slots, int count, int channels, ChannelSelect which, TSynthesisFilter* filter0,
            TSynthesisFilter* filter1, TBuffer& buffer) {
  float (*first)[32] = slots.value[0];
  float (*second)[32] = slots.value[1];
  if (channels == 1 || which == ChannelSelect::Left) {
    SynthesizeSlots(*filter0, first, nullptr, nullptr, count, buffer);
  } else if (which == ChannelSelect::Right) {
    SynthesizeSlots(*filter0, second, nullptr, nullptr, count, buffer);
  } else if (which == ChannelSelect::DownMix) {
    for (int t = 0; t < count; ++t)
      for (int sb = 0; sb < 32; ++sb) first[t][sb] = 0.5f * (first[t][sb] + second[t][sb]);
    SynthesizeSlots(*filter0, first, nullptr, nullptr, count, buffer);
  } else {
    SynthesizeSlots(*filter0, first, filter1, filter1 != nullptr ? second : nullptr, count, buffer);
  }
}

// The first subband coded as intensity stereo: all of them but the first
// 4, 8, 12 or 16 in joint stereo, none in the other modes.
int IntensityBound(const Layer12Frame& frame, int limit) {
  if (frame.mode != 1) return limit;
  return std::min(4 * frame.mode_extension + 4, limit);
}

// Layer I (ISO/IEC 11172-3 2.4.1.5 and 2.4.3.2): 12 slots of one sample per
// subband.
void DecodeLayer1(const Layer12Frame& frame, ChannelSelect which, TSynthesisFilter* filter0,
                  TSynthesisFilter* filter1, TBuffer& buffer) {
  BodyBits bits(frame.body, frame.body_bytes);
  const int channels = frame.mode == 3 ? 1 : 2;
  const int bound = channels == 1 ? 32 : IntensityBound(frame, 32);
  int allocation[2][32] = {};
  for (int sb = 0; sb < 32; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      if (ch == 1 && sb >= bound) {
        allocation[1][sb] = allocation[0][sb];
        break;
      }
      // 15 is forbidden: it counts as no allocation, so that no sample is
      // 16 bits wide.
      const int a = static_cast<int>(bits.Get(4));
      allocation[ch][sb] = a == 15 ? 0 : a;
    }
  }
  const float* scales = layer12::ScaleFactors();
  float scale[2][32] = {};
  for (int sb = 0; sb < 32; ++sb)
    for (int ch = 0; ch < channels; ++ch)
      if (allocation[ch][sb]) scale[ch][sb] = scales[bits.Get(6)];

  const float* mul = layer12::Layer1Mul();
  const float* add = layer12::Layer1Add();
  Slots slots;
  std::memset(&slots, 0, sizeof slots);
  for (int s = 0; s < 12; ++s) {
    float* slot[2] = {slots.value[0][s], slots.value[1][s]};
    for (int sb = 0; sb < bound; ++sb) {
      for (int ch = 0; ch < channels; ++ch) {
        const int nb = allocation[ch][sb] + 1;
        if (nb > 1) slot[ch][sb] = (static_cast<float>(bits.Get(nb)) * mul[nb] + add[nb]) * scale[ch][sb];
      }
    }
    // Above the bound one sample serves both channels, each with its own
    // scale factor.
    for (int sb = bound; sb < 32; ++sb) {
      const int nb = allocation[0][sb] + 1;
      if (nb == 1) continue;
      const float fraction = static_cast<float>(bits.Get(nb)) * mul[nb] + add[nb];
      slot[0][sb] = fraction * scale[0][sb];
      slot[1][sb] = fraction * scale[1][sb];
    }
  }
  Output(slots, 12, channels, which, filter0, filter1, buffer);
}

const AllocationTable& Layer2Table(const Layer12Frame& frame) {
  return layer12::Layer2AllocationTable(frame.version == MpegVersion::Mpeg1, frame.sample_rate_index,
                                        frame.bitrate_index, frame.mode == 3);
}

// Reads the three samples of one code (grouped) or three codes.
inline void ReadTriplet(BodyBits& bits, const QuantClass& cls, float out[3]) {
  if (cls.grouped) {
    const float* v = layer12::GroupedValues(cls, bits.Get(cls.bits));
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
    return;
  }
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(bits.Get(cls.bits)) * cls.mul + cls.add;
}

// Layer II (ISO/IEC 11172-3 2.4.1.6 and 2.4.3.3, ISO/IEC 13818-3 for the
// half rates): 12 groups of three slots.
void DecodeLayer2(const Layer12Frame& frame, ChannelSelect which, TSynthesisFilter* filter0,
                  TSynthesisFilter* filter1, TBuffer& buffer) {
  BodyBits bits(frame.body, frame.body_bytes);
  const AllocationTable& table = Layer2Table(frame);
  const int limit = table.subbands;
  const int channels = frame.mode == 3 ? 1 : 2;
  const int bound = channels == 1 ? limit : IntensityBound(frame, limit);

  const QuantClass* cls[2][32] = {};
  for (int sb = 0; sb < limit; ++sb) {
    const layer12::AllocationRow& row = table.rows[sb];
    for (int ch = 0; ch < channels; ++ch) {
      if (ch == 1 && sb >= bound) {
        cls[1][sb] = cls[0][sb];
        break;
      }
      cls[ch][sb] = row.classes[bits.Get(row.width)];
    }
  }
  int scfsi[2][32] = {};
  for (int sb = 0; sb < limit; ++sb)
    for (int ch = 0; ch < channels; ++ch)
      if (cls[ch][sb]) scfsi[ch][sb] = static_cast<int>(bits.Get(2));

  const float* scales = layer12::ScaleFactors();
  float scale[2][32][3] = {};
  for (int sb = 0; sb < limit; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      if (!cls[ch][sb]) continue;
      float* s = scale[ch][sb];
      switch (scfsi[ch][sb]) {
        case 0:  // three scale factors
          s[0] = scales[bits.Get(6)];
          s[1] = scales[bits.Get(6)];
          s[2] = scales[bits.Get(6)];
          break;
        case 1:  // the first also for the second part
          s[0] = s[1] = scales[bits.Get(6)];
          s[2] = scales[bits.Get(6)];
          break;
        case 2:  // one for all three parts
          s[0] = s[1] = s[2] = scales[bits.Get(6)];
          break;
        default:  // the second also for the third part
          s[0] = scales[bits.Get(6)];
          s[1] = s[2] = scales[bits.Get(6)];
          break;
      }
    }
  }

  // The subbands that carry samples, in the order of the bit stream: below
  // the bound each allocated channel on its own, above it one set of
  // samples for both channels, each with its own scale factors.
  struct Coded {
    const QuantClass* cls;
    int sb;
    int ch;
    bool both;
  };
  Coded coded[64];
  int count = 0;
  for (int sb = 0; sb < bound; ++sb)
    for (int ch = 0; ch < channels; ++ch)
      if (cls[ch][sb] != nullptr) coded[count++] = {cls[ch][sb], sb, ch, false};
  for (int sb = bound; sb < limit; ++sb)
    if (cls[0][sb] != nullptr) coded[count++] = {cls[0][sb], sb, 0, true};

  Slots slots;
  std::memset(&slots, 0, sizeof slots);
  for (int group = 0; group < 12; ++group) {
    const int part = group >> 2;
    // The group's three time slots.
    float (*slot0)[32] = slots.value[0] + 3 * group;
    float (*slot1)[32] = slots.value[1] + 3 * group;
    float v[3];
    for (int k = 0; k < count; ++k) {
      const Coded& c = coded[k];
      ReadTriplet(bits, *c.cls, v);
      const float f = scale[c.ch][c.sb][part];
      float (*slot)[32] = c.ch == 0 ? slot0 : slot1;
      for (int i = 0; i < 3; ++i) slot[i][c.sb] = v[i] * f;
      if (c.both) {
        const float f1 = scale[1][c.sb][part];
        for (int i = 0; i < 3; ++i) slot1[i][c.sb] = v[i] * f1;
      }
    }
  }
  Output(slots, 36, channels, which, filter0, filter1, buffer);
}

}  // namespace

void TLayer12Decoder::Decode(const Layer12Frame& frame, ChannelSelect which, TSynthesisFilter* filter0,
                             TSynthesisFilter* filter1, TBuffer& buffer) {
  if (filter0 == nullptr) return;
  if (frame.layer == 1)
    DecodeLayer1(frame, which, filter0, filter1, buffer);
  else
    DecodeLayer2(frame, which, filter0, filter1, buffer);
}

int TLayer12Decoder::Layer2SubbandLimit(const Layer12Frame& frame) { return Layer2Table(frame).subbands; }

}  // namespace ambrel
