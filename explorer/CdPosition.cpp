#include "CdPosition.h"

#include <algorithm>

#include "ScrollGeometry.h"

namespace dovrel {

namespace {

int32_t OffsetInto(int32_t curSector, CdTrackSpan track) {
  return std::clamp(curSector - track.FirstSector, int32_t(0), std::max(track.Sectors, int32_t(0)));
}

}  // namespace

CdRange CdRangeFrom(CdTrackSpan track, int32_t offset) {
  offset = std::clamp(offset, int32_t(0), std::max(track.Sectors, int32_t(0)));
  CdRange r;
  r.StartMsf = FramesToMsf(track.FirstSector + offset + CDDA_LEADIN_FRAMES);
  r.LengthMsf = FramesToMsf(track.Sectors - offset);
  r.PlayPosMs = int32_t(int64_t(offset) * 1000 / CDDA_FRAMES_PER_SECOND);
  return r;
}

int CdBarPercent(int32_t curSector, CdTrackSpan track) {
  if (track.Sectors <= 0) return 0;
  return MulDivRound(OffsetInto(curSector, track), 100, track.Sectors);
}

bool CdSkipBeyondEnd(int32_t curSector, CdTrackSpan track) {
  return curSector - track.FirstSector + kCdSkipSectors > track.Sectors;
}

CdRange CdSkip(int32_t curSector, CdTrackSpan track, bool forward) {
  const int32_t now = OffsetInto(curSector, track);
  return CdRangeFrom(track, forward ? now + kCdSkipSectors : std::max(now - kCdSkipSectors, int32_t(0)));
}

bool CdSeek(int32_t offset, int32_t span, CdTrackSpan track, CdRange& range) {
  const int32_t target = span > 0 ? MulDivRound(std::max(offset, int32_t(0)), track.Sectors, span) : 0;
  if (target > track.Sectors) return false;
  range = CdRangeFrom(track, target);
  return true;
}

}  // namespace dovrel
