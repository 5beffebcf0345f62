// The rate at which the file list reads its folder while change notices
// keep coming: the list's timer looks at the notices every 100 ms, as the
// list does, and reads when the pace says so.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "shell/watchpace.h"

namespace {

constexpr uint64_t kTickMs = 100;  // how often the list looks at its notices

struct Reading {
  uint64_t start, end;
};

// A folder changed at the times `changes` (sorted), each reading of it
// taking `readMs`, looked at every tick until `untilMs`: the readings made.
std::vector<Reading> Watched(const std::vector<uint64_t>& changes, uint64_t readMs, uint64_t untilMs) {
  shell::WatchPace pace;
  std::vector<Reading> readings;
  size_t next = 0;      // the first change not yet signalled
  uint64_t now = 1000;  // the clock, moved on by ticks and readings
  while (now < untilMs) {
    // The notice is signalled when a change came since it was last re-armed.
    bool signalled = false;
    while (next < changes.size() && changes[next] <= now) {
      signalled = true;
      ++next;
    }
    if (signalled) pace.Noticed();
    if (pace.Due(now)) {
      readings.push_back({now, now + readMs});
      pace.Read(now, now + readMs);
      now += readMs;
    }
    now = (now / kTickMs + 1) * kTickMs;  // the next tick
  }
  return readings;
}

std::vector<uint64_t> Every(uint64_t stepMs, uint64_t fromMs, uint64_t toMs) {
  std::vector<uint64_t> times;
  for (uint64_t t = fromMs; t < toMs; t += stepMs) times.push_back(t);
  return times;
}

TEST(WatchPace, AFileWrittenEvery20MsIsReadAFewTimesASecondAndOnceAfterTheLastWrite) {
  const std::vector<uint64_t> writes = Every(20, 2000, 8000);  // 6 s of writes
  const std::vector<Reading> readings = Watched(writes, 5, 12000);
  ASSERT_FALSE(readings.empty());
  // The first change shows at the next look.
  EXPECT_LE(readings.front().start, writes.front() + kTickMs);
  for (size_t i = 1; i < readings.size(); ++i)
    EXPECT_GE(readings[i].start - readings[i - 1].start, shell::WatchPace::kGapMs) << "reading " << i;
  // At most one reading every 300 ms, and none missed while changes come:
  // about 20 in 6 s.
  EXPECT_LE(readings.size(), 6000 / shell::WatchPace::kGapMs + 2);
  EXPECT_GE(readings.size(), 6000 / 400);
  // The last write is in a reading that started after it.
  EXPECT_GE(readings.back().start, writes.back());
  EXPECT_LE(readings.back().start, writes.back() + shell::WatchPace::kGapMs + kTickMs);
}

TEST(WatchPace, OneChangeAfterAQuietWhileShowsAtOnce) {
  const std::vector<Reading> readings = Watched({5000, 9050}, 5, 12000);
  ASSERT_EQ(readings.size(), 2u);
  EXPECT_LE(readings[0].start - 5000, kTickMs);
  EXPECT_LE(readings[1].start - 9050, kTickMs);
}

TEST(WatchPace, NothingChangedNothingRead) { EXPECT_TRUE(Watched({}, 5, 12000).empty()); }

TEST(WatchPace, ASlowReadingIsSpacedOutSoThatTheWindowReadsAThirdOfItsTimeAtMost) {
  // A folder of many files, 400 ms a reading, changing all the time.
  const std::vector<Reading> readings = Watched(Every(20, 2000, 20000), 400, 22000);
  ASSERT_GE(readings.size(), 2u);
  uint64_t reading = 0;
  for (size_t i = 1; i < readings.size(); ++i) {
    EXPECT_GE(readings[i].start - readings[i - 1].end, 2 * 400u) << "reading " << i;
    reading += readings[i - 1].end - readings[i - 1].start;
  }
  const uint64_t span = readings.back().start - readings.front().start;
  EXPECT_LE(reading * 3, span + 400);
  EXPECT_GE(readings.back().start, 20000 - 20);  // the last change is shown too
}

TEST(WatchPace, AReadingForAnotherReasonTakesTheWaitingChangesAlong) {
  shell::WatchPace pace;
  pace.Noticed();
  EXPECT_TRUE(pace.Due(1000));
  pace.Read(1000, 1010);  // F5, say
  EXPECT_FALSE(pace.Pending());
  EXPECT_FALSE(pace.Due(1100));
  pace.Noticed();
  EXPECT_FALSE(pace.Due(1100));  // too soon after the last
  EXPECT_TRUE(pace.Pending());
  EXPECT_TRUE(pace.Due(1300));
  pace.Reset();  // another folder
  EXPECT_FALSE(pace.Pending());
  pace.Noticed();
  EXPECT_TRUE(pace.Due(1100));
}

// The path looked at on the list's ticks for 2 minutes, each look taking
// `lookMs`: the looks' start and end times.
std::vector<Reading> Looks(uint64_t lookMs) {
  shell::WatchPace pace;
  std::vector<Reading> looks;
  for (uint64_t now = 1000; now < 121000; now = (now / kTickMs + 1) * kTickMs) {
    if (!pace.LookDue(now)) continue;
    looks.push_back({now, now + lookMs});
    pace.Looked(now, now + lookMs);
    now += lookMs;
  }
  return looks;
}

TEST(WatchPace, ThePathIsLookedAtTwiceASecondAndASlowLookSpacesTheNextOut) {
  // A local folder: a look every half second, so that a folder that went or
  // came back shows within a little more.
  const std::vector<Reading> quick = Looks(1);
  ASSERT_GE(quick.size(), 2u);
  for (size_t i = 1; i < quick.size(); ++i) {
    EXPECT_GE(quick[i].start - quick[i - 1].start, shell::WatchPace::kLookGapMs) << "look " << i;
    EXPECT_LE(quick[i].start - quick[i - 1].start, shell::WatchPace::kLookGapMs + kTickMs) << "look " << i;
  }
  // A drive that answers slowly: looking takes a twentieth of the time at
  // most, and the looks go on.
  for (uint64_t lookMs : {50u, 200u, 1500u}) {
    const std::vector<Reading> slow = Looks(lookMs);
    ASSERT_GE(slow.size(), 2u) << lookMs;
    uint64_t looking = 0;
    for (size_t i = 0; i + 1 < slow.size(); ++i) looking += slow[i].end - slow[i].start;
    EXPECT_LE(looking * 20, slow.back().start - slow.front().start + 20 * kTickMs) << lookMs;
  }
  // Another folder is looked at afresh.
  shell::WatchPace pace;
  pace.Looked(1000, 1001);
  EXPECT_FALSE(pace.LookDue(1400));
  EXPECT_TRUE(pace.LookDue(1500));
  pace.Looked(1500, 1501);
  pace.Reset();
  EXPECT_TRUE(pace.LookDue(1600));
}

}  // namespace
