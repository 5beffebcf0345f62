// Speech made once per build by espeak-ng and sox (see the voice codec's
// CMakeLists.txt), read by the tests of both the native and the wine build.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace voicecodec {
namespace streams {

// 8 kHz 16-bit mono samples of a raw file; empty when it cannot be read.
inline std::vector<int16_t> ReadRawSamples(const std::string& path) {
  std::vector<int16_t> samples;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return samples;
  int16_t buf[4096];
  size_t n;
  while ((n = fread(buf, 2, 4096, f)) > 0) samples.insert(samples.end(), buf, buf + n);
  fclose(f);
  return samples;
}

// A few sentences of English speech (about 6 seconds).
inline std::vector<int16_t> SpeechFixture() {
  const char* dir = getenv("BRINDLE_BINARY_DIR");
  return ReadRawSamples(std::string(dir ? dir : ".") + "/fixtures/voice_speech.raw");
}

}  // namespace streams
}  // namespace voicecodec
