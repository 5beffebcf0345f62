// Measures of coded speech against its input: segmental SNR and a
// log-spectral distance, after finding the codec's delay; and the coding of
// a signal through our voice blocks or through Debian's bcg729.
#pragma once

#include <math.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "Orsunenc.h"
#include "bcg729_stream.h"
#include "test_streams.h"
#include "voice_block.h"

namespace orsunenc {
namespace quality {

using voicecodec::streams::Block;

// The delay (0 to 200 samples) at which the output matches the input best.
inline int CodecDelay(const std::vector<int16_t>& in, const std::vector<int16_t>& out) {
  int best = 0;
  double best_c = -1e300;
  const size_t n = std::min(in.size(), out.size());
  for (int d = 0; d <= 200; d++) {
    double c = 0, e = 1;
    for (size_t i = 0; i + d < n; i++) {
      c += double(in[i]) * out[i + d];
      e += double(out[i + d]) * out[i + d];
    }
    c /= sqrt(e);
    if (c > best_c) {
      best_c = c;
      best = d;
    }
  }
  return best;
}

// Frames of 10 ms whose input is louder than -50 dB of full scale.
inline bool Active(const std::vector<int16_t>& in, size_t at, size_t len) {
  double e = 0;
  for (size_t i = at; i < at + len; i++) e += double(in[i]) * in[i];
  return e / len > 32768.0 * 32768.0 * 1e-5;
}

struct Scores {
  double segmental_snr;  // dB, higher is better
  double spectral_distance;  // dB, lower is better
};

inline Scores Measure(const std::vector<int16_t>& in, const std::vector<int16_t>& out) {
  const int delay = CodecDelay(in, out);
  const size_t n = std::min(in.size(), out.size() - delay);
  Scores s{0, 0};
  int frames = 0;
  for (size_t at = 0; at + 80 <= n; at += 80) {
    if (!Active(in, at, 80)) continue;
    double sig = 0, err = 0;
    for (size_t i = at; i < at + 80; i++) {
      double e = double(in[i]) - out[i + delay];
      sig += double(in[i]) * in[i];
      err += e * e;
    }
    double snr = 10 * log10((sig + 1) / (err + 1));
    s.segmental_snr += snr < -10 ? -10 : snr > 35 ? 35 : snr;
    frames++;
  }
  s.segmental_snr /= frames ? frames : 1;

  // Log-spectral distance over 256-sample Hann-windowed frames.
  constexpr int kN = 256;
  static std::vector<double> cos_t, sin_t, window;
  if (cos_t.empty()) {
    for (int k = 0; k < kN; k++) {
      cos_t.push_back(cos(2 * M_PI * k / kN));
      sin_t.push_back(sin(2 * M_PI * k / kN));
      window.push_back(0.5 - 0.5 * cos(2 * M_PI * k / kN));
    }
  }
  int spectra = 0;
  for (size_t at = 0; at + kN <= n; at += kN / 2) {
    if (!Active(in, at, kN)) continue;
    double sum = 0;
    for (int k = 1; k < kN / 2; k++) {
      double re[2] = {0, 0}, im[2] = {0, 0};
      for (int i = 0; i < kN; i++) {
        const double w = window[i];
        const int t = (i * k) % kN;
        re[0] += w * in[at + i] * cos_t[t];
        im[0] -= w * in[at + i] * sin_t[t];
        re[1] += w * out[at + i + delay] * cos_t[t];
        im[1] -= w * out[at + i + delay] * sin_t[t];
      }
      const double p0 = re[0] * re[0] + im[0] * im[0] + 1e3, p1 = re[1] * re[1] + im[1] * im[1] + 1e3;
      const double d = 10 * log10(p0 / p1);
      sum += d * d;
    }
    s.spectral_distance += sqrt(sum / (kN / 2 - 1));
    spectra++;
  }
  s.spectral_distance /= spectra ? spectra : 1;
  return s;
}

inline int ChunkSamples(int mode) {
  return mode == VOICE_MODE_SP ? VOICE_SP_SAMPLES : mode == VOICE_MODE_HQ ? VOICE_HQ_SAMPLES : VOICE_SHQ_SAMPLES;
}

// Our encoder, chunk by chunk into blocks (the last chunk padded).
inline std::vector<Block> EncodeBlocks(int mode, const std::vector<int16_t>& pcm) {
  std::vector<Block> blocks;
  Quenta_initEncoder();
  const size_t chunk = ChunkSamples(mode);
  for (size_t at = 0; at < pcm.size(); at += chunk) {
    std::vector<int16_t> in(chunk, 0);
    for (size_t i = 0; i < chunk && at + i < pcm.size(); i++) in[i] = pcm[at + i];
    Block b;
    if (Quenta_VoiceEncoder(in.data(), b.data(), mode) != 1) break;
    blocks.push_back(b);
  }
  return blocks;
}

// Our decoder over a stream of blocks; a refused block gives silence.
inline std::vector<int16_t> DecodeBlocks(const std::vector<Block>& blocks, int* refused = nullptr) {
  voicecodec::VoiceBlockDecoder d;
  voicecodec::ResetVoiceBlockDecoder(&d);
  std::vector<int16_t> out;
  std::vector<int16_t> samples(VOICE_MAX_BLOCK_SAMPLES);
  for (const Block& b : blocks) {
    int32_t count = 0;
    int mode = voicecodec::DecodeVoiceBlock(&d, b.data(), samples.data(), &count);
    if (mode == VOICE_BAD_BLOCK) {
      if (refused) ++*refused;
      continue;
    }
    out.insert(out.end(), samples.begin(), samples.begin() + count);
  }
  return out;
}

// Our encoder then our decoder. The first SP block codes the chunk's last
// 5040 samples: the output is aligned to the input by the delay search.
inline std::vector<int16_t> OursThroughBlocks(int mode, const std::vector<int16_t>& pcm) {
  std::vector<int16_t> out = DecodeBlocks(EncodeBlocks(mode, pcm));
  if (mode == VOICE_MODE_SP) out.insert(out.begin(), 80, 0);
  return out;
}

// bcg729's 8 kbit/s frames in HQ blocks, then our decoder.
inline std::vector<int16_t> Bcg729ThroughBlocks(const std::vector<int16_t>& pcm) {
  std::vector<int16_t> padded = pcm;
  padded.resize((pcm.size() / VOICE_HQ_SAMPLES + 1) * VOICE_HQ_SAMPLES, 0);
  std::vector<uint8_t> frames = voicecodec::streams::Bcg729Encode(padded);
  return DecodeBlocks(voicecodec::streams::PackBlocks(VOICE_MODE_HQ, &frames));
}

}  // namespace quality
}  // namespace orsunenc
