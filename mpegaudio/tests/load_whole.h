// Loading a whole file as the explorer does to learn its details
// (mpeg_SetFileName, mpeg_OpenFile, mpeg_GetFileInfo on a fresh handle):
// what a file's head is held against.
#pragma once

#include <cstring>
#include <string>

#include "mpegaudio.h"

namespace mpegtest {

// What loading the file answers: false when it fails or the handle stays empty.
inline bool LoadWhole(const std::string& path, TMpegFileInfo& info) {
  int32_t error = 0;
  HMPEG h = mpeg_Init(&error, nullptr, nullptr);
  std::memset(&info, 0, sizeof info);
  if (!h) return false;
  bool ok = mpeg_SetFileName(h, path.c_str()) == 0 && (mpeg_GetEmpty(h) & 0xFF) == 0 && mpeg_OpenFile(h) == 0;
  if (ok) {
    mpeg_CloseFile(h);
    ok = mpeg_GetFileInfo(h, &info) == 0;
  }
  mpeg_Done(&h);
  return ok;
}

}  // namespace mpegtest
