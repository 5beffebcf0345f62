// What a playback of voice blocks through Cadrin6 should sound like, made
// from the decoder and the effects directly: each block decoded into one
// buffer of the mode's length (the first block twice, as playback primes the
// decoder with it, and the second decoding counts), a refused block as
// silence, then the effect over the buffers in order. Shared by the tests of
// the wave library and of the stand-alone player.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Vosker6.h"
#include "voice_effect.h"

namespace waveio_test {

// `blocks`: a sequence of 512-byte blocks (any container of byte vectors).
template <typename Blocks>
std::vector<int16_t> ExpectedPlayback(const Blocks& blocks, size_t bufferSamples, uint8_t effect, uint8_t level) {
  InitializeAudioDecoder_A();
  std::unique_ptr<waveio::VoiceEffect> fx(new waveio::VoiceEffect());
  fx->Prepare(int8_t(effect), int8_t(level));
  std::vector<int16_t> out;
  int32_t out_length = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::vector<int16_t> buf(5120, 0);
    AudioCodingBuffer c = {};
    c.InData = blocks[i].data();
    c.OutData = buf.data();
    c.OutLength = &out_length;
    if (i == 0) AudioDecoding_A(&c);
    if (AudioDecoding_A(&c) == 0) std::fill(buf.begin(), buf.end(), int16_t(0));
    buf.resize(bufferSamples);
    fx->Apply(buf.data(), buf.size());
    out.insert(out.end(), buf.begin(), buf.end());
  }
  return out;
}

}  // namespace waveio_test
