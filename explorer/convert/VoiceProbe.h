// Whether a file is a voice file: Vosker6's mode probe accepts its first
// 512-byte block.
#pragma once

#include <string>

namespace dovrel {

bool ProbeVoiceFile(const std::wstring& path);

// The ANSI spelling of a path for the libraries that take one, never a
// nearest spelling: the path itself when the code page can spell it; else
// its folder's short path and its own name (also for a file yet to be
// made); else its whole short path. False when none is spelt right (a file
// system without short names).
bool AnsiPath(const std::wstring& path, std::string& ansi);

}  // namespace dovrel
