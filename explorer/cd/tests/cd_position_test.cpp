// A CD track in sectors from its first sector: the reader's position within
// it, and the reader's range from a sector of the track to its end.
#include <gtest/gtest.h>

#include "cd/CdPosition.h"

using namespace dovrel;

namespace {

// Track 3 of a disc: starts at 05:00:00 (sector 22350), 3:00 long.
TMMCDTrackEntry Track3() {
  TMMCDTrackEntry e{};
  e.StartMsf = MakeMsf(5, 0, 0);
  e.LengthMsf = MakeMsf(3, 0, 0);
  e.TrackType = CDDA_TRACK_AUDIO;
  return e;
}

}  // namespace

TEST(CdPosition, TheReadersSectorIsCountedFromTheTracksFirst) {
  const CdTrackSpan t = CdTrackSpan::Of(Track3());
  EXPECT_EQ(t.FirstSector, 22350);
  EXPECT_EQ(t.Sectors, 13500);
  EXPECT_EQ(CdOffset(22350, t), 0);
  EXPECT_EQ(CdOffset(22350 + 6750, t), 6750);
  EXPECT_EQ(CdOffset(100, t), 0) << "never below the start";
  EXPECT_EQ(CdOffset(99999, t), 13500) << "never past the end";
  EXPECT_EQ(CdOffset(5, CdTrackSpan{}), 0);
}

TEST(CdPosition, TheRangeRunsFromTheOffsetToTheTracksEnd) {
  const CdTrackSpan t = CdTrackSpan::Of(Track3());
  struct Case {
    int32_t offset;
    int32_t landsAt;  // sectors into the track
  };
  const Case cases[] = {{0, 0}, {750, 750}, {2250, 2250}, {13500, 13500}, {-40, 0}, {20000, 13500}, {68, 68}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const CdRange r = CdRangeFrom(t, c.offset);
    // SetRange puts its start 150 below the address: the copy resumes here.
    EXPECT_EQ(MsfToFrames(r.StartMsf) - CDDA_LEADIN_FRAMES, t.FirstSector + c.landsAt);
    EXPECT_EQ(MsfToFrames(r.LengthMsf), t.Sectors - c.landsAt) << "the range ends with the track";
    EXPECT_EQ(r.PlayPosMs, c.landsAt * 1000 / 75);
  }
}
