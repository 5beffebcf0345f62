// The transport as a table: from a state of the wave output and the play
// list, a command leads to a new output state, entry, AutoNext and title.
// The output here behaves as the multimedia layer's does: Stop raises the
// stop event before it returns, the end of the data stops it, and the stop
// handler may close and start it again.
#include <gtest/gtest.h>

#include "FakePlayer.h"
#include "player/Transport.h"

namespace dovrel {
namespace {

enum Out { kClosed, kOpen, kPlaying, kPaused };
enum Command { kPlay, kPause, kStop, kPrev, kNext, kEnd };
const char* const kCommandNames[] = {"play", "pause", "stop", "prev", "next", "end of data"};

class Deck : public FakeHost, public TransportView {
 public:
  Deck() {
    Put(L"C:\\m\\a.mp3", kMpeg);
    Put(L"C:\\m\\b.wav", kWave);
    Put(L"C:\\m\\c.mp3", kMpeg);
    list = &playList;
  }
  PlayList playList{*this};
  Transport transport{playList, *this};
  Out out = kClosed;
  int starts = 0, boxes = 0;
  bool timer = false, playPicture = false;

  bool OutputOpen() override { return out != kClosed; }
  bool OutputPlaying() override { return out == kPlaying || out == kPaused; }
  bool OutputPaused() override { return out == kPaused; }
  void OutputStart() override {
    if (OutputPlaying()) return;
    if (mpeg.empty() && wave.empty() && !cd) return;  // nothing to play: the chain cannot open
    out = kPlaying;
    ++starts;
    transport.Started();
  }
  void OutputPause() override {
    if (out != kPlaying) return;
    out = kPaused;
    transport.Paused();
  }
  void OutputRestart() override {
    if (out != kPaused) return;
    out = kPlaying;
    transport.Restarted();
  }
  void OutputStop() override {
    if (!OutputPlaying()) return;
    out = kOpen;
    transport.Stopped();
  }
  void OutputClose() override {
    OutputStop();
    out = kClosed;
  }
  void NoTrackBox() override { ++boxes; }
  void SetPositionTimer(bool on) override { timer = on; }
  void ShowStateImage(bool playing) override { playPicture = playing; }
  void ClearPlayDisplay() override {}
  void ModeLedOff() override {}
  void ClearFileSources() override { FakeHost::ClearFileSources(); }

  // The open source's clock: 26 ms frames in the MP3 files (1000 of them),
  // 12 s in the WAV file, or a CD track of 3000 sectors.
  bool cd = false, refuse = false;
  int32_t sourcePos = 0, outPos = 0, cdFrom = -1;
  int resets = 0, cursor = 0, bar = -1, shownTime = -1;
  TrackClock Clock() override {
    if (!mpeg.empty()) return {SourceKind::Mpeg, 1000, sourcePos, 26};
    if (!wave.empty()) return {SourceKind::Wave, 12000, sourcePos, 0};
    if (cd) return {SourceKind::CD, 3000, sourcePos, 0};
    return {};
  }
  int32_t OutputPosition() override { return outPos; }
  void OutputReset() override {
    ++resets;
    outPos = 0;
  }
  void UseMpegSource(const std::wstring& p) override {
    FakeHost::UseMpegSource(p);
    sourcePos = 0;
  }
  void UseWaveSource(const std::wstring& p) override {
    FakeHost::UseWaveSource(p);
    sourcePos = 0;
  }
  bool PositionSource(int32_t position) override {
    if (refuse) {  // once: the old position is taken again
      refuse = false;
      return false;
    }
    sourcePos = position;
    return true;
  }
  void SetCDRangeFrom(int32_t sector) override {
    EXPECT_FALSE(transport.HandleWaveEvents);
    EXPECT_EQ(out, kClosed);
    cdFrom = sourcePos = sector;
  }
  void SetWaitCursor(bool on) override { cursor += on ? 1 : -1; }
  void ShowTime(int32_t ms) override { shownTime = ms; }
  void ShowBar(int percent) override { bar = percent; }

  // The device's volume, while open and when it tells.
  uint32_t volume = 0xFFFFFFFF;
  bool volumeTold = true;
  int volumeSets = 0;
  bool OutputVolume(uint32_t& v) override {
    if (out == kClosed || !volumeTold) return false;
    v = volume;
    return true;
  }
  void SetOutputVolume(uint32_t v) override {
    volume = v;
    ++volumeSets;
  }
};

struct Row {
  const char* what;
  std::vector<std::wstring> entries;
  int index;
  Out before;
  Command command;
  Out after;
  int indexAfter;
  bool autoNext;
  const wchar_t* title;
  int starts;
};

void Arrange(Deck& d, const Row& r) {
  d.playList.Entries = r.entries;
  d.playList.PlayIndex = r.index;
  if (r.before == kPlaying || r.before == kPaused) {
    d.playList.OpenTrack(r.index);
    d.transport.Play();
    if (r.before == kPaused) d.transport.Pause();
    d.starts = 0;
  }
}

void Act(Deck& d, Command c) {
  switch (c) {
    case kPlay: d.transport.Play(); break;
    case kPause: d.transport.Pause(); break;
    case kStop: d.transport.Stop(); break;
    case kPrev: d.transport.Previous(); break;
    case kNext: d.transport.Next(); break;
    case kEnd: d.OutputStop(); break;  // the last buffer came back
  }
}

const std::vector<std::wstring> kThree{L"C:\\m\\a.mp3", L"C:\\m\\b.wav", L"C:\\m\\c.mp3"};
const std::vector<std::wstring> kGap{L"C:\\m\\a.mp3", L"C:\\m\\gone.mp3", L"C:\\m\\c.mp3"};

TEST(Transport, StateTable) {
  const Row rows[] = {
      {"play from stopped", kThree, 0, kClosed, kPlay, kPlaying, 0, true, L"[1-3] a.mp3", 1},
      {"play the second", kThree, 1, kClosed, kPlay, kPlaying, 1, true, L"[2-3] b.wav", 1},
      {"play while playing starts again", kThree, 1, kPlaying, kPlay, kPlaying, 1, true, L"[2-3] b.wav", 1},
      {"play while paused resumes", kThree, 1, kPaused, kPlay, kPlaying, 1, true, L"[2-3] b.wav", 0},
      {"pause", kThree, 0, kPlaying, kPause, kPaused, 0, true, L"[1-3] a.mp3", 0},
      {"pause again resumes", kThree, 0, kPaused, kPause, kPlaying, 0, true, L"[1-3] a.mp3", 0},
      {"pause while stopped", kThree, 0, kClosed, kPause, kClosed, 0, false, L"NO File", 0},
      {"stop", kThree, 2, kPlaying, kStop, kClosed, 2, false, L"[3-3] c.mp3", 0},
      {"stop while paused", kThree, 2, kPaused, kStop, kClosed, 2, false, L"[3-3] c.mp3", 0},
      {"next while playing", kThree, 0, kPlaying, kNext, kPlaying, 1, true, L"[2-3] b.wav", 1},
      {"next at the last entry", kThree, 2, kPlaying, kNext, kPlaying, 2, true, L"[3-3] c.mp3", 0},
      {"next while stopped shows it", kThree, 0, kClosed, kNext, kClosed, 1, true, L"[2-3] b.wav", 0},
      {"previous while playing", kThree, 2, kPlaying, kPrev, kPlaying, 1, true, L"[2-3] b.wav", 1},
      {"previous at the first entry", kThree, 0, kPlaying, kPrev, kPlaying, 0, true, L"[1-3] a.mp3", 0},
      {"end of a track plays the next", kThree, 0, kPlaying, kEnd, kPlaying, 1, true, L"[2-3] b.wav", 1},
      {"end of the last shows the first", kThree, 2, kPlaying, kEnd, kClosed, 0, true, L"[1-3] a.mp3", 0},
      {"end before a missing entry", kGap, 0, kPlaying, kEnd, kClosed, 1, true, L"NO File", 0},
      {"play a missing entry", kGap, 1, kClosed, kPlay, kClosed, 1, true, L"NO File", 0},
  };
  for (const Row& r : rows) {
    Deck d;
    Arrange(d, r);
    Act(d, r.command);
    SCOPED_TRACE(std::string(r.what) + " (" + kCommandNames[r.command] + ")");
    EXPECT_EQ(d.out, r.after);
    EXPECT_EQ(d.playList.PlayIndex, r.indexAfter);
    EXPECT_EQ(d.transport.AutoNext, r.autoNext);
    EXPECT_EQ(d.title, r.title);
    EXPECT_EQ(d.starts, r.starts);
    if (d.out == kPlaying || d.out == kPaused) {
      EXPECT_TRUE(d.timer);
      EXPECT_EQ(d.playPicture, d.out == kPlaying);
    }
    if (r.command == kStop) {
      EXPECT_FALSE(d.timer);
    }
  }
}

TEST(Transport, EmptyListAsksForATrack) {
  Deck d;
  d.transport.Play();
  EXPECT_EQ(d.boxes, 1);
  EXPECT_EQ(d.out, kClosed);
  EXPECT_TRUE(d.transport.AutoNext);
  EXPECT_STREQ(kNoTrackText, L"MP3,WAVﾌｧｲﾙか音楽CDのﾄﾗｯｸを指定してください。");
}

TEST(Transport, AListPlaysToItsEndAndWaits) {
  Deck d;
  d.playList.Entries = kThree;
  d.transport.Play();
  for (int i = 0; i < 3; ++i) d.OutputStop();  // each track runs out
  EXPECT_EQ(d.starts, 3);
  EXPECT_EQ(d.out, kClosed);
  EXPECT_EQ(d.playList.PlayIndex, 0);
  EXPECT_EQ(d.title, L"[1-3] a.mp3");
  EXPECT_TRUE(d.mpeg.empty() && d.wave.empty());  // shown, not open
  d.transport.Play();  // and plays again from the first
  EXPECT_EQ(d.out, kPlaying);
  EXPECT_EQ(d.mpeg, L"C:\\m\\a.mp3");
}

// At the end of a track the next one is sought a few entries at a time:
// meanwhile the output stays closed and the window answers; the next entry
// plays once found. Stop meanwhile ends the search, and nothing starts.
TEST(Transport, TheNextEntryIsSoughtAFewAtATime) {
  std::string text = "a.mp3\r\n";
  for (int i = 0; i < 100; ++i) text += "gone.mp3\r\n";
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped while it seeks" : "found");
    Deck d;
    d.Put(L"C:\\m\\gap.m3u", kText, text + "c.mp3\r\n");
    ASSERT_TRUE(d.playList.OpenCommandLineFile(L"C:\\m\\gap.m3u"));
    d.transport.Play();
    ASSERT_EQ(d.out, kPlaying);
    d.OutputStop();  // the first track runs out
    EXPECT_EQ(d.out, kClosed);
    EXPECT_TRUE(d.playList.Seeking());
    if (stop) d.transport.Stop();
    for (int go = 0; go < 10; ++go) d.playList.CheckMore();
    EXPECT_FALSE(d.playList.Seeking());
    EXPECT_EQ(d.out, stop ? kClosed : kPlaying);
    EXPECT_EQ(d.playList.PlayIndex, stop ? 0 : 1);
    EXPECT_EQ(d.starts, stop ? 1 : 2);
    if (!stop) {
      EXPECT_EQ(d.title, L"[2-2] c.mp3");
    }
  }
}

TEST(Transport, EventsAreIgnoredWhileTheyAreNotHandled) {
  Deck d;
  d.playList.Entries = kThree;
  d.transport.Play();
  d.transport.HandleWaveEvents = false;  // a CD seek closes and reopens the output
  d.OutputStop();
  EXPECT_EQ(d.out, kOpen);
  EXPECT_EQ(d.playList.PlayIndex, 0);
  EXPECT_TRUE(d.timer);
}

// Skips and clicks on the bar, through the transport, from a playing MP3
// at 7.4 s (frame 284, the source read ahead to frame 300).
struct Seek {
  const char* what;
  Out before;
  int index;          // 0: a.mp3, 1: b.wav
  int32_t playPos0;   // ms heard
  int32_t sourcePos;  // the source's reading position
  bool refuse;        // the source refuses the new position
  enum { kBack, kForward, kClick } command;
  int offset;  // of a click, in a bar of 150 pixels
  // Afterwards:
  Out after;
  int indexAfter;
  int32_t sourceAfter, playPos;
  int resets;
};

TEST(Transport, SkipAndSeekTable) {
  const Seek rows[] = {
      {"mp3 back", kPlaying, 0, 7400, 300, false, Seek::kBack, 0, kPlaying, 0, 92, 2392, 1},
      {"mp3 forward", kPlaying, 0, 7400, 300, false, Seek::kForward, 0, kPlaying, 0, 476, 12376, 1},
      {"mp3 back while paused plays on", kPaused, 0, 7400, 300, false, Seek::kBack, 0, kPlaying, 0, 92, 2392, 1},
      {"mp3 forward past the end: the next entry", kPlaying, 0, 21034, 1000, false, Seek::kForward, 0, kPlaying, 1,
       0, 0, 0},
      {"mp3 refused: back to the old frame", kPlaying, 0, 7400, 300, true, Seek::kBack, 0, kPlaying, 0, 284, 7384, 1},
      {"mp3 click", kPlaying, 0, 7400, 300, false, Seek::kClick, 75, kPlaying, 0, 500, 13000, 1},
      {"mp3 click while paused", kPaused, 0, 7400, 300, false, Seek::kClick, 75, kPlaying, 0, 500, 13000, 1},
      {"mp3 click on the right border", kPlaying, 0, 7400, 300, false, Seek::kClick, 150, kPlaying, 1, 0, 0, 0},
      {"mp3 click refused", kPlaying, 0, 7400, 300, true, Seek::kClick, 75, kPlaying, 0, 300, 7800, 1},
      {"wav back within 5 s", kPlaying, 1, 4000, 4500, false, Seek::kBack, 0, kPlaying, 1, 0, 0, 1},
      {"wav forward", kPlaying, 1, 6000, 7000, false, Seek::kForward, 0, kPlaying, 1, 11000, 11000, 1},
      {"wav forward past the end", kPlaying, 1, 7001, 11000, false, Seek::kForward, 0, kPlaying, 2, 0, 0, 0},
      {"wav forward, read 8 s ahead", kPlaying, 1, 1000, 9000, false, Seek::kForward, 0, kPlaying, 1, 6000, 6000, 1},
      {"wav click", kPlaying, 1, 6000, 7000, false, Seek::kClick, 50, kPlaying, 1, 4000, 4000, 1},
      {"skip while stopped", kClosed, 0, 7400, 300, false, Seek::kForward, 0, kClosed, 0, 300, 0, 0},
      {"click while stopped", kClosed, 0, 7400, 300, false, Seek::kClick, 75, kClosed, 0, 300, 0, 0},
  };
  for (const Seek& r : rows) {
    SCOPED_TRACE(r.what);
    Deck d;
    d.playList.Entries = kThree;
    d.playList.PlayIndex = r.index;
    d.playList.OpenTrack(r.index);
    if (r.before != kClosed) d.transport.Play();
    if (r.before == kPaused) d.transport.Pause();
    d.transport.PlayPos = r.playPos0;
    d.transport.LastOutPos = 3000;
    d.sourcePos = r.sourcePos;
    d.refuse = r.refuse;
    switch (r.command) {
      case Seek::kBack: d.transport.SkipBack(); break;
      case Seek::kForward: d.transport.SkipForward(); break;
      case Seek::kClick: d.transport.SeekBar(r.offset, 150); break;
    }
    EXPECT_EQ(d.out, r.after);
    EXPECT_EQ(d.playList.PlayIndex, r.indexAfter);
    EXPECT_EQ(d.sourcePos, r.sourceAfter);
    EXPECT_EQ(d.resets, r.resets);
    EXPECT_EQ(d.cursor, 0);  // the wait cursor is always given back
    EXPECT_FALSE(d.transport.Seeking);
    EXPECT_TRUE(d.transport.AutoNext || r.before == kClosed);
    if (r.resets) {
      EXPECT_EQ(d.transport.PlayPos, r.playPos);
      EXPECT_EQ(d.transport.LastOutPos, 0);
    }
  }
}

TEST(Transport, CDSkipsSetTheRangeWithTheOutputClosed) {
  Deck d;
  d.playList.Entries = kThree;
  d.transport.Play();
  d.ClearFileSources();  // the converter reads the CD now
  d.cd = true;
  d.sourcePos = 1500;  // 20 s into the track
  d.transport.SkipBack();
  EXPECT_EQ(d.cdFrom, 750);
  EXPECT_EQ(d.transport.PlayPos, 10000);
  EXPECT_EQ(d.out, kPlaying);
  EXPECT_TRUE(d.transport.HandleWaveEvents);
  EXPECT_EQ(d.playList.PlayIndex, 0);  // the close did not advance the list
  d.transport.SeekBar(-1, 150);        // left of the bar: the track's start
  EXPECT_EQ(d.cdFrom, 0);
  EXPECT_EQ(d.transport.PlayPos, 0);
}

// A volume step starts from the device's volume when it tells (another
// program may have changed it), else from the program's own; nothing while
// the output is closed.
TEST(Transport, VolumeStepsFromTheDeviceOrItsOwn) {
  Deck d;
  d.transport.StepVolume(true);
  EXPECT_EQ(d.volumeSets, 0);
  d.playList.Entries = kThree;
  d.transport.Play();
  d.volume = 600u | 65000u << 16;
  d.transport.StepVolume(false);
  EXPECT_EQ(d.transport.Volume, 494u | 54161u << 16);
  EXPECT_EQ(d.volume, d.transport.Volume);
  d.volumeTold = false;
  d.volume = 0;
  d.transport.StepVolume(true);
  EXPECT_EQ(d.transport.Volume, 582u | 63193u << 16);
  EXPECT_EQ(d.volume, d.transport.Volume);
}

TEST(Transport, EveryFifthTickFollowsTheOutput) {
  Deck d;
  d.playList.Entries = kThree;
  d.transport.Play();
  d.transport.PlayPos = 5000;  // after a skip: the output counts from its reset
  d.transport.LastOutPos = 0;
  d.outPos = 1500;
  for (int i = 0; i < 4; ++i) d.transport.Tick();
  EXPECT_EQ(d.shownTime, -1);
  d.transport.Tick();
  EXPECT_EQ(d.shownTime, 6500);
  EXPECT_EQ(d.transport.LastOutPos, 1500);
  EXPECT_EQ(d.bar, 25);  // frame 250 of 1000

  d.transport.Seeking = true;  // a seek in progress: the display is left alone
  d.outPos = 3000;
  for (int i = 0; i < 5; ++i) d.transport.Tick();
  EXPECT_EQ(d.shownTime, 6500);
  d.transport.Seeking = false;

  d.transport.TickBusy = true;  // a tick arriving inside a tick is dropped
  const int count = d.transport.TickCount;
  d.transport.Tick();
  EXPECT_EQ(d.transport.TickCount, count);
  d.transport.TickBusy = false;

  d.transport.Pause();  // paused counts as playing: the display follows the output
  for (int i = 0; i < 5; ++i) d.transport.Tick();
  EXPECT_EQ(d.shownTime, 6500 + 3000 - 1500);
}

}  // namespace
}  // namespace dovrel
