// libFuzzer target over the two voice conversions of the explorer, through
// our wave-file library Sorbin and the codec front: any WAV file converted
// to a voice file, any voice file converted to a WAV file, with or without
// an older target of the same name, cancelled part way or not. Whatever
// happens, the source is never changed and no temporary file is left, and
// the outcome is checked against the target it left:
//   Skipped    the target is as it was (the older one, or none);
//   Converted  the target is whole: a voice file of whole blocks, or a WAV
//              file of 8000 Hz 16-bit mono whose sizes agree with its length;
//   Partial    only without an older target, after a cancel or a codec
//              failure: the part written is kept, of the same shape;
//   Cancelled  only over an older target, after a cancel: it is as it was.
//
// Input: byte 0 bit 0: the direction (0 WAV to voice, 1 voice to WAV);
// bits 1-2: the voice mode (3 counts as SHQ); bits 3-6: after how many
// progress steps the user cancels (0: never); bit 7: an older target is
// there. The rest is the source file.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "convert/VoiceConversion.h"
#include "fuzz_files.h"
#include "Vosker6.h"

using namespace dovrel;

namespace {

struct View : ConversionView {
  int cancelAfter = 0, steps = 0;
  bool cancelled = false, failed = false;
  void Begin(const std::wstring&) override {}
  bool Progress(int percent) override {
    if (percent < 0 || percent > 100) abort();
    if (cancelAfter != 0 && ++steps >= cancelAfter) cancelled = true;
    return !cancelled;
  }
  bool AskOverwrite(const std::wstring&) override { return true; }
  void Warning(const std::wstring&) override {}
  void Error(const std::wstring&) override { failed = true; }
};

uint32_t Le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

// A target as the conversion writes it, whole or cut short.
void CheckShape(const std::string& out, bool wav) {
  if (!wav) {
    if (out.size() % 512 != 0) abort();
    return;
  }
  // RIFF, WAVE, PCM, mono, 8000 Hz, 16 bits; the sizes are the file's.
  if (out.size() < 44 || out.compare(0, 4, "RIFF") != 0 || out.compare(8, 4, "WAVE") != 0) abort();
  if (Le32(out, 24) != 8000 || uint8_t(out[22]) != 1 || uint8_t(out[34]) != 16) abort();
  if (Le32(out, 4) != out.size() - 8 || out.compare(36, 4, "data") != 0 || Le32(out, 40) != out.size() - 44) abort();
}

const char kOlderTarget[] = "an older target, kept unless the conversion completes";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool toWav = data[0] & 1;
  const int mode = ((data[0] >> 1) & 3) == 3 ? 2 : (data[0] >> 1) & 3;
  const bool older = data[0] & 0x80;
  View view;
  view.cancelAfter = (data[0] >> 3) & 15;
  const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string path = fuzzfiles::PathOf(toWav ? "speech.dvf" : "speech.wav");
  const std::string target = TargetPath(path, toWav ? "wav" : "dvf");
  fuzzfiles::Remove(target);
  if (!fuzzfiles::WriteAll(path, source)) return 0;
  if (older && !fuzzfiles::WriteAll(target, kOlderTarget)) return 0;

  ConvertResult result;
  if (toWav) {
    result = ConvertVoiceToWav(path, view);
  } else {
    SetAudioEncoderQuality_A(mode);
    result = ConvertWavToVoice(path, mode, view);
  }
  if (fuzzfiles::ReadAll(path) != source) abort();
  // No temporary left behind, whatever its name: only the source and the
  // target may be in the folder.
  for (const auto& entry : std::filesystem::directory_iterator(fuzzfiles::Folder())) {
    const auto name = entry.path().filename();
    if (name != std::filesystem::path(path).filename() && name != std::filesystem::path(target).filename())
      abort();
  }
  const bool exists = fuzzfiles::Exists(target);
  const std::string out = fuzzfiles::ReadAll(target);
  switch (result) {
    case ConvertResult::Skipped:
      if (older ? out != kOlderTarget : exists) abort();
      break;
    case ConvertResult::Cancelled:
      if (!older || !view.cancelled || out != kOlderTarget) abort();
      break;
    case ConvertResult::Partial:
      if (older || !(view.cancelled || view.failed) || !exists) abort();
      CheckShape(out, toWav);
      break;
    case ConvertResult::Converted:
      if (!exists) abort();
      CheckShape(out, toWav);
      break;
  }
  fuzzfiles::Remove(target);
  return 0;
}
