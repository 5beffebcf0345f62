// libFuzzer entry: the first bytes choose the frame parameters, the rest is
// cut into frame bodies, each decoded in turn by one decoder.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "layer3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ambrel;
  static auto decoder = std::make_unique<TLayer3Decoder>();
  static auto buffer = std::make_unique<TBuffer>(2);
  static auto filters = std::make_unique<TSynthesisFilter[]>(2);
  decoder->Reset();
  buffer->Clear();
  filters[1].SetChannel(1);
  while (size >= 3) {
    Layer3Frame f;
    f.version = static_cast<MpegVersion>(data[0] % 3);
    f.sample_rate_index = (data[0] >> 2) % 3;
    f.mode = (data[0] >> 4) & 3;
    f.mode_extension = data[0] >> 6;
    const auto which = static_cast<ChannelSelect>(data[1] & 3);
    size_t length = size_t(data[1] >> 2) * 32 + data[2];
    data += 3;
    size -= 3;
    if (length > size) length = size;
    f.body = data;
    f.body_bytes = static_cast<int>(length);
    decoder->Decode(f, which, &filters[0], which == ChannelSelect::Both ? &filters[1] : nullptr,
                    *buffer);
    if (buffer->Free() < 4 * 1152) buffer->Clear();
    data += length;
    size -= length;
  }
  return 0;
}
