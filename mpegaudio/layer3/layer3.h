// Layer III decoding of MPEG-1, MPEG-2 and MPEG-2.5 audio frames.
//
// The decoder takes one frame at a time (its parsed header fields and the
// bytes after the header and CRC word), keeps the bit reservoir and the
// overlap of the hybrid filter bank from frame to frame, and hands its
// subband samples to the synthesis filters, which append PCM to a TBuffer.
// The whole state lives in TLayer3Decoder; nothing is allocated.
#pragma once

#include <cstdint>

#include "synthesis.h"

namespace ambrel {

enum class MpegVersion : uint8_t { Mpeg1, Mpeg2, Mpeg25 };

// Which channels of a two-channel stream are output.
enum class ChannelSelect : uint8_t { Both, Left, Right, DownMix };

// What the decoder needs to know of one frame.
struct Layer3Frame {
  MpegVersion version = MpegVersion::Mpeg1;
  int sample_rate_index = 0;  // 0..2 as in the header
  int mode = 0;               // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  int mode_extension = 0;     // joint stereo: bit 1 mid/side, bit 0 intensity
  const uint8_t* body = nullptr;  // side information, then main data
  int body_bytes = 0;             // frame length minus header and CRC word
};

// Side information of one granule and channel.
struct GranuleChannel {
  int part2_3_length;
  int big_values;
  int global_gain;
  int scalefac_compress;
  int window_switching;
  int block_type;
  int mixed_block;
  int table_select[3];
  int subblock_gain[3];
  int region0_count;
  int region1_count;
  int preflag;
  int scalefac_scale;
  int count1_table;
  bool ShortBlocks() const { return window_switching && block_type == 2; }
  bool Mixed() const { return ShortBlocks() && mixed_block; }
};

struct SideInfo {
  int main_data_begin;
  int channels;  // 1 or 2
  int granules;  // 2 for MPEG-1, 1 otherwise
  int bytes;     // length of the side information in the frame body
  int scfsi[2][4];
  GranuleChannel gr[2][2];  // [granule][channel]
};

// Scale-factor band boundaries: 23 long (lines 0..576), 14 short (0..192).
struct BandTable {
  int16_t l[23];
  int16_t s[14];
};

// The bit reservoir: the current frame's main data behind the last bytes of
// earlier frames, which main_data_begin may reach back into; zero padding
// behind it lets the bit reader look ahead.
class TBitReserve {
 public:
  // main_data_begin reaches back at most 511 bytes.
  static constexpr int kMaxKept = 511;
  // The largest frame body (bytes after header and CRC) that is held whole.
  static constexpr int kMaxFrame = 2880;
  static constexpr int kPadding = 64;

  void Reset() { kept_ = 0; }
  // Appends a frame's main data (at most kMaxFrame bytes are used).
  void PutFrame(const uint8_t* data, int bytes);
  // Keeps the last kMaxKept bytes for the next frame.
  void KeepTail();
  // Bytes of earlier frames in front of the current frame's main data.
  int Kept() const { return kept_; }
  int Bytes() const { return bytes_; }
  const uint8_t* Data() const { return data_; }

 private:
  uint8_t data_[kMaxKept + kMaxFrame + kPadding] = {};
  int kept_ = 0;
  int bytes_ = 0;
};

class TLayer3Decoder {
 public:
  TLayer3Decoder() { Reset(); }

  // Empties the bit reservoir and the overlap memory, as after a seek.
  void Reset();

  // Outcome of one frame.
  enum class Result {
    kDecoded,     // PCM appended: 1152 (MPEG-1) or 576 samples per channel
    kNoMainData,  // the main data begins before what the reservoir holds: no PCM
    kSilent,      // damaged side information: silence appended
  };

  // Decodes one frame. Channel 0 of the output goes through filter0, channel
  // 1 (with Both) through filter1, which may be null when the buffer has one
  // channel. A single-channel frame is sent to both filters when filter1 is
  // given.
  Result Decode(const Layer3Frame& frame, ChannelSelect which, TSynthesisFilter* filter0,
                TSynthesisFilter* filter1, TBuffer& buffer);

  // The largest frame body (bytes after header and CRC) that is decoded whole.
  static constexpr int kMaxBody = TBitReserve::kMaxFrame;

 private:
  // Reads, dequantises and stereo-processes granule gr into spectrum_;
  // bit is where its main data starts and is moved past it.
  void ReadGranule(const Layer3Frame& frame, const SideInfo& side, int gr, int data_bits, int& bit);
  // Hybrid filter bank and synthesis of granule gr for the chosen channels.
  void OutputGranule(const Layer3Frame& frame, const SideInfo& side, int gr, ChannelSelect which,
                     TSynthesisFilter* filter0, TSynthesisFilter* filter1, TBuffer& buffer);

  TBitReserve reserve_;

  // Scale factors of the current granule per channel (kept for granule 1
  // with scfsi): long bands 0..22 and short bands [window][0..12].
  uint8_t scalefactor_long_[2][23];
  uint8_t scalefactor_short_[2][3][13];
  // Half-rate intensity stereo: per band the value 2^slen - 1 of the
  // intensity-coded channel's scale factor, which means "no intensity".
  uint8_t intensity_limit_long_[23];
  uint8_t intensity_limit_short_[13];

  alignas(16) float spectrum_[2][576];  // dequantised, then stereo-processed values
  int nonzero_[2];                      // lines from here on are zero
  alignas(16) float overlap_[2][18][32];  // second halves of the last IMDCT outputs,
                                          // [time slot][subband]
  alignas(16) float subband_[2][18][32];  // time slot x subband, ready for synthesis
};

}  // namespace ambrel
