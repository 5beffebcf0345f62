// Whether a file is a voice file: Vosker6's mode probe accepts its first
// 512-byte block.
#pragma once

#include <string>

namespace dovrel {

bool ProbeVoiceFile(const std::wstring& path);

}  // namespace dovrel
