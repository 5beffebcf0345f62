// The CD track's position bar, skips and bar clicks, in sectors from the
// track's first sector.
#include <gtest/gtest.h>

#include "CdPosition.h"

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

TEST(CdPosition, TheBarRunsFromTheTracksFirstSector) {
  const CdTrackSpan t = CdTrackSpan::Of(Track3());
  EXPECT_EQ(t.FirstSector, 22350);
  EXPECT_EQ(t.Sectors, 13500);
  EXPECT_EQ(CdBarPercent(22350, t), 0);
  EXPECT_EQ(CdBarPercent(22350 + 6750, t), 50);
  EXPECT_EQ(CdBarPercent(22350 + 13500, t), 100);
  EXPECT_EQ(CdBarPercent(22350 + 67, t), 0);   // 0.496 %
  EXPECT_EQ(CdBarPercent(22350 + 68, t), 1);   // 0.504 %, rounded
  EXPECT_EQ(CdBarPercent(100, t), 0) << "never below the start";
  EXPECT_EQ(CdBarPercent(99999, t), 100) << "never past the end";
  EXPECT_EQ(CdBarPercent(5, CdTrackSpan{}), 0);
}

TEST(CdPosition, SkipsMove750SectorsEitherWay) {
  const CdTrackSpan t = CdTrackSpan::Of(Track3());
  struct Case {
    int32_t played;   // sectors into the track
    bool forward;
    int32_t landsAt;  // sectors into the track
  };
  const Case cases[] = {
      {1500, false, 750},  {1500, true, 2250}, {750, false, 0}, {300, false, 0},
      {0, true, 750},      {12750, true, 13500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.played) + (c.forward ? " forward" : " back"));
    const CdRange r = CdSkip(t.FirstSector + c.played, t, c.forward);
    // SetRange puts its start 150 below the address: the copy resumes here.
    EXPECT_EQ(MsfToFrames(r.StartMsf) - CDDA_LEADIN_FRAMES, t.FirstSector + c.landsAt);
    EXPECT_EQ(MsfToFrames(r.LengthMsf), t.Sectors - c.landsAt) << "the range ends with the track";
    EXPECT_EQ(r.PlayPosMs, c.landsAt * 1000 / 75);
  }
  EXPECT_FALSE(CdSkipBeyondEnd(t.FirstSector + 12750, t));
  EXPECT_TRUE(CdSkipBeyondEnd(t.FirstSector + 12751, t));
}

TEST(CdPosition, AClickOnTheBarMapsItsWidthOntoTheTrack) {
  const CdTrackSpan t = CdTrackSpan::Of(Track3());
  const int32_t span = 200;
  struct Case {
    int32_t offset;
    int32_t landsAt;
  };
  const Case cases[] = {{0, 0}, {100, 6750}, {200, 13500}, {-1, 0}, {-40, 0}, {1, 68}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    CdRange r;
    ASSERT_TRUE(CdSeek(c.offset, span, t, r));
    EXPECT_EQ(MsfToFrames(r.StartMsf) - CDDA_LEADIN_FRAMES, t.FirstSector + c.landsAt);
    EXPECT_EQ(MsfToFrames(r.LengthMsf), t.Sectors - c.landsAt);
    EXPECT_EQ(r.PlayPosMs, c.landsAt * 1000 / 75);
  }
  CdRange r;
  EXPECT_FALSE(CdSeek(202, span, t, r)) << "the bar's right border lies beyond the end";
  EXPECT_TRUE(CdSeek(5, 0, t, r));
  EXPECT_EQ(r.PlayPosMs, 0);
}
