// The facts of the MPEG audio standards that every header needs: sampling
// rates, bit rates and frame durations.
#pragma once

#include <cstdint>
#include <string>

namespace ambrel {

// Version bits of a header.
enum : uint8_t { kMpeg25 = 0, kMpegReserved = 1, kMpeg2 = 2, kMpeg1 = 3 };

// Sampling rate in Hz for the version bits and the sampling-frequency index
// (0 to 3). Index 3 is never accepted; it answers 1 so that every division
// stays defined.
int32_t SampleRateHz(int version, int index);

// Bit rate in bit/s for the version bits, layer (1 to 3) and bit-rate index
// (0 to 15); 0 for the free-format index 0 and the forbidden index 15.
int32_t BitRateBps(int version, int layer, int index);

// "128 kbit/s", "free format" or "forbidden".
std::string BitRateText(int version, int layer, int index);

// PCM samples that one frame carries per channel.
int32_t SamplesPerFrame(int version, int layer);

// Milliseconds of sound in one frame.
double MsPerFrame(int version, int layer, int index);

}  // namespace ambrel
