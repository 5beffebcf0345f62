// Audio-CD times in packed MSF form, the drive-type names and the table of
// contents' clamping.
#include <gtest/gtest.h>

#include <cstring>

#include "mmtools/mmcdatyp.h"

TEST(CDTypes, MsfPacksMinuteSecondFrameFromTheLowByte) {
  const uint32_t msf = MakeMsf(3, 25, 74);
  EXPECT_EQ(msf, 0x4A1903u);
  EXPECT_EQ(MsfMinute(msf), 3);
  EXPECT_EQ(MsfSecond(msf), 25);
  EXPECT_EQ(MsfFrame(msf), 74);
}

TEST(CDTypes, FrameCountsAndTimes) {
  struct Case {
    int32_t frames;
    uint8_t m, s, f;
    int32_t seconds;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {150, 0, 2, 0, 2},            // the lead-in: 00:02:00
      {74, 0, 0, 74, 0},
      {4499, 0, 59, 74, 59},
      {4500, 1, 0, 0, 60},
      {22350, 4, 58, 0, 298},       // 4:58
      {80 * 4500 + 75 * 33 + 12, 80, 33, 12, 80 * 60 + 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    const TMsfParts p = FramesToMsfParts(c.frames);
    EXPECT_EQ(p.Minute, c.m);
    EXPECT_EQ(p.Second, c.s);
    EXPECT_EQ(p.Frame, c.f);
    EXPECT_EQ(p.Msf, MakeMsf(c.m, c.s, c.f));
    EXPECT_EQ(FramesToMsf(c.frames), p.Msf);
    EXPECT_EQ(MsfToFrames(p.Msf), c.frames);
    EXPECT_EQ(MsfToSeconds(p.Msf), c.seconds);
    EXPECT_EQ(MsfToMilliseconds(p.Msf), c.seconds * 1000);
  }
  // Minutes past 255 keep their low byte, as the packed form has no room.
  EXPECT_EQ(FramesToMsfParts(256 * 4500 + 75).Minute, 0);
  // Bits above the frame byte are not part of the time.
  EXPECT_EQ(MsfToFrames(0xFF000000u | MakeMsf(1, 2, 3)), 4500 + 150 + 3);
}

TEST(CDTypes, DeviceTypeNames) {
  EXPECT_STREQ(CDDeviceTypeName(dtAUTO), "AutoDetect");
  EXPECT_STREQ(CDDeviceTypeName(dtATAPI), "ATAPI");
  EXPECT_STREQ(CDDeviceTypeName(dtMATSHITA), "MATSHITA");
  EXPECT_STREQ(CDDeviceTypeName(dtYAMAHA), "YAMAHA");
  EXPECT_EQ(int(dtYAMAHA), kCDDeviceTypeCount - 1);
  EXPECT_STREQ(CDDeviceTypeName(kCDDeviceTypeCount), "");
  EXPECT_STREQ(CDDeviceTypeName(-1), "");
}

TEST(CDTypes, TrackListClampsTheLibrarysCount) {
  TMMCDTrackList list;
  EXPECT_EQ(list.Count(), 0);
  TMMCDTOC* toc = list.Raw();
  toc->Tracks[0].StartMsf = MakeMsf(0, 2, 0);
  toc->Tracks[0].LengthMsf = MakeMsf(4, 58, 0);
  toc->Tracks[0].TrackType = CDDA_TRACK_AUDIO;
  toc->Count = 1;
  TMMCDTrackEntry e;
  list.GetTrack(0, e);
  EXPECT_EQ(uint32_t(e.StartMsf), MakeMsf(0, 2, 0));
  EXPECT_EQ(int(e.TrackType), CDDA_TRACK_AUDIO);
  // Beyond the count (or the array) reads an empty entry.
  list.GetTrack(1, e);
  EXPECT_EQ(uint32_t(e.StartMsf), 0u);
  EXPECT_EQ(uint32_t(list.Track(-1).LengthMsf), 0u);

  toc->Count = 5000;
  EXPECT_EQ(list.Count(), CDDA_MAX_TRACKS);
  EXPECT_EQ(uint32_t(list.Track(CDDA_MAX_TRACKS).StartMsf), 0u);
  toc->Count = -7;
  list.Validate();
  EXPECT_EQ(int32_t(toc->Count), 0);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(CDTypes, DeviceListOwnsItsRecords) {
  TMMCDDeviceList list;
  list.Add({"Disc image D:", 'D', dtAUTO, 0});
  list.Add({"ATAPI drive", 'E', dtATAPI, 2});
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(1)->DriveLetter, 'E');
  EXPECT_EQ(list.Items(1)->LibraryIndex, 2);
  EXPECT_EQ(list.Items(0)->Name, "Disc image D:");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}
