#include "VoiceFiles.h"

#include <memory>

#include "voice_block.h"

namespace pellori {

int VoiceFileMode(const fs::path& path) {
  std::FILE* f = OpenFile(path, "rb");
  if (!f) return VOICE_OPEN_FAILED;
  uint8_t block[VOICE_BLOCK_BYTES];
  const size_t got = std::fread(block, 1, sizeof block, f);
  std::fclose(f);
  if (got < sizeof block) return VOICE_SEEK_FAILED;
  // A fresh decoder: the block is judged as the first of a stream.
  auto decoder = std::make_unique<voicecodec::VoiceBlockDecoder>();
  voicecodec::LoadVoiceBlockDecoder(decoder.get());
  voicecodec::ResetVoiceBlockDecoder(decoder.get());
  auto samples = std::make_unique<int16_t[]>(VOICE_MAX_BLOCK_SAMPLES);
  int32_t count = 0;
  return voicecodec::DecodeVoiceBlock(decoder.get(), block, samples.get(), &count);
}

bool ProbeVoiceFile(const fs::path& path, uint8_t& mode) {
  if (!FileExists(path)) return false;
  if (FileLength(path) == 0) {
    mode = ModeHQ;
    return true;
  }
  const int m = VoiceFileMode(path);
  if (m < 0 || m >= 3) return false;
  mode = static_cast<uint8_t>(m);
  return true;
}

bool LoadVoiceFile(const fs::path& source, const fs::path& target, const BusyScope& busy) {
  return CopyFileTail(source, target, 0, busy);
}

}  // namespace pellori
