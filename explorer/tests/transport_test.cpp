// The transport as a table: from a state of the wave output and the play
// list, a command leads to a new output state, entry, AutoNext and title.
// The output here behaves as the multimedia layer's does: Stop raises the
// stop event before it returns, the end of the data stops it, and the stop
// handler may close and start it again.
#include <gtest/gtest.h>

#include "FakePlayer.h"
#include "Transport.h"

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
    if (mpeg.empty() && wave.empty()) return;  // nothing to play: the chain cannot open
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

}  // namespace
}  // namespace dovrel
