// The player panel's figures as tables: time digits, volume steps, skips,
// clicks and the position bar per source kind, track information and the
// popup menu.
#include <gtest/gtest.h>

#include "player/PlayerFigures.h"

namespace dovrel {
namespace {

// Minutes wrap at 60, and a negative time reads as zero. 3665000 ms is 61 min 5 s, shown as 01:05,
// and INT32_MAX ms is 35791 min 23 s, shown as 31:23.
TEST(PlayerFigures, TimeDigitsDropHours) {
  const struct {
    int32_t ms;
    int minutes, seconds;
  } rows[] = {{0, 0, 0},       {-5, 0, 0},          {999, 0, 0},          {1000, 0, 1},
              {59999, 0, 59},  {60000, 1, 0},       {3599999, 59, 59},    {3600000, 0, 0},
              {3665000, 1, 5}, {INT32_MAX, 31, 23}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.ms);
    EXPECT_EQ(TimeOf(r.ms).minutes, r.minutes);
    EXPECT_EQ(TimeOf(r.ms).seconds, r.seconds);
  }
}

// Show compares each group with LastMin and LastSec and flags only the groups that differ. A fresh
// TimeLeds starts at 00:00, so 400 ms writes nothing, 1500 ms flags the seconds and 62000 ms flags
// both.
TEST(PlayerFigures, TimeLedsWriteOnlyWhatChanged) {
  TimeLeds leds;
  auto w = leds.Show(400);  // 00:00, as the digits already show
  EXPECT_FALSE(w.minutes || w.seconds);
  w = leds.Show(1500);
  EXPECT_TRUE(w.seconds);
  EXPECT_FALSE(w.minutes);
  w = leds.Show(1900);
  EXPECT_FALSE(w.minutes || w.seconds);
  w = leds.Show(62000);  // 01:02: both change
  EXPECT_TRUE(w.minutes && w.seconds);
  w = leds.Show(0);
  EXPECT_TRUE(w.minutes && w.seconds);
  EXPECT_EQ(leds.LastMin, 0);
  EXPECT_EQ(leds.LastSec, 0);
}

// In every row each channel moves by a sixth of its own value plus 6, capped at 65535 and floored
// at 0. For example, 600 up gives 600 + 100 + 6 = 706, and 65535 down gives 65535 - 10928 = 54607.
TEST(PlayerFigures, VolumeStepsStayWithinEachChannel) {
  // Left goes in the low 16 bits and right in the high 16, so a step on one channel can never
  // carry into the other.
  auto both = [](uint32_t left, uint32_t right) { return left | right << 16; };
  const struct {
    uint32_t before;
    bool up;
    uint32_t after;
  } rows[] = {
      {both(65000, 65000), true, both(65535, 65535)},  // capped, never into the other channel
      {both(5, 5), false, both(0, 0)},                 // floored, never wrapped
      {both(0, 0), true, both(6, 6)},
      {both(0, 0), false, both(0, 0)},
      {both(65535, 65535), false, both(54607, 54607)},
      {both(600, 6000), true, both(706, 7006)},
      {both(600, 6000), false, both(494, 4994)},
      {both(5, 65000), true, both(11, 65535)},
      {both(5, 65000), false, both(0, 54161)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.before << (r.up ? " up" : " down"));
    EXPECT_EQ(VolumeStep(r.before, r.up), r.after);
  }
}

// By the rows, the fields are kind, length, source position and frame length: 1000 frames of 26 ms
// make 26 s.
const TrackClock kMp3{SourceKind::Mpeg, 1000, 300, 26};  // 26 ms frames, 26 s
const TrackClock kWav{SourceKind::Wave, 12000, 4000, 0};
// Its units run at 75 a second, as 3000 for 40 s and the rows' 750 for a 10 s skip show.
const TrackClock kCD{SourceKind::CD, 3000, 1500, 0};     // 40 s, 20 s in

// c is taken by value, so the shared constants stay unchanged.
TrackClock At(TrackClock c, int32_t position) {
  c.position = position;
  return c;
}

// MP3 and WAV skip from playPos, while a CD skips from the source position. For an MP3, 7400 ms is
// frame 7400/26 = 284, and 284 - 192 = 92, which is 2392 ms. For a CD, 1500 - 750 = 750 sectors,
// which is 10000 ms. A target beyond the length sets pastEnd; one equal to it does not.
TEST(PlayerFigures, SkipsPerSourceKind) {
  const struct {
    const char* what;
    TrackClock clock;
    int32_t playPos;
    bool forward;
    bool pastEnd;
    int32_t target, playPosAfter;
  } rows[] = {
      {"mp3 7.4 s back", kMp3, 7400, false, false, 92, 2392},
      {"mp3 7.4 s forward", kMp3, 7400, true, false, 476, 12376},
      {"mp3 back near the start", kMp3, 3000, false, false, 0, 0},
      {"mp3 forward to the last frame", kMp3, 21008, true, false, 1000, 26000},
      {"mp3 forward past the end", kMp3, 21034, true, true, 1001, 26026},
      {"mp3 forward, the source read far ahead", At(kMp3, 990), 7400, true, false, 476, 12376},
      {"wav back", kWav, 7000, false, false, 2000, 2000},
      {"wav back within the first 5 s", kWav, 3000, false, false, 0, 0},
      {"wav forward", kWav, 3000, true, false, 8000, 8000},
      {"wav forward to the end", At(kWav, 11000), 7000, true, false, 12000, 12000},
      {"wav forward past the end", At(kWav, 11000), 7001, true, true, 12001, 12001},
      {"cd 20 s in, back", kCD, 19000, false, false, 750, 10000},
      {"cd back within the first 10 s", At(kCD, 600), 7000, false, false, 0, 0},
      {"cd forward", kCD, 19000, true, false, 2250, 30000},
      {"cd forward past the end", At(kCD, 2251), 29000, true, true, 3001, 40000},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const TrackMove m = SkipMove(r.clock, r.playPos, r.forward);
    EXPECT_EQ(m.pastEnd, r.pastEnd);
    EXPECT_EQ(m.target, r.target);
    // PlayPosAt turns a target back into ms. The CD past-end row stops at the 40000 ms length,
    // while the MP3 and WAV rows run past it (26026 and 12001).
    EXPECT_EQ(PlayPosAt(r.clock, m.target), r.playPosAfter);
  }
  // 5000 ms over 26 ms frames, truncated, gives 192.
  EXPECT_EQ(SkipStep(kMp3), 192);
  EXPECT_EQ(SkipStep(TrackClock{SourceKind::Mpeg, 10, 0, 0}), 0);  // no frame time: no move, no division
  EXPECT_EQ(SkipMove(TrackClock{}, 5000, true).target, 0);
}

// The target is offset × length / span, truncated and clamped below at 0. For a WAV, 38 × 12000 /
// 150 = 3040; for an MP3, 149 × 1000 / 150 = 993. At the right border an MP3 counts as past the
// end, while a WAV lands on its last millisecond.
TEST(PlayerFigures, ClicksOnTheBarPerSourceKind) {
  const int span = 150;  // a bar 153 pixels wide with a one-pixel bevel
  const struct {
    const char* what;
    TrackClock clock;
    int offset;
    bool pastEnd;
    int32_t target;
  } rows[] = {
      {"mp3 middle", kMp3, 75, false, 500},
      {"mp3 last pixel", kMp3, 149, false, 993},
      {"mp3 right border", kMp3, 150, true, 1000},
      {"mp3 left border", kMp3, -1, false, 0},
      {"wav quarter", kWav, 38, false, 3040},
      {"wav right border: the very end", kWav, 150, false, 12000},
      {"wav beyond the border", kWav, 151, true, 12080},
      {"cd middle", kCD, 75, false, 1500},
      {"cd left border: the track's start", kCD, -1, false, 0},
      {"cd beyond", kCD, 151, true, 3020},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const TrackMove m = ClickMove(r.clock, r.offset, span);
    EXPECT_EQ(m.pastEnd, r.pastEnd);
    EXPECT_EQ(m.target, r.target);
    // In every row, fallback is the source position the click started from.
    EXPECT_EQ(m.fallback, r.clock.position);
  }
  EXPECT_EQ(ClickMove(kWav, 10, 0).target, 0);  // a bar with no inner width
}

// The percentage is rounded, so 25999 ms of a 26000 ms MP3 and 11999 ms of a 12000 ms WAV both
// show 100. A CD's bar follows its reader position and ignores the time passed in.
TEST(PlayerFigures, PositionBar) {
  EXPECT_EQ(BarPercent(kMp3, 13000), 50);     // frame 500 of 1000
  EXPECT_EQ(BarPercent(kMp3, 25999), 100);
  EXPECT_EQ(BarPercent(kWav, 3000), 25);
  EXPECT_EQ(BarPercent(kWav, 11999), 100);
  EXPECT_EQ(BarPercent(kCD, 0), 50);          // from the reader's sector
  EXPECT_EQ(BarPercent(At(kCD, 0), 19000), 0);
  EXPECT_EQ(BarPercent(TrackClock{}, 5000), 0);
}

// The title is "[index+1-count] " followed by the name after the last backslash. The rate shows in
// whole kHz, truncated: 44100 gives 44 and 22050 gives 22.
TEST(PlayerFigures, TrackInformation) {
  // A constant bit rate: Layer III at 128 kbit/s, joint stereo.
  TrackInfo t = MpegTrackInfo(0, 3, L"C:\\m\\a.mp3", 3, 1, 128, 44100);
  EXPECT_EQ(t.title, L"[1-3] a.mp3");
  EXPECT_TRUE(t.timeOn && t.rateOn && t.modeOn && t.bitRateOn && t.layerShown && t.layer2Shown);
  EXPECT_EQ(t.rate, 44);
  EXPECT_EQ(t.layer, L"Layer");
  EXPECT_EQ(t.layer2, L"III");
  EXPECT_TRUE(t.stereo);
  EXPECT_EQ(t.bitRate, 128);
  EXPECT_EQ(t.bitRateLabel, L"KBit/s");
  EXPECT_FALSE(t.clearList);

  // A variable bit rate: "VBR", the bit-rate digits dark.
  t = MpegTrackInfo(1, 3, L"C:\\m\\v.mp3", 3, 0, 0, 22050);
  EXPECT_FALSE(t.bitRateOn);
  EXPECT_EQ(t.bitRateLabel, L"VBR");
  EXPECT_EQ(t.rate, 22);

  // Dual channel and single channel light the mono lamp; Layer II.
  t = MpegTrackInfo(2, 3, L"C:\\m\\d.mp2", 2, 2, 192, 48000);
  EXPECT_FALSE(t.stereo);
  EXPECT_EQ(t.layer2, L"II");
  // Modes 2 and 3 both clear stereo, and layer 1 gives "I".
  EXPECT_FALSE(MpegTrackInfo(0, 1, L"s.mp3", 1, 3, 32, 32000).stereo);
  EXPECT_EQ(MpegTrackInfo(0, 1, L"s.mp3", 1, 3, 32, 32000).layer2, L"I");
  EXPECT_EQ(MpegTrackInfo(0, 1, L"s.mp3", 4, 0, 32, 32000).layer2, L"");  // keeps its text

  // An 8-bit mono WAV at 11.025 kHz.
  t = WaveTrackInfo(0, 2, L"C:\\w\\low.wav", 11025, false, 8);
  EXPECT_EQ(t.title, L"[1-2] low.wav");
  EXPECT_EQ(t.rate, 11);
  EXPECT_EQ(t.layer, L"WAV");
  EXPECT_FALSE(t.layer2Shown);
  EXPECT_FALSE(t.stereo);
  // For a WAV the bit-rate digits show bits per sample, labelled "Bit".
  EXPECT_TRUE(t.bitRateOn);
  EXPECT_EQ(t.bitRate, 8);
  EXPECT_EQ(t.bitRateLabel, L"Bit");

  // Artist and song join the title in parentheses after two spaces; when both are empty only the
  // name is left. A CD shows 44 kHz and 16 bits whatever its arguments.
  t = CDTrackInfo(2, 9, L"D:\\Track03.cda", L"Artist", L"Song");
  EXPECT_EQ(t.title, L"[3-9] Track03.cda  (Artist - Song)");
  EXPECT_EQ(t.rate, 44);
  EXPECT_EQ(t.layer, L"CDA");
  EXPECT_EQ(t.bitRate, 16);
  EXPECT_EQ(CDTrackInfo(2, 9, L"D:\\Track03.cda", L"", L"").title, L"[3-9] Track03.cda");

  // With no track every display is dark, and clearList tells the caller to empty the list.
  t = NoTrackInfo();
  EXPECT_EQ(t.title, L"NO File");
  EXPECT_FALSE(t.timeOn || t.rateOn || t.modeOn || t.bitRateOn || t.layerShown || t.layer2Shown);
  EXPECT_TRUE(t.clearList);
}

// In these rows, previous and next need two or more entries, pause and stop need playback, and the
// first item is on only when not playing. Both captions change only when paused.
TEST(PlayerFigures, PopupMenu) {
  const struct {
    bool playing, paused;
    int entries;
    bool previousNext, pauseStop, first;
    const wchar_t *play, *pause;
  } rows[] = {
      {false, false, 0, false, false, true, L"再生(&P)", L"一時停止(&A)"},
      {false, false, 2, true, false, true, L"再生(&P)", L"一時停止(&A)"},
      {true, false, 1, false, true, false, L"再生(&P)", L"一時停止(&A)"},
      {true, true, 3, true, true, false, L"再ｽﾀｰﾄ(&E)", L"一時停止の解除(&U)"},
  };
  for (const auto& r : rows) {
    const PopupState s = PlayerPopup(r.playing, r.paused, r.entries);
    EXPECT_EQ(s.previousNext, r.previousNext);
    EXPECT_EQ(s.pauseStop, r.pauseStop);
    EXPECT_EQ(s.first, r.first);
    EXPECT_STREQ(s.playCaption, r.play);
    EXPECT_STREQ(s.pauseCaption, r.pause);
  }
}

}  // namespace
}  // namespace dovrel
