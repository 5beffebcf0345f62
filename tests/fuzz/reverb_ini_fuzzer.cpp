// libFuzzer target over the reverb presets file Reverb.ini: any file gives
// preset names, any preset loads or is refused keeping the parameters, and
// the reverb then runs on sound with whatever values the file gave it
// (delays, gains, feedback, pans at their extremes) without a fault.
//
// Input: byte 0 chooses the sound (bit 0: stereo; bits 1-2: the rate), the
// rest is the file.
#include <stdlib.h>

#include <string>
#include <vector>

#include "fuzz_files.h"
#include "mmtools/mmeffects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int channels = (data[0] & 1) ? 2 : 1;
  static const int32_t kRates[4] = {8000, 11025, 44100, 48000};
  const int32_t rate = kRates[(data[0] >> 1) & 3];
  const std::string path = fuzzfiles::PathOf("Reverb.ini");
  if (!fuzzfiles::WriteAll(path, data + 1, size - 1)) return 0;
  const std::wstring file = fuzzfiles::Wide(path);

  std::vector<std::wstring> names = TMMReverb::PresetNames(file);
  names.push_back(L"Nothing");
  if (names.size() > 5) names.resize(5);
  TMMReverb reverb(nullptr);
  std::vector<int16_t> sound(size_t(512) * size_t(channels));
  for (const std::wstring& name : names) {
    if (!reverb.LoadFromIniFile(file, name)) continue;
    if (reverb.MaxDelay <= 0) abort();
    // Two buffers of a loud square wave, then one of silence: the echoes
    // and the feedback run through the delay line and past its end.
    for (int buffer = 0; buffer < 3; ++buffer) {
      for (size_t i = 0; i < sound.size(); ++i) sound[i] = buffer < 2 ? ((i / 16) % 2 ? 32767 : -32768) : 0;
      reverb.Process(sound.data(), 512, channels, rate);
    }
  }
  return 0;
}
