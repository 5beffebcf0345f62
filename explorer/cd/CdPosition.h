// Where a CD track plays, in sectors from the track's first sector. The
// reader counts sectors from the end of the lead-in (its CurSector), the
// track list gives absolute addresses; both are brought to offsets into the
// track here, so the position bar starts at 0 and a skip moves 750 sectors
// either way.
#pragma once

#include <cstdint>

#include "mmtools/mmcdatyp.h"

namespace dovrel {

// One track of the disc as sectors.
struct CdTrackSpan {
  int32_t FirstSector = 0;  // as the reader counts them
  int32_t Sectors = 0;
  static CdTrackSpan Of(const TMMCDTrackEntry& entry) {
    return {MsfToFrames(entry.StartMsf) - CDDA_LEADIN_FRAMES, MsfToFrames(entry.LengthMsf)};
  }
};

// What the reader is to play next: the arguments of its SetRange, and the
// playing position that goes with them.
struct CdRange {
  uint32_t StartMsf = 0;
  uint32_t LengthMsf = 0;
  int32_t PlayPosMs = 0;
};

// The rest of the track from `offset` sectors into it.
CdRange CdRangeFrom(CdTrackSpan track, int32_t offset);
// Where the reader stands (its CurSector) in sectors from the track's first
// sector, within the track.
int32_t CdOffset(int32_t curSector, CdTrackSpan track);

}  // namespace dovrel
