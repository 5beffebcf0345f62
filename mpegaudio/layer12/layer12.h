// Layer I and Layer II decoding of MPEG-1, MPEG-2 and MPEG-2.5 audio frames.
//
// A frame is read in the order of the standard: bit allocation, (Layer II)
// scale-factor selection, scale factors, then the samples, 12 time slots of
// one sample (Layer I) or 12 groups of three (Layer II) per subband. Every
// sample is requantised and scaled; the frame's time slots then go through
// the synthesis filters together, which append PCM to a TBuffer. Nothing is kept from frame to frame but what the
// filters hold; nothing is allocated.
#pragma once

#include <cstdint>

#include "layer3.h"
#include "synthesis.h"

namespace ambrel {

// What the decoder needs to know of one frame.
struct Layer12Frame {
  MpegVersion version = MpegVersion::Mpeg1;
  int layer = 2;              // 1 or 2
  int sample_rate_index = 0;  // 0..2 as in the header
  int bitrate_index = 0;      // 1..14 as in the header
  int mode = 0;               // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  int mode_extension = 0;     // joint stereo: the intensity bound is 4 x (this + 1)
  const uint8_t* body = nullptr;  // bytes after the header and the CRC word
  int body_bytes = 0;
};

class TLayer12Decoder {
 public:
  // The largest body read; a longer one is cut (no valid frame has one).
  static constexpr int kMaxBody = 2048;

  // Decodes one frame: 384 (Layer I) or 1152 (Layer II) samples per output
  // channel. Channel 0 of the output goes through filter0, channel 1 (with
  // Both) through filter1, which is null when the buffer has one channel.
  // Left, Right and DownMix give one channel through filter0: the first,
  // the second, or the mean of the two, subband sample by subband sample.
  static void Decode(const Layer12Frame& frame, ChannelSelect which, TSynthesisFilter* filter0,
                     TSynthesisFilter* filter1, TBuffer& buffer);

  // Subbands that carry data in a Layer II frame: the limit of its
  // allocation table.
  static int Layer2SubbandLimit(const Layer12Frame& frame);
};

}  // namespace ambrel
