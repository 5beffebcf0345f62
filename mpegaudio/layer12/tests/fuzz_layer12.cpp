// libFuzzer entry over the Layer I and II core: the first two bytes choose
// layer, version, channel mode, mode extension, bit rate, sampling rate and
// the output channels; the rest is the frame body.
#include <cstddef>
#include <cstdint>

#include "layer12.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ambrel;
  if (size < 2) return 0;
  static TSynthesisFilter filter0(0), filter1(1);
  static TBuffer buffer(2);
  Layer12Frame frame;
  frame.layer = (data[0] & 1) + 1;
  frame.version = (data[0] & 2) ? MpegVersion::Mpeg1 : (data[0] & 4) ? MpegVersion::Mpeg2 : MpegVersion::Mpeg25;
  frame.mode = (data[0] >> 3) & 3;
  frame.mode_extension = (data[0] >> 5) & 3;
  frame.bitrate_index = 1 + (data[1] & 15) % 14;
  frame.sample_rate_index = ((data[1] >> 4) & 3) % 3;
  const auto which = static_cast<ChannelSelect>((data[1] >> 6) & 3);
  frame.body = data + 2;
  frame.body_bytes = static_cast<int>(size - 2);
  const bool two = frame.mode != 3 && which == ChannelSelect::Both;
  buffer.SetChannels(two ? 2 : 1);
  TLayer12Decoder::Decode(frame, which, &filter0, two ? &filter1 : nullptr, buffer);
  return 0;
}
