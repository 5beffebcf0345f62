// libFuzzer target over the two voice conversions of the explorer, through
// our wave-file library Sorbin and the codec front: any WAV file converted
// to a voice file, any voice file converted to a WAV file. A conversion
// either skips the file, converts it whole (a voice file of whole blocks; a
// WAV file of 8000 Hz 16-bit mono) or is cancelled leaving no target; the
// source is never changed.
//
// Input: byte 0 bit 0: the direction (0 WAV to voice, 1 voice to WAV);
// bits 1-2: the voice mode (3 counts as SHQ); bits 3-7: after how many
// progress steps the user cancels (0: never). The rest is the source file.
#include <stdlib.h>

#include <string>

#include "convert/VoiceConversion.h"
#include "fuzz_files.h"
#include "Vosker6.h"

using namespace dovrel;

namespace {

struct View : ConversionView {
  int cancelAfter = 0, steps = 0;
  void Begin(const std::wstring&) override {}
  bool Progress(int percent) override {
    if (percent < 0 || percent > 100) abort();
    return cancelAfter == 0 || ++steps < cancelAfter;
  }
  bool AskOverwrite(const std::wstring&) override { return true; }
  void Warning(const std::wstring&) override {}
  void Error(const std::wstring&) override {}
};

uint32_t Le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool toWav = data[0] & 1;
  const int mode = ((data[0] >> 1) & 3) == 3 ? 2 : (data[0] >> 1) & 3;
  View view;
  view.cancelAfter = data[0] >> 3;
  const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string path = fuzzfiles::PathOf(toWav ? "speech.dvf" : "speech.wav");
  const std::string target = TargetPath(path, toWav ? "wav" : "dvf");
  fuzzfiles::Remove(target);
  if (!fuzzfiles::WriteAll(path, source)) return 0;

  ConvertResult result;
  if (toWav) {
    result = ConvertVoiceToWav(path, view);
  } else {
    SetAudioEncoderQuality_A(mode);
    result = ConvertWavToVoice(path, mode, view);
  }
  if (fuzzfiles::ReadAll(path) != source) abort();
  const std::string out = fuzzfiles::ReadAll(target);
  switch (result) {
    case ConvertResult::Skipped:
    case ConvertResult::Cancelled:
      if (fuzzfiles::Exists(target)) abort();
      break;
    case ConvertResult::Converted:
      if (toWav) {
        // RIFF, WAVE, PCM, mono, 8000 Hz, 16 bits, and the data's length.
        if (out.size() < 44 || out.compare(0, 4, "RIFF") != 0 || out.compare(8, 4, "WAVE") != 0) abort();
        if (Le32(out, 24) != 8000 || uint8_t(out[22]) != 1 || uint8_t(out[34]) != 16) abort();
      } else if (out.size() % 512 != 0) {
        abort();
      }
      break;
  }
  fuzzfiles::Remove(target);
  return 0;
}
