// Whether a file is a voice file: Vosker6's mode probe accepts its first
// 512-byte block.
#pragma once

#include <string>

namespace dovrel {

bool ProbeVoiceFile(const std::wstring& path);

// The ANSI spelling of a path for the libraries that take one: the short
// name when the code page cannot spell the long one. False when neither is
// spelt right.
bool AnsiPath(const std::wstring& path, std::string& ansi);

}  // namespace dovrel
