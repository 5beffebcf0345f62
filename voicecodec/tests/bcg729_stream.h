// 8 kbit/s streams made by Debian's bcg729 encoder, and bcg729's own
// decoder for comparison (an Annex A decoder: close to ours, not equal).
#pragma once

#include <stdint.h>
#include <stdlib.h>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

#include <string>
#include <vector>

#include "frame_decoder.h"
#include "voice_fixtures.h"

namespace voicecodec {
namespace streams {

// Encodes 8 kHz speech (whole frames) into 10-byte frames, no VAD.
inline std::vector<uint8_t> Bcg729Encode(const std::vector<int16_t>& speech) {
  bcg729EncoderChannelContextStruct* encoder = initBcg729EncoderChannel(0);
  std::vector<uint8_t> frames;
  for (size_t at = 0; at + kFrameSamples <= speech.size(); at += kFrameSamples) {
    uint8_t bits[10];
    uint8_t length = 0;
    bcg729Encoder(encoder, &speech[at], bits, &length);
    if (length == 10) frames.insert(frames.end(), bits, bits + 10);
  }
  closeBcg729EncoderChannel(encoder);
  return frames;
}

inline std::vector<int16_t> Bcg729Decode(const std::vector<uint8_t>& frames) {
  bcg729DecoderChannelContextStruct* decoder = initBcg729DecoderChannel();
  std::vector<int16_t> out(frames.size() / 10 * kFrameSamples);
  for (size_t k = 0; k < frames.size() / 10; k++) {
    bcg729Decoder(decoder, &frames[k * 10], 10, 0, 0, 0, &out[k * kFrameSamples]);
  }
  closeBcg729DecoderChannel(decoder);
  return out;
}

// Speech from espeak-ng at 8 kHz mono through sox; empty when either tool fails.
inline std::vector<int16_t> SpokenText(const std::string& folder, const std::string& text) {
  const std::string wav = folder + "/espeak.wav", raw = folder + "/espeak.raw";
  std::string cmd = "espeak-ng -v en-us -s 150 -w '" + wav + "' '" + text + "' && sox '" + wav +
                    "' -r 8000 -c 1 -b 16 -e signed-integer -t raw '" + raw + "'";
  if (system(cmd.c_str()) != 0) return {};
  return ReadRawSamples(raw);
}

// A synthetic voiced signal (a glottal-like pulse train with moving pitch
// and formant-like resonances), for when no speech synthesiser is at hand.
inline std::vector<int16_t> SyntheticSpeech(int frames) {
  std::vector<int16_t> out(size_t(frames) * kFrameSamples);
  double phase = 0, y1 = 0, y2 = 0, z1 = 0, z2 = 0;
  uint32_t noise = 12345;
  for (size_t n = 0; n < out.size(); n++) {
    double pitch = 110 + 40 * __builtin_sin(n * 2 * 3.14159265 / 8000 * 0.7);
    phase += pitch / 8000;
    double pulse = phase >= 1 ? 1.0 : 0.0;
    if (phase >= 1) phase -= 1;
    noise = noise * 1664525 + 1013904223;
    double excitation = pulse * 3000 + (int32_t(noise) >> 20) * 0.5;
    double y = excitation + 1.6 * y1 - 0.8 * y2;  // resonance near 600 Hz
    y2 = y1;
    y1 = y;
    double z = y + 0.9 * z1 - 0.6 * z2;
    z2 = z1;
    z1 = z;
    double s = z * 0.5;
    out[n] = int16_t(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
  }
  return out;
}

}  // namespace streams
}  // namespace voicecodec
