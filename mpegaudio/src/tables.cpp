#include "tables.h"

namespace ambrel {
namespace {

// Sampling rates: ISO/IEC 11172-3, 2.4.2.3 (sampling_frequency) for MPEG-1;
// ISO/IEC 13818-3, 2.4.2.3 for the half rates of MPEG-2; MPEG-2.5 halves
// them once more. The reserved version reads like MPEG-1; index 3 is
// reserved everywhere.
constexpr int32_t kSampleRates[4][4] = {
    {11025, 12000, 8000, 1},   // MPEG-2.5
    {44100, 48000, 32000, 1},  // reserved
    {22050, 24000, 16000, 1},  // MPEG-2
    {44100, 48000, 32000, 1},  // MPEG-1
};

// Bit rates in kbit/s by bit-rate index. MPEG-1: ISO/IEC 11172-3, 2.4.2.3
// (bitrate_index), one row per layer. Half rates (MPEG-2 and 2.5): ISO/IEC
// 13818-3, 2.4.2.3, where Layers II and III share one row.
constexpr int16_t kKbpsMpeg1[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
};
constexpr int16_t kKbpsHalfRate[3][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

// Milliseconds per frame at the MPEG-1 rates (44.1, 48, 32 kHz): 384 samples
// for Layer I, 1152 for Layers II and III.
constexpr double kMsPerFrame[3][3] = {
    {8.707483, 8.0, 12.0},
    {26.12245, 24.0, 36.0},
    {26.12245, 24.0, 36.0},
};

bool ValidLayer(int layer) { return layer >= 1 && layer <= 3; }

}  // namespace

int32_t SampleRateHz(int version, int index) {
  return kSampleRates[version & 3][index & 3];
}

int32_t BitRateBps(int version, int layer, int index) {
  if (!ValidLayer(layer) || index < 0 || index > 15) return 0;
  const auto& table = (version & 1) ? kKbpsMpeg1 : kKbpsHalfRate;
  return table[layer - 1][index] * 1000;
}

std::string BitRateText(int version, int layer, int index) {
  if (index == 0) return "free format";
  if (index == 15) return "forbidden";
  return std::to_string(BitRateBps(version, layer, index) / 1000) + " kbit/s";
}

int32_t SamplesPerFrame(int version, int layer) {
  if (layer == 1) return 384;
  if (layer == 3 && version != kMpeg1) return 576;
  return 1152;
}

double MsPerFrame(int version, int layer, int index) {
  if (!ValidLayer(layer) || index < 0 || index > 2) return 0.0;
  double ms = kMsPerFrame[layer - 1][index];
  // A half-rate frame lasts samples-per-frame / rate: Layer III frames carry
  // half the samples at half the rate (the same time, doubled again for
  // MPEG-2.5); Layer I and II frames keep their samples, so they last twice
  // as long at MPEG-2 rates and four times at MPEG-2.5 rates.
  int factor = 1;
  if (version == kMpeg2) factor = layer == 3 ? 1 : 2;
  if (version == kMpeg25) factor = layer == 3 ? 2 : 4;
  return ms * factor;
}

}  // namespace ambrel
