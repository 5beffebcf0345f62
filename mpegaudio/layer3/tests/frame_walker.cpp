#include "frame_walker.h"

#include <fstream>
#include <iterator>
#include <memory>

namespace ambrel {
namespace testing {

bool ParseHeader(const uint8_t* p, FrameHeader& h) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
  const int version_bits = (p[1] >> 3) & 3;
  if (version_bits == 1) return false;
  h.version = version_bits == 3 ? MpegVersion::Mpeg1 : version_bits == 2 ? MpegVersion::Mpeg2 : MpegVersion::Mpeg25;
  const int layer_bits = (p[1] >> 1) & 3;
  if (layer_bits == 0) return false;
  h.layer = 4 - layer_bits;
  h.crc = !(p[1] & 1);
  const int bitrate_index = p[2] >> 4;
  const int rate_index = (p[2] >> 2) & 3;
  if (bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) return false;
  static const int kRates[3] = {44100, 48000, 32000};
  static const int kL3Mpeg1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const int kL3Lsf[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  if (h.layer != 3) return false;
  const bool mpeg1 = h.version == MpegVersion::Mpeg1;
  h.bitrate_kbps = (mpeg1 ? kL3Mpeg1 : kL3Lsf)[bitrate_index];
  h.sample_rate_index = rate_index;
  h.sample_rate = kRates[rate_index] >> (mpeg1 ? 0 : h.version == MpegVersion::Mpeg2 ? 1 : 2);
  h.padding = (p[2] >> 1) & 1;
  h.mode = p[3] >> 6;
  h.mode_extension = (p[3] >> 4) & 3;
  h.length = (mpeg1 ? 144 : 72) * h.bitrate_kbps * 1000 / h.sample_rate + h.padding;
  return true;
}

Layer3Frame ToLayer3Frame(const uint8_t* p, const FrameHeader& h) {
  Layer3Frame f;
  f.version = h.version;
  f.sample_rate_index = h.sample_rate_index;
  f.mode = h.mode;
  f.mode_extension = h.mode_extension;
  const int skip = 4 + (h.crc ? 2 : 0);
  f.body = p + skip;
  f.body_bytes = h.length - skip;
  return f;
}

std::vector<size_t> FindFrames(const std::vector<uint8_t>& data) {
  std::vector<size_t> frames;
  size_t pos = 0;
  if (data.size() >= 10 && data[0] == 'I' && data[1] == 'D' && data[2] == '3')
    pos = 10 + ((data[6] & 0x7F) << 21 | (data[7] & 0x7F) << 14 | (data[8] & 0x7F) << 7 | (data[9] & 0x7F));
  FrameHeader h, next;
  while (pos + 4 <= data.size()) {
    if (ParseHeader(&data[pos], h) && pos + h.length <= data.size() &&
        (pos + h.length + 4 > data.size() || ParseHeader(&data[pos + h.length], next))) {
      frames.push_back(pos);
      pos += h.length;
    } else {
      ++pos;
    }
  }
  return frames;
}

Pcm DecodeWithCore(const std::vector<uint8_t>& data, ChannelSelect which, bool per_frame_channels) {
  Pcm pcm;
  auto decoder = std::make_unique<TLayer3Decoder>();
  auto buffer = std::make_unique<TBuffer>();
  auto filters = std::make_unique<TSynthesisFilter[]>(2);
  bool first = true;
  std::vector<uint8_t> chunk(TBuffer::kBytesPerChannel * 2);
  for (size_t pos : FindFrames(data)) {
    FrameHeader h;
    ParseHeader(&data[pos], h);
    if (first || per_frame_channels) {
      pcm.channels = (h.mode != 3 && which == ChannelSelect::Both) ? 2 : 1;
      pcm.sample_rate = h.sample_rate;
      buffer->SetChannels(pcm.channels);
      filters[1].SetChannel(1);
      first = false;
    }
    const Layer3Frame f = ToLayer3Frame(&data[pos], h);
    decoder->Decode(f, which, &filters[0], pcm.channels == 2 ? &filters[1] : nullptr, *buffer);
    const int n = buffer->Read(chunk.data(), static_cast<int>(chunk.size()));
    const int16_t* s = reinterpret_cast<const int16_t*>(chunk.data());
    pcm.samples.insert(pcm.samples.end(), s, s + n / 2);
  }
  return pcm;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testing
}  // namespace ambrel
