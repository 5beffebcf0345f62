// Test support: whole Layer III files decoded the plain way, from the
// computations of plain_reference.h, as the decoder's stream-level
// reference.
#pragma once

#include <cstdint>
#include <vector>

#include "frame_walker.h"

namespace ambrel {
namespace testing {

// Decodes every Layer III frame of data as DecodeWithCore does (both
// channels, the channel count of the first frame), with the side
// information and scale factors read by the decoder's own readers and
// everything after them done by the plain computations in double precision:
// the Huffman values bit by bit, requantisation, stereo, the hybrid filter
// bank and the synthesis, truncated and clipped to 16 bits at the end.
Pcm DecodePlain(const std::vector<uint8_t>& data);

}  // namespace testing
}  // namespace ambrel
