// A list file held in memory, read as the explorer reads list files: in
// pieces, from its first byte on, within the bounds given.
#pragma once

#include <string>

#include "transfer/M3uFiles.h"

namespace dovrel {

inline bool ReadListInMemory(const std::string& file, std::string& text, bool& cut,
                             size_t keepBytes = kListHeadBytes, uint64_t readBytes = kListReadBytes) {
  size_t at = 0;
  return ReadListLines(
      file.size(),
      [&](char* to, size_t count) {
        at += count;
        return file.copy(to, count, at - count) == count;
      },
      text, cut, keepBytes, readBytes);
}

}  // namespace dovrel
