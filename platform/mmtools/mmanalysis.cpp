// Levels and spectrum.
#include "mmtools/mmanalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Sample n of a channel as -1 .. 1; the channel falls back to the first.
double SampleAt(const uint8_t* data, const TMMWaveFormat& f, int32_t n, int channel) {
  channel = std::min(channel, int(f.nChannels) - 1);
  if (f.wBitsPerSample == 8) return (int(data[size_t(n) * f.nChannels + channel]) - 128) / 128.0;
  const uint8_t* p = data + (size_t(n) * f.nChannels + channel) * 2;
  return int16_t(uint16_t(p[0] | p[1] << 8)) / 32768.0;
}

bool Readable(const TMMWaveFormat& f) {
  return f.wFormatTag == kWaveFormatPCM && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nChannels >= 1 &&
         f.nChannels <= 2;
}

int32_t Frames(int32_t bytes, const TMMWaveFormat& f) {
  return bytes <= 0 ? 0 : bytes / (f.nChannels * f.wBitsPerSample / 8);
}

}  // namespace

double PeakDb(const uint8_t* data, int32_t bytes, const TMMWaveFormat& f, int channel) {
  if (!data || !Readable(f)) return -96;
  double peak = 0;
  const int32_t frames = Frames(bytes, f);
  for (int32_t n = 0; n < frames; ++n) peak = std::max(peak, std::fabs(SampleAt(data, f, n, channel)));
  return peak <= 0 ? -96 : std::max(-96.0, 20 * std::log10(peak));
}

int LevelPercent(double db, double floorDb) {
  if (db <= floorDb) return 0;
  if (db >= 0) return 100;
  return int(std::lround(100 * (db - floorDb) / -floorDb));
}

std::vector<int> Spectrum(const uint8_t* data, int32_t bytes, const TMMWaveFormat& f, int length) {
  if (length < 2 || (length & (length - 1)) != 0) return {};
  std::vector<int> out(static_cast<size_t>(length / 2), 0);
  if (!data || !Readable(f)) return out;
  std::vector<std::complex<double>> x(static_cast<size_t>(length));
  const int32_t frames = std::min(Frames(bytes, f), int32_t(length));
  for (int32_t n = 0; n < frames; ++n) {
    double v = 0;
    for (int c = 0; c < f.nChannels; ++c) v += SampleAt(data, f, n, c);
    const double window = 0.5 - 0.5 * std::cos(2 * kPi * n / (length - 1));  // Hann
    x[size_t(n)] = v / f.nChannels * window;
  }
  // Iterative radix-2 transform.
  for (size_t i = 1, j = 0; i < x.size(); ++i) {
    size_t bit = x.size() >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= x.size(); len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * kPi / double(len));
    for (size_t i = 0; i < x.size(); i += len) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * w;
        x[i + k] = a + b;
        x[i + k + len / 2] = a - b;
        w *= step;
      }
    }
  }
  for (size_t k = 0; k < out.size(); ++k) {
    const double magnitude = std::abs(x[k]) / (length / 4.0);  // a full-scale sine: about 1
    const double db = magnitude <= 0 ? -96 : 20 * std::log10(magnitude);
    out[k] = LevelPercent(db, -60);
  }
  return out;
}
