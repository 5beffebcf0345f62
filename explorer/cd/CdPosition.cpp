/*
 * Converts a track's sector offsets into the reader's play range and back, keeping every offset
 * inside the track.
 */
#include "cd/CdPosition.h"

#include <algorithm>

namespace dovrel {

CdRange CdRangeFrom(CdTrackSpan track, int32_t offset) {
  offset = std::clamp(offset, int32_t(0), std::max(track.Sectors, int32_t(0)));
  CdRange r;
  // The lead-in is added back because FirstSector counts from its end, while StartMsf is an
  // absolute address.
  r.StartMsf = FramesToMsf(track.FirstSector + offset + CDDA_LEADIN_FRAMES);
  r.LengthMsf = FramesToMsf(track.Sectors - offset);
  r.PlayPosMs = int32_t(int64_t(offset) * 1000 / CDDA_FRAMES_PER_SECOND);
  return r;
}

int32_t CdOffset(int32_t curSector, CdTrackSpan track) {
  return std::clamp(curSector - track.FirstSector, int32_t(0), std::max(track.Sectors, int32_t(0)));
}

}  // namespace dovrel
