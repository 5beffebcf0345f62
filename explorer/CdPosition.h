// Where a CD track plays, in sectors from the track's first sector: the
// position bar, the 10-second skips and a click on the bar. The reader
// counts sectors from the end of the lead-in (its CurSector), the track
// list gives absolute addresses; both are brought to offsets into the track
// here, so the bar starts at 0 and a skip moves 750 sectors either way.
#pragma once

#include <cstdint>

#include "mmtools/mmcdatyp.h"

namespace dovrel {

constexpr int32_t kCdSkipSectors = 750;  // 10 seconds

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
// The position bar in percent of the track, 0..100.
int CdBarPercent(int32_t curSector, CdTrackSpan track);
// A forward skip from curSector would pass the track's end.
bool CdSkipBeyondEnd(int32_t curSector, CdTrackSpan track);
// 750 sectors back (at most to the track's start) or forward.
CdRange CdSkip(int32_t curSector, CdTrackSpan track, bool forward);
// A click `offset` pixels into a bar of `span` pixels (left of the bar
// counts as its start). False when it lands beyond the track's end.
bool CdSeek(int32_t offset, int32_t span, CdTrackSpan track, CdRange& range);

}  // namespace dovrel
