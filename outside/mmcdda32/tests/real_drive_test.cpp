// The real-drive backend over a scripted drive in place of the CD-ROM
// driver's control codes: the table of contents of an Enhanced CD, reads
// that fail, and the door as the 500 ms watch sees it.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "CdControl.h"
#include "CdReplies.h"
#include "Drive.h"
#include "mmcdda32.h"

namespace {

using cdda::CdIo;
using cdda::CdTocPoint;
using cdda::CdTocTrack;

// The byte at offset i of sector s on the scripted disc.
uint8_t DiscByte(int32_t s, size_t i) { return uint8_t(s * 7 + i); }

class ScriptedDrive : public cdda::CdControl {
 public:
  bool Open() override { return open = true; }
  void Close() override { open = false; }
  bool IsOpen() const override { return open; }
  CdIo CheckVerify() override { return discIn ? CdIo::Ok : CdIo::NotReady; }
  CdIo CheckWatch(uint32_t& count) override {
    if (watch.empty()) return CdIo::Failed;
    const auto [io, c] = watch.front();
    watch.pop_front();
    count = c;
    return io;
  }
  bool ReadFullToc(std::vector<CdTocPoint>& p) override {
    if (fullToc.empty()) return false;
    p = fullToc;
    return true;
  }
  bool ReadToc(std::vector<CdTocTrack>& t, int& lastSessionFirst) override {
    t = plainToc;
    lastSessionFirst = lastSessionFirstTrack;
    return !t.empty();
  }
  CdIo RawRead(int32_t sector, int32_t count, uint8_t* dest) override {
    reads.push_back({sector, count});
    for (int32_t s = sector; s < sector + count; ++s) {
      if (s == notReadyAt) return CdIo::NotReady;
      if (bad.count(s)) return CdIo::Failed;
      if (flaky[s] > 0) {
        --flaky[s];
        return CdIo::Failed;
      }
    }
    for (size_t i = 0; i < size_t(count) * 2352; ++i) dest[i] = DiscByte(sector + int32_t(i / 2352), i % 2352);
    return CdIo::Ok;
  }
  bool PreventRemoval(bool) override { return true; }
  void StopAudio() override {}

  bool open = false;
  bool discIn = true;
  std::deque<std::pair<CdIo, uint32_t>> watch;
  std::vector<CdTocPoint> fullToc;
  std::vector<CdTocTrack> plainToc;
  int lastSessionFirstTrack = 1;
  std::set<int32_t> bad;          // sectors that never read
  std::map<int32_t, int> flaky;   // sectors that fail that many times first
  int32_t notReadyAt = -1;        // the disc is gone from this sector on
  std::vector<std::pair<int32_t, int32_t>> reads;
};

struct Made {
  std::unique_ptr<cdda::Drive> drive;
  ScriptedDrive* cd;
};
Made MakeDrive() {
  auto cd = std::make_unique<ScriptedDrive>();
  ScriptedDrive* raw = cd.get();
  return {cdda::MakeRealDrive('E', std::move(cd)), raw};
}

int32_t Msf(int m, int s, int f) { return (m * 60 + s) * 75 + f; }
int32_t FramesOf(uint32_t packed) { return int32_t(packed & 0xFF) * 4500 + int32_t(packed >> 8 & 0xFF) * 75 + int32_t(packed >> 16 & 0xFF); }

// An Enhanced CD: three audio tracks in session 1, whose lead-out is at
// 40:00:00; a data track in session 2, 11,400 sectors later; the disc's
// lead-out at 50:00:00.
const int32_t kStarts[] = {Msf(0, 2, 0), Msf(10, 0, 0), Msf(25, 30, 10), Msf(40, 0, 0) + 11400};
const int32_t kSession1Leadout = Msf(40, 0, 0), kDiscLeadout = Msf(50, 0, 0);

void ExpectEnhancedCdToc(cdda::Drive& drive) {
  TMMCDTOC toc;
  ASSERT_EQ(drive.ReadToc(toc), CDDA_OK);
  ASSERT_EQ(toc.Count, 4);
  const int32_t ends[] = {kStarts[1], kStarts[2], kSession1Leadout, kDiscLeadout};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(uint32_t(toc.Tracks[i].TrackNumber), uint32_t(i + 1));
    EXPECT_EQ(FramesOf(toc.Tracks[i].StartMsf), kStarts[i]);
    EXPECT_EQ(FramesOf(toc.Tracks[i].LengthMsf), ends[i] - kStarts[i]);
    EXPECT_EQ(int(toc.Tracks[i].TrackType), i < 3 ? CDDA_TRACK_AUDIO : CDDA_TRACK_DATA);
  }
}

TEST(RealDrive, EnhancedCdsLastAudioTrackEndsAtItsSessionsLeadout) {
  Made m = MakeDrive();
  ASSERT_EQ(m.drive->Open(CDDA_OPEN_CONTROL), CDDA_OK);
  // The full table, as most drives give it (points A0 and A1 too, and an
  // entry of another kind that says nothing of tracks).
  m.cd->fullToc = {{1, 1, 0, 0xA0, Msf(1, 0, 0)}, {1, 1, 0, 0xA1, Msf(3, 0, 0)}, {1, 1, 0, 0xA2, kSession1Leadout},
                   {1, 1, 0, 1, kStarts[0]},      {1, 1, 0, 2, kStarts[1]},      {1, 1, 0, 3, kStarts[2]},
                   {1, 5, 0, 0xB0, Msf(42, 32, 0)}, {2, 1, 4, 0xA2, kDiscLeadout}, {2, 1, 4, 4, kStarts[3]}};
  ExpectEnhancedCdToc(*m.drive);
}

TEST(RealDrive, WithoutTheFullTableTheSessionGapIsLeftOut) {
  Made m = MakeDrive();
  ASSERT_EQ(m.drive->Open(CDDA_OPEN_CONTROL), CDDA_OK);
  m.cd->plainToc = {{1, 0, kStarts[0]}, {2, 0, kStarts[1]}, {3, 0, kStarts[2]}, {4, 4, kStarts[3]},
                    {0xAA, 4, kDiscLeadout}};
  m.cd->lastSessionFirstTrack = 4;
  ExpectEnhancedCdToc(*m.drive);

  // A disc of one session: each track up to the next, the last to the lead-out.
  m.cd->lastSessionFirstTrack = 1;
  m.cd->plainToc = {{1, 0, kStarts[0]}, {2, 0, kStarts[1]}, {0xAA, 0, kSession1Leadout}};
  TMMCDTOC toc;
  ASSERT_EQ(m.drive->ReadToc(toc), CDDA_OK);
  ASSERT_EQ(toc.Count, 2);
  EXPECT_EQ(FramesOf(toc.Tracks[1].LengthMsf), kSession1Leadout - kStarts[1]);

  // Nonsense from a drive is no table: tracks out of place, a track twice,
  // a track beyond the 255 minutes an MSF time can say, nothing.
  const std::vector<std::vector<CdTocTrack>> nonsense = {
      {{1, 0, kStarts[1]}, {2, 0, kStarts[0]}, {0xAA, 0, kSession1Leadout}},
      {{1, 0, kStarts[0]}, {1, 0, kStarts[1]}, {0xAA, 0, kSession1Leadout}},
      {{1, 0, kStarts[0]}, {2, 0, Msf(255, 59, 0)}, {0xAA, 0, Msf(256, 10, 0)}},
      {}};
  for (const auto& plain : nonsense) {
    m.cd->plainToc = plain;
    EXPECT_EQ(m.drive->ReadToc(toc), CDDA_ERR_TOC) << plain.size();
  }
}

TEST(RealDrive, AFailedReadIsRetriedSmallerThenPlaysAsSilence) {
  Made m = MakeDrive();
  ASSERT_EQ(m.drive->Open(CDDA_OPEN_READ), CDDA_OK);
  m.cd->bad = {1005};
  m.cd->flaky = {{1010, 1}};  // reads at its second single-sector attempt
  std::vector<uint8_t> buf(size_t(26) * 2352, 0xEE);
  ASSERT_EQ(m.drive->ReadAudio(buf.data(), 1000, 26), CDDA_OK);
  for (int32_t s = 0; s < 26; ++s) {
    const uint8_t* sector = buf.data() + size_t(s) * 2352;
    for (size_t i = 0; i < 2352; ++i)
      ASSERT_EQ(sector[i], 1000 + s == 1005 ? 0 : DiscByte(1000 + s, i)) << "sector " << 1000 + s << " byte " << i;
  }
  // The block of 24 twice, then its sectors one by one (the bad one twice),
  // then the last 2 sectors in one read.
  std::vector<std::pair<int32_t, int32_t>> expected = {{1000, 24}, {1000, 24}};
  for (int32_t s = 1000; s < 1024; ++s) {
    expected.push_back({s, 1});
    if (s == 1005 || s == 1010) expected.push_back({s, 1});
  }
  expected.push_back({1024, 2});
  EXPECT_EQ(m.cd->reads, expected);
}

TEST(RealDrive, AnUnreadableStretchOrAMissingDiscEndsTheRead) {
  Made m = MakeDrive();
  ASSERT_EQ(m.drive->Open(CDDA_OPEN_READ), CDDA_OK);
  // Two seconds of silence in a row are the most that is skipped.
  for (int32_t s = 0; s < 400; ++s) m.cd->bad.insert(5000 + s);
  std::vector<uint8_t> buf(size_t(24) * 2352);
  int32_t rc = CDDA_OK, sector = 5000;
  for (; sector < 5400 && rc == CDDA_OK; sector += 24) rc = m.drive->ReadAudio(buf.data(), sector, 24);
  EXPECT_EQ(rc, CDDA_ERR_READ);
  EXPECT_LE(sector, 5000 + 150 + 48);
  // Good sectors start the count again.
  m.cd->bad.clear();
  EXPECT_EQ(m.drive->ReadAudio(buf.data(), 6000, 24), CDDA_OK);
  m.cd->bad = {7000};
  EXPECT_EQ(m.drive->ReadAudio(buf.data(), 7000, 24), CDDA_OK);

  // A disc taken out is not retried.
  m.cd->reads.clear();
  m.cd->notReadyAt = 8010;
  EXPECT_EQ(m.drive->ReadAudio(buf.data(), 8000, 24), CDDA_ERR_NOT_READY);
  EXPECT_EQ(m.cd->reads.size(), 1u);
}

TEST(RealDrive, TheWatchSeesDoorChangesByTheDrivesCount) {
  Made m = MakeDrive();
  // Never opened for reading: the watch has its own handle all the same.
  m.cd->watch = {{CdIo::Ok, 3},           {CdIo::Ok, 3},           {CdIo::NotReady, 0}, {CdIo::NotReady, 0},
                 {CdIo::Ok, 4},           {CdIo::Ok, 4},           {CdIo::MediaChanged, 0}, {CdIo::Ok, 6},
                 {CdIo::Ok, 6},           {CdIo::Failed, 0},       {CdIo::Ok, 6}};
  const int32_t expected[] = {CDDA_MODE_STOP,      CDDA_MODE_STOP,      CDDA_MODE_NOT_READY, CDDA_MODE_NOT_READY,
                              CDDA_MODE_OPEN,      CDDA_MODE_STOP,      CDDA_MODE_OPEN,      CDDA_MODE_STOP,
                              CDDA_MODE_STOP,      CDDA_MODE_NOT_READY, CDDA_MODE_STOP};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(m.drive->Status(), expected[i]) << "look " << i;
  EXPECT_FALSE(m.cd->open);

  // Ready asks the open handle.
  EXPECT_EQ(m.drive->Ready(), CDDA_ERR_NOT_OPEN);
  ASSERT_EQ(m.drive->Open(CDDA_OPEN_CONTROL), CDDA_OK);
  EXPECT_EQ(m.drive->Ready(), CDDA_OK);
  m.cd->discIn = false;
  EXPECT_EQ(m.drive->Ready(), CDDA_ERR_NOT_READY);
}

// The class driver's replies, read by their bytes: an entry counts only
// where both the bytes written and the reply's own length hold it.
TEST(DriverReplies, EntriesOnlyWithinTheBytesWrittenAndTheReplysLength) {
  // A full table: header (length, sessions 1 to 2), then 11-byte
  // descriptors (session, ADR << 4 | control, 0, point, 0, 0, 0, 0, M, S, F).
  auto full = [](size_t lengthField, std::initializer_list<std::vector<uint8_t>> points) {
    std::vector<uint8_t> r = {uint8_t(lengthField >> 8), uint8_t(lengthField), 1, 2};
    for (const auto& p : points) r.insert(r.end(), {p[0], p[1], 0, p[2], 0, 0, 0, 0, p[3], p[4], p[5]});
    return r;
  };
  const std::initializer_list<std::vector<uint8_t>> three = {
      {1, 0x10, 1, 0, 2, 0}, {1, 0x14, 2, 10, 0, 0}, {2, 0x10, 0xA2, 50, 0, 1}};
  const struct {
    const char* what;
    std::vector<uint8_t> reply;
    size_t got;
    size_t points;
  } fullCases[] = {
      {"whole", full(2 + 33, three), 4 + 33, 3},
      {"length says two", full(2 + 22, three), 4 + 33, 2},
      {"length says more than written", full(2 + 99, three), 4 + 33, 3},
      {"written cut inside the third", full(2 + 33, three), 4 + 30, 2},
      {"header only", full(2, {}), 4, 0},
      {"short header", full(2 + 33, three), 3, 0},
  };
  for (const auto& c : fullCases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> written(c.reply.begin(), c.reply.begin() + long(c.got));
    std::vector<CdTocPoint> points = {CdTocPoint{}};
    EXPECT_EQ(cdda::ReadFullTocReply(written.data(), written.size(), points), c.points > 0);
    ASSERT_EQ(points.size(), c.points);
    if (c.points == 3) {
      EXPECT_EQ(points[1].Adr, 1);
      EXPECT_EQ(points[1].Control, 4);
      EXPECT_EQ(points[1].Point, 2);
      EXPECT_EQ(points[1].Frames, 10 * 60 * 75);
      EXPECT_EQ(points[2].Session, 2);
      EXPECT_EQ(points[2].Frames, 50 * 60 * 75 + 1);
    }
  }

  // A plain table: header (length, first and last track), then 8-byte
  // entries (0, ADR << 4 | control, number, 0, 0, M, S, F), the lead-out last.
  auto plain = [](size_t lengthField, uint8_t first, uint8_t last, size_t entries) {
    std::vector<uint8_t> r = {uint8_t(lengthField >> 8), uint8_t(lengthField), first, last};
    for (size_t i = 0; i < entries; ++i) {
      const bool leadout = i + 1 == entries;
      r.insert(r.end(), {0, 0x10, uint8_t(leadout ? 0xAA : first + i), 0, 0, uint8_t(2 * i), 2, 0});
    }
    return r;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> reply;
    size_t got;
    bool read;
  } plainCases[] = {
      {"two tracks and the lead-out", plain(2 + 24, 1, 2, 3), 4 + 24, true},
      {"length without the lead-out", plain(2 + 16, 1, 2, 3), 4 + 24, false},
      {"written without the lead-out", plain(2 + 24, 1, 2, 3), 4 + 16, false},
      {"last before first", plain(2 + 24, 2, 1, 3), 4 + 24, false},
      {"ninety-nine tracks", plain(2 + 800, 1, 99, 100), 4 + 800, true},
      {"a hundred tracks", plain(2 + 808, 0, 99, 101), 4 + 808, false},
  };
  for (const auto& c : plainCases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> written(c.reply.begin(), c.reply.begin() + long(c.got));
    std::vector<CdTocTrack> tracks;
    int first = -1;
    ASSERT_EQ(cdda::ReadTocReply(written.data(), written.size(), tracks, first), c.read);
    if (!c.read) continue;
    EXPECT_EQ(first, written[2]);
    ASSERT_EQ(tracks.size(), size_t(written[3] - written[2] + 2));
    EXPECT_EQ(tracks[1].Number, written[2] + 1);
    EXPECT_EQ(tracks[1].Frames, (2 * 60 + 2) * 75);
    EXPECT_EQ(tracks.back().Number, 0xAA);
  }

  // The last session: header (length, first and last complete session),
  // then the entry of its first track.
  const std::vector<uint8_t> twoSessions = {0, 10, 1, 2, 0, 0x14, 4, 0, 0, 42, 32, 0};
  const std::vector<uint8_t> oneSession = {0, 10, 1, 1, 0, 0x10, 1, 0, 0, 0, 2, 0};
  const std::vector<uint8_t> cut(twoSessions.begin(), twoSessions.begin() + 6);
  std::vector<uint8_t> shortLength = twoSessions;
  shortLength[1] = 4;
  EXPECT_EQ(cdda::LastSessionFirstTrack(twoSessions.data(), twoSessions.size(), 1), 4);
  EXPECT_EQ(cdda::LastSessionFirstTrack(oneSession.data(), oneSession.size(), 1), 1);
  EXPECT_EQ(cdda::LastSessionFirstTrack(cut.data(), cut.size(), 1), 1);
  EXPECT_EQ(cdda::LastSessionFirstTrack(shortLength.data(), shortLength.size(), 1), 1);
}

}  // namespace
