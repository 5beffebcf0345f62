// libFuzzer entry over the sync search, the header reader, frame seeks,
// the bit reader and the ID3v1 tag finder. The first input byte chooses the
// stream's settings, the second a key or offset; the rest is the data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bit_stream.h"
#include "frame_header.h"
#include "handle.h"

namespace {

void MPEG_CALL XorWithKey(void* buffer, int32_t bytes, void* data) {
  const uint8_t key = *static_cast<const uint8_t*>(data);
  auto* p = static_cast<uint8_t*>(buffer);
  for (int32_t i = 0; i < bytes; ++i) p[i] ^= key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ambrel;
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  uint8_t key = data[1];
  const std::vector<uint8_t> bytes(data + 2, data + size);

  StreamOptions options;
  options.exact = flags & 1;
  if (flags & 2) {
    options.callback = XorWithKey;
    options.callbackData = &key;
  }
  if (flags & 4) options.startOffset = key;
  options.trailingBytes = (flags >> 3) & 7;
  if (flags & 0x40) options.length = int32_t(bytes.size() / 2);

  auto stream = BitStream::Open(OpenMemorySource(bytes.data(), int32_t(bytes.size())), options, false);
  FrameHeader header;
  int frames = 0;
  while (frames < 400 && header.ReadHeader(*stream)) {
    ++frames;
    for (int n = 1; n <= 16; n += 5) stream->GetBits(n);
  }
  if (frames > 0) {
    header.Seek(*stream, frames / 2);
    header.Seek(*stream, 0);
    header.Seek(*stream, frames + 3);
    header.FramesApprox4(*stream);
    header.TotalMsApprox(*stream);
  }
  uint8_t tag[128];
  FindId3Tag(*stream, tag);
  return 0;
}
