// libFuzzer target over voice files and self-playing voice files as the
// programs open them: Pellori's probe and load, the codec front's mode
// probe at any offset, and the player's reading of the 12-byte header.
// Whatever the bytes, a mode probed is one of the three, a load copies
// exactly the data after the header, and the player's settings stay within
// their ranges.
//
// Input: byte 0 bit 0: a self-playing file (a player of 98304 bytes is put
// in front of the rest, which then starts with the header); bits 1-2: where
// the codec front probes a block besides the start; the rest is the file.
#include <stdlib.h>

#include <string>

#include "PlayerFile.h"
#include "VoiceFiles.h"
#include "Vosker6.h"
#include "fuzz_files.h"
#include "player_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool withHeader = data[0] & 1;
  std::string bytes = withHeader ? std::string(size_t(pellori::kPlayerBytes), '\0') : std::string();
  bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string path = fuzzfiles::PathOf(withHeader ? "voice.exe" : "voice.dvf");
  const std::string work = fuzzfiles::PathOf("vdata1.tmp");
  if (!fuzzfiles::WriteAll(path, bytes)) return 0;

  // Pellori: the probe, then the load into its working file.
  uint8_t mode = 0xEE;
  if (pellori::ProbeVoiceFile(path, withHeader, mode) && mode > 2) abort();
  if (!withHeader && pellori::ProbeVoiceFile(path, mode) && mode > 2) abort();
  pellori::VoiceFileMode(path);
  pellori::EffectSettings effect;
  effect.index = -1;
  if (pellori::LoadVoiceFile(path, work, withHeader, effect)) {
    const size_t from = withHeader ? size_t(pellori::kPlayerDataOffset) : 0;
    if (fuzzfiles::ReadAll(work) != (bytes.size() > from ? bytes.substr(from) : std::string())) abort();
    if (withHeader && (effect.index < 0 || effect.index > pellori::kLastEffect || effect.slider < 0 ||
                       effect.slider > pellori::kLastSlider))
      abort();
  }
  fuzzfiles::Remove(work);

  // The codec front's probe of the block at one offset (each probe decodes
  // a whole block: one a run keeps the runs quick).
  const uint32_t offsets[4] = {512u, uint32_t(pellori::kPlayerDataOffset), uint32_t(bytes.size()) - 1u, 0xFFFFFFFFu};
  GetDecodingMode(path.c_str(), offsets[(data[0] >> 1) & 3]);

  // The player's header, as much of it as the file holds.
  if (withHeader) {
    const size_t have = size - 1 < voiceplayer::kHeaderBytes ? size - 1 : voiceplayer::kHeaderBytes;
    const voiceplayer::PlayerSettings s =
        voiceplayer::ReadPlayerSettings(data + 1, have, uint64_t(bytes.size()));
    if (s.mode > voiceplayer::kMaxMode || s.effect_index > voiceplayer::kMaxEffectIndex ||
        s.effect_slider > voiceplayer::kMaxEffectSlider)
      abort();
    if (s.buffer_bytes != 10240 && s.buffer_bytes != 8160 && s.buffer_bytes != 4480) abort();
    wchar_t caption[voiceplayer::kCaptionChars];
    const uint32_t blocks = uint32_t((bytes.size() - (bytes.size() > voiceplayer::kDataOffset
                                                          ? voiceplayer::kDataOffset
                                                          : bytes.size())) / 512);
    voiceplayer::FormatPlayCaption(voiceplayer::ElapsedSeconds(s.mode, blocks), s.total_seconds, caption);
  }
  return 0;
}
