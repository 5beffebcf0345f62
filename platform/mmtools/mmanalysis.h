// What the displays show of the played sound, computed without drawing:
// the peak level of a channel and the spectrum of a buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "mmtools/waveio.h"

// The peak of one channel (0 left, 1 right) of a buffer of 8- or 16-bit PCM,
// in dB below full scale (0 at full scale, -96 or less for silence).
double PeakDb(const uint8_t* data, int32_t bytes, const TMMWaveFormat& format, int channel);
// A level in dB as a share of a meter running from `floorDb` to 0 dB, 0 .. 100.
int LevelPercent(double db, double floorDb = -60);

// Magnitudes of the first half of an FFT of `length` (a power of two) over
// the buffer's first samples, both channels mixed; logarithmic: 0 .. 100.
std::vector<int> Spectrum(const uint8_t* data, int32_t bytes, const TMMWaveFormat& format, int length);
