// Small independent models and measuring tools for the effect tests.
#pragma once

#include <stdint.h>

#include <vector>

namespace waveio {
namespace model {

// The reverberator written as difference equations over whole histories
// (delays by index arithmetic, no circular lines), in 64-bit arithmetic.
// Answers the output for every input sample.
std::vector<int64_t> Reverb(int preset, const std::vector<int32_t>& input);

// Frequency of the strongest component between lo_hz and hi_hz of a signal
// sampled at 8000 Hz (Hann window, radix-2 transform, parabolic peak).
double PeakFrequency(const std::vector<double>& signal, double lo_hz, double hi_hz);

}  // namespace model
}  // namespace waveio
