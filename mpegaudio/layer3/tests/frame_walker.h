// Test support: finds the Layer III frames of an MP3 file and decodes them
// with the decoder core, standing in for the handle's bit stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layer3.h"

namespace ambrel {
namespace testing {

struct FrameHeader {
  MpegVersion version;
  int layer;  // 1..3
  bool crc;
  int bitrate_kbps;
  int sample_rate;
  int sample_rate_index;
  bool padding;
  int mode;
  int mode_extension;
  int length;  // whole frame in bytes
};

// Parses 4 header bytes; false when they are no valid frame header.
bool ParseHeader(const uint8_t* p, FrameHeader& h);

// The decoder's view of the frame at p with header h.
Layer3Frame ToLayer3Frame(const uint8_t* p, const FrameHeader& h);

// Offsets of the frames of a file: after an ID3v2 tag, each one a valid
// header whose successor (if any) is one too.
std::vector<size_t> FindFrames(const std::vector<uint8_t>& data);

struct Pcm {
  int channels = 0;
  int sample_rate = 0;
  std::vector<int16_t> samples;  // interleaved
};

// Decodes every Layer III frame of data. With per_frame_channels each frame
// is output with its own channel count (as the compliance references are),
// otherwise with that of the first frame.
Pcm DecodeWithCore(const std::vector<uint8_t>& data, ChannelSelect which = ChannelSelect::Both,
                   bool per_frame_channels = false);

std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace testing
}  // namespace ambrel
