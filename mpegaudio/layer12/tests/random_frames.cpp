#include "random_frames.h"

#include <algorithm>
#include <random>

#include "layer12_tables.h"

namespace ambrel {
namespace testing {
namespace {

// Appends bits most significant first to a vector the caller owns, pushing a zero byte each time a
// new byte begins; used_ counts only this writer's bits.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void Put(unsigned value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ % 8 == 0) out_.push_back(0);
      if ((value >> i) & 1) out_.back() |= uint8_t(0x80 >> (used_ % 8));
      ++used_;
    }
  }
  int used() const { return used_; }

 private:
  std::vector<uint8_t>& out_;
  int used_ = 0;
};

// Bit rates in kbit/s of ISO/IEC 11172-3 and 13818-3 (Layer II and III
// share the half-rate row).
const int kMpeg1Rates[2][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}};
const int kHalfRates[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
const int kSampleRates[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};

// Per-channel choices: cls is the Layer II class of each subband (null means nothing allocated),
// and allocation is the index written to the stream, for both layers.
struct Channel {
  const layer12::QuantClass* cls[32] = {};
  int allocation[32] = {};  // Layer I
};

}  // namespace

int FrameLength(const RandomStream& s) {
  const bool mpeg1 = s.version_bits == 3;
  const int kbps = (mpeg1 ? kMpeg1Rates : kHalfRates)[s.layer == 1 ? 0 : 1][s.bitrate_index];
  const int fs = kSampleRates[mpeg1 ? 0 : 1][s.rate_index];
  if (s.layer == 1) return (12 * kbps * 1000 / fs) * 4;
  return 144 * kbps * 1000 / fs;
}

std::vector<uint8_t> MakeRandomFrames(const RandomStream& s) {
  std::mt19937 rng(s.seed);
  auto random = [&rng](int below) { return int(rng() % unsigned(below)); };
  const int channels = s.mode == 3 ? 1 : 2;
  const int length = FrameLength(s);
  std::vector<uint8_t> out;
  for (int f = 0; f < s.frames; ++f) {
    std::vector<uint8_t> frame;
    BitWriter w(frame);
    w.Put(0xFFF, 12);
    w.Put(s.version_bits & 1, 1);
    w.Put(4 - s.layer, 2);
    w.Put(1, 1);  // no CRC word
    w.Put(unsigned(s.bitrate_index), 4);
    w.Put(unsigned(s.rate_index), 2);
    w.Put(0, 2);  // no padding, private bit
    w.Put(unsigned(s.mode), 2);
    w.Put(unsigned(s.mode_extension), 2);
    w.Put(0, 4);  // copyright, original, no emphasis
    // Everything after the 4-byte header, since the header says no CRC word follows.
    const int budget = (length - 4) * 8;
    Channel ch[2];
    if (s.layer == 1) {
      // Joint stereo with extension e shares subbands from 4e+4 (4, 8, 12 or 16) up; other modes
      // keep all 32 per channel.
      const int bound = s.mode == 1 ? 4 * s.mode_extension + 4 : 32;
      // Allocations from the low subbands up while they fit.
      int need = 0;
      // Starts from the cost of the allocation fields alone: one 4-bit field per channel below the
      // bound, and one above it.
      for (int sb = 0; sb < 32; ++sb) need += sb < bound ? 4 * channels : 4;
      for (int sb = 0; sb < 32; ++sb) {
        const bool shared = sb >= bound && channels == 2;
        for (int c = 0; c < (shared ? 1 : channels); ++c) {
          // One pick in three is 0; others are 1..14, so 15 is never chosen. The cost is a 6-bit
          // scale factor per channel plus 12 samples of a+1 bits. A pick that does not fit stays
          // 0, and later subbands are still tried.
          const int a = random(3) == 0 ? 0 : 1 + random(14);
          const int cost = 6 * (shared ? 2 : 1) + 12 * (a + 1);
          if (a && need + cost <= budget) {
            ch[c].allocation[sb] = a;
            if (shared) ch[1].allocation[sb] = a;
            need += cost;
          }
        }
      }
      for (int sb = 0; sb < 32; ++sb)
        for (int c = 0; c < (sb < bound ? channels : 1); ++c) w.Put(unsigned(ch[c].allocation[sb]), 4);
      for (int sb = 0; sb < 32; ++sb)
        for (int c = 0; c < channels; ++c)
          if (ch[c].allocation[sb]) w.Put(unsigned(20 + random(43)), 6);
      for (int slot = 0; slot < 12; ++slot)
        for (int sb = 0; sb < 32; ++sb)
          for (int c = 0; c < (sb < bound ? channels : 1); ++c) {
            const int nb = ch[c].allocation[sb] + 1;
            if (nb > 1) w.Put(unsigned(random((1 << nb) - 1)), nb);  // never all ones
          }
    } else {
      const layer12::AllocationTable& table =
          layer12::Layer2AllocationTable(s.version_bits == 3, s.rate_index, s.bitrate_index, channels == 1);
      const int limit = table.subbands;
      // The bound is clamped to the subbands of the chosen table.
      const int bound = s.mode == 1 ? std::min(4 * s.mode_extension + 4, limit) : limit;
      int need = 0;
      for (int sb = 0; sb < limit; ++sb) need += table.rows[sb].width * (sb < bound ? channels : 1);
      auto sample_bits = [](const layer12::QuantClass& q) { return q.grouped ? q.bits : 3 * q.bits; };
      for (int sb = 0; sb < limit; ++sb) {
        const layer12::AllocationRow& row = table.rows[sb];
        for (int c = 0; c < channels; ++c) {
          // Above the bound, channel 1 shares channel 0's class but still gets its own scfsi and
          // scale factors below, because those loops test cls.
          if (c == 1 && sb >= bound) {
            ch[1].cls[sb] = ch[0].cls[sb];
            break;
          }
          // Indexes whose class is null are skipped, leaving that subband unallocated.
          const int a = random(3) == 0 ? 0 : 1 + random((1 << row.width) - 1);
          const layer12::QuantClass* q = row.classes[a];
          if (q == nullptr) continue;
          const int shared = sb >= bound && channels == 2 ? 2 : 1;
          // Reserves the worst case (2 scfsi bits and three 6-bit scale factors per channel)
          // because scfsi is drawn only later.
          const int cost = shared * (2 + 18) + 12 * sample_bits(*q);
          if (need + cost <= budget) {
            ch[c].cls[sb] = q;
            ch[c].allocation[sb] = a;
            need += cost;
          }
        }
      }
      for (int sb = 0; sb < limit; ++sb)
        for (int c = 0; c < (sb < bound ? channels : 1); ++c)
          w.Put(unsigned(ch[c].allocation[sb]), table.rows[sb].width);
      int scfsi[2][32] = {};
      for (int sb = 0; sb < limit; ++sb)
        for (int c = 0; c < channels; ++c)
          if (ch[c].cls[sb]) {
            scfsi[c][sb] = random(4);
            w.Put(unsigned(scfsi[c][sb]), 2);
          }
      for (int sb = 0; sb < limit; ++sb)
        for (int c = 0; c < channels; ++c)
          if (ch[c].cls[sb]) {
            // scfsi 0 sends three scale factors, 2 sends one, and 1 or 3 send two.
            const int count = scfsi[c][sb] == 0 ? 3 : scfsi[c][sb] == 2 ? 1 : 2;
            for (int i = 0; i < count; ++i) w.Put(unsigned(20 + random(43)), 6);
          }
      for (int group = 0; group < 12; ++group)
        for (int sb = 0; sb < limit; ++sb)
          for (int c = 0; c < (sb < bound ? channels : 1); ++c) {
            const layer12::QuantClass* q = ch[c].cls[sb];
            if (q == nullptr) continue;
            if (q->grouped) {
              // A grouped code is kept below steps cubed, so with 3 steps it is 0..26.
              w.Put(unsigned(random(q->steps * q->steps * q->steps)), q->bits);
            } else {
              for (int i = 0; i < 3; ++i) w.Put(unsigned(random(q->steps)), q->bits);
            }
          }
    }
    frame.resize(size_t(length), 0);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

// Where each frame of a Layer II file starts, walking its headers from the
// first byte.
std::vector<size_t> Layer2Frames(const std::vector<uint8_t>& data) {
  static const int kMpeg1[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  static const int kHalf[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static const int kRates[3] = {44100, 48000, 32000};
  std::vector<size_t> starts;
  for (size_t pos = 0; pos + 4 <= data.size();) {
    const uint8_t* p = &data[pos];
    const int bitrate = p[2] >> 4, rate = (p[2] >> 2) & 3;
    // Masking with 0xF6 ignores the version and protection bits and requires Layer II. 15 and 3
    // are the invalid bit-rate and rate indexes.
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF4 || bitrate == 0 || bitrate == 15 || rate == 3) break;
    const bool mpeg1 = (p[1] & 8) != 0;
    // Half-rate streams halve the sample rate, and the padding bit adds one byte. For example,
    // MPEG-2 index 8 at 24000 gives 144*64000/24000 = 384.
    const int length = 144 * (mpeg1 ? kMpeg1 : kHalf)[bitrate] * 1000 / (kRates[rate] >> (mpeg1 ? 0 : 1)) +
                       ((p[2] >> 1) & 1);
    // A last frame that runs past the data is not counted.
    if (pos + size_t(length) > data.size()) break;
    starts.push_back(pos);
    pos += size_t(length);
  }
  return starts;
}

}  // namespace testing
}  // namespace ambrel
