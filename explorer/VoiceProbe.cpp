#include "VoiceProbe.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "voicecodec.h"

namespace dovrel {

// The mode probe through the voice decoder: reset it, read the first block,
// answer whether the decoder takes it.
bool ProbeVoiceFile(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  unsigned char block[512];
  DWORD got = 0;
  const bool read = ReadFile(h, block, sizeof block, &got, nullptr) && got == sizeof block;
  CloseHandle(h);
  if (!read) return false;
  Quenta_initDecoder();
  std::vector<int16_t> samples(VOICE_MAX_BLOCK_SAMPLES);
  int32_t count = 0;
  return Quenta_VoiceDecoder(block, samples.data(), &count) < 3;
}

}  // namespace dovrel
