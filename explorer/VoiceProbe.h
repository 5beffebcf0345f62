// Whether a file is a voice file: its first 512-byte block is one the voice
// decoder accepts as the first block of a stream.
#pragma once

#include <string>

namespace dovrel {

bool ProbeVoiceFile(const std::wstring& path);

}  // namespace dovrel
