// What the fuzz targets over a real drive's replies hold a table of
// contents to, once the drive reader accepted it: tracks 1 to 99 in rising
// order, each after the lead-in and after the one before it, and of some
// length.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "mmcdda32.h"

namespace toccheck {

inline int32_t Frames(uint32_t msf) {
  return int32_t((msf & 0xFF) * 4500 + (msf >> 8 & 0xFF) * 75 + (msf >> 16 & 0xFF));
}

inline void CheckHoldsTogether(const TMMCDTOC& toc) {
  if (toc.Count < 1 || toc.Count > 99) abort();
  int32_t end = CDDA_LEADIN_FRAMES;
  for (int i = 0; i < toc.Count; ++i) {
    const TMMCDTrackEntry& t = toc.Tracks[i];
    const uint32_t number = t.TrackNumber;
    const int32_t start = Frames(t.StartMsf), length = Frames(t.LengthMsf);
    if (number < 1 || number > 99 || (i > 0 && number <= toc.Tracks[i - 1].TrackNumber)) abort();
    if (start < end || length < 1) abort();
    end = start + length;
  }
}

}  // namespace toccheck
