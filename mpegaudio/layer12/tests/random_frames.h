// Test support: a frame walker for Layer II files, and streams of Layer I
// and II frames with random but valid
// content (allocations, scale-factor selections, scale factors, samples and
// grouped codes), which exercise every class and table that encoders seldom
// use. libmpg123 decodes them as the reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ambrel {
namespace testing {

struct RandomStream {
  int layer = 2;            // 1 or 2
  int version_bits = 3;     // 3 MPEG-1, 2 MPEG-2
  int rate_index = 0;       // 0..2
  int bitrate_index = 8;    // 1..14
  int mode = 0;             // 0 stereo, 1 joint, 2 dual, 3 single channel
  int mode_extension = 0;
  int frames = 30;
  uint32_t seed = 1;
};

std::vector<uint8_t> MakeRandomFrames(const RandomStream& spec);

// Frame length in bytes of a frame without padding.
int FrameLength(const RandomStream& spec);

// Where each frame of a Layer II file starts, walking its headers from the
// first byte.
std::vector<size_t> Layer2Frames(const std::vector<uint8_t>& data);

}  // namespace testing
}  // namespace ambrel
