// The transport over the real sound chain: WAV files made by sox, the play
// list, the PCM converter and the wave output playing into the test sink,
// so that end of data, stops and restarts happen as they do in the player.
// sox is the oracle for the bytes each track must deliver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "host_tools.h"
#include "mmtools/mmpcm.h"
#include "mmtools/mmwave.h"
#include "mmtools/mmwaveout.h"
#include "mmtools/waveio.h"
#include "player/PlayList.h"
#include "player/Transport.h"

namespace dovrel {
namespace {

using Bytes = std::vector<uint8_t>;

std::string TempDir() {
  static const std::string dir = hosttools::TempFolder("dovrel-player");
  return dir;
}

const auto Shell = hosttools::ShellBytes;

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }
std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// Three short tracks of different formats, each with its own tone.
struct Track {
  std::wstring path;
  Bytes pcm;  // as sox converts it to 16-bit stereo
};
const std::vector<Track>& Tracks() {
  static std::vector<Track> tracks = [] {
    const char* formats[] = {"-r 44100 -c 2 -b 16 -e signed", "-r 22050 -c 1 -b 16 -e signed",
                             "-r 8000 -c 1 -b 8 -e unsigned"};
    std::vector<Track> t;
    for (int i = 0; i < 3; ++i) {
      std::string path = TempDir() + "/t" + std::to_string(i) + ".wav";
      std::string cmd = std::string("sox -n ") + formats[i] + " " + path + " synth 0." + std::to_string(4 + i) +
                        " sine " + std::to_string(300 + 200 * i) + " 2>/dev/null";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
      t.push_back({Wide(path), Shell("sox " + path + " -t raw -b 16 -c 2 -e signed - 2>/dev/null")});
    }
    return t;
  }();
  return tracks;
}

class Player : public PlayerHost, public TransportView {
 public:
  TComponent owner{nullptr};
  TMMWaveFile* file = new TMMWaveFile(&owner);
  TMMPCMConverter* conv = new TMMPCMConverter(&owner);
  TMMWaveOut* out = new TMMWaveOut(&owner);
  TMMTestSink* sink = nullptr;
  PlayList list{*this};
  Transport deck{list, *this};
  std::wstring title = L"NO File";
  std::vector<std::wstring> errors;

  Player() {
    SetMMErrorHandler([this](const std::wstring& m) { errors.push_back(m); });
    file->Wave()->SetTimeFormat(tfMillisecond);
    conv->RequiredBits = 16;
    conv->RequiredChannels = 2;
    out->SetInput(conv);
    auto s = std::make_unique<TMMTestSink>();
    sink = s.get();
    out->SetDevice(std::move(s));
    out->BufferSize = 4096;
    out->OnStart = [this](TObject*) { deck.Started(); };
    out->OnPause = [this](TObject*) { deck.Paused(); };
    out->OnRestart = [this](TObject*) { deck.Restarted(); };
    out->OnStop = [this](TObject*) { deck.Stopped(); };
    for (const Track& t : Tracks()) list.Entries.push_back(t.path);
  }
  ~Player() override { SetMMErrorHandler(nullptr); }

  // PlayerHost
  bool IsFile(const std::wstring& p) override { return access(Narrow(p).c_str(), R_OK) == 0; }
  bool IsMpegFile(const std::wstring&) override { return false; }
  bool IsWaveFile(const std::wstring& p) override { return CheckWaveFile(p, kWaveModeFile); }
  bool ReadListText(const std::wstring& p, std::string& bytes, bool& cut) override {
    std::ifstream in(Narrow(p), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    cut = false;
    return bool(in) || in.eof();
  }
  std::wstring FromAnsi(const std::string& t) override { return Wide(t); }
  void ClearFileSources() override { file->Wave()->SetFileName(L""); }
  void UseMpegSource(const std::wstring&) override {}
  void UseWaveSource(const std::wstring& p) override {
    file->Wave()->SetFileName(p);
    conv->SetInput(file);
  }
  void UseNoSource() override { conv->SetInput(nullptr); }
  void ResetPlayPositions() override {}
  void ShowTrackInfo() override {
    if (!file->Wave()->Empty()) {
      title = TrackTitle(list.PlayIndex, list.Count(), file->Wave()->FileName());
    } else {
      title = L"NO File";
      list.Clear();
    }
  }
  bool OutputPlaying() override { return out->IsPlaying(); }
  std::wstring TitleText() override { return title; }
  void SetTitleText(const std::wstring& t) override { title = t; }
  void CheckLater() override { list.CheckMore(); }  // the lists here are short
  void PlayListCut(int) override {}

  // TransportView
  bool OutputOpen() override { return out->IsOpenDevice(); }
  bool OutputPaused() override { return out->IsPaused(); }
  void OutputStart() override { out->Start(); }
  void OutputPause() override { out->Pause(); }
  void OutputRestart() override { out->Restart(); }
  void OutputStop() override { out->Stop(); }
  void OutputClose() override { out->Close(); }
  void NoTrackBox() override {}
  void SetPositionTimer(bool) override {}
  void ShowStateImage(bool) override {}
  void ClearPlayDisplay() override {}
  void ModeLedOff() override {}
  TrackClock Clock() override {
    if (file->Wave()->Empty()) return {};
    return {SourceKind::Wave, file->Wave()->DataSize(), file->Wave()->Position(), 0};
  }
  int32_t OutputPosition() override { return out->Position(); }
  void OutputReset() override { out->Reset(); }
  bool PositionSource(int32_t position) override {
    try {
      file->Wave()->SetPosition(position);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  void SetCDRangeFrom(int32_t) override {}
  void SetWaitCursor(bool) override {}
  void ShowTime(int32_t) override {}
  void ShowBar(int) override {}
  bool OutputVolume(uint32_t& v) override { return out->GetVolume(v); }
  void SetOutputVolume(uint32_t v) override { out->SetVolume(v); }
  // The position timer, as often as it takes to reach a display update.
  void Ticks() {
    for (int i = 0; i < 5; ++i) deck.Tick();
  }
};

Bytes Join(std::initializer_list<int> tracks) {
  Bytes all;
  for (int i : tracks) all.insert(all.end(), Tracks()[size_t(i)].pcm.begin(), Tracks()[size_t(i)].pcm.end());
  return all;
}

TEST(PlayerChain, AListPlaysThroughAsSoxConvertsIt) {
  Player p;
  p.deck.Play();
  ASSERT_TRUE(p.out->IsPlaying());
  // Windows names split at backslashes; this host's path stays whole.
  const std::wstring first = L"[1-3] " + Tracks()[0].path;
  EXPECT_EQ(p.title, first);
  p.sink->PullAll();  // each end of data opens and starts the next entry
  EXPECT_EQ(p.sink->Recorded, Join({0, 1, 2}));
  EXPECT_EQ(p.sink->Opens, 3);
  EXPECT_FALSE(p.out->IsOpenDevice());
  EXPECT_EQ(p.list.PlayIndex, 0);
  EXPECT_EQ(p.title, first);
  EXPECT_TRUE(p.errors.empty());
}

TEST(PlayerChain, CommandsDuringPlayback) {
  const struct {
    const char* what;
    std::function<void(Player&)> act;
    Bytes recorded;
    int index;
    bool playing;
  } cases[] = {
      {"next after two buffers skips the rest of the first",
       [](Player& p) {
         p.deck.Play();
         p.sink->Pull(), p.sink->Pull();
         p.deck.Next();
         p.sink->PullAll();
       },
       [] {
         Bytes b(Tracks()[0].pcm.begin(), Tracks()[0].pcm.begin() + 8192);
         Bytes rest = Join({1, 2});
         b.insert(b.end(), rest.begin(), rest.end());
         return b;
       }(),
       0, false},
      {"stop ends the list",
       [](Player& p) {
         p.deck.Play();
         p.sink->Pull();
         p.deck.Stop();
         p.sink->PullAll();
       },
       Bytes(Tracks()[0].pcm.begin(), Tracks()[0].pcm.begin() + 4096), 0, false},
      {"pause holds the data until resumed",
       [](Player& p) {
         p.deck.Play();
         p.deck.Pause();
         EXPECT_EQ(p.sink->PullAll(), 0);
         p.deck.Pause();
         p.sink->PullAll();
       },
       Join({0, 1, 2}), 0, false},
      {"play while playing starts the entry again",
       [](Player& p) {
         p.list.PlayIndex = 2;
         p.deck.Play();
         p.sink->Pull();
         p.deck.Play();
         p.sink->PullAll();
       },
       [] {
         Bytes b(Tracks()[2].pcm.begin(), Tracks()[2].pcm.begin() + 4096);
         Bytes rest = Join({2});
         b.insert(b.end(), rest.begin(), rest.end());
         return b;
       }(),
       0, false},
      {"previous from the second plays the first again, then the rest",
       [](Player& p) {
         p.list.PlayIndex = 1;
         p.deck.Play();
         p.deck.Previous();
         p.sink->PullAll();
       },
       Join({0, 1, 2}), 0, false},
      {"a track removed meanwhile ends playback there",
       [](Player& p) {
         p.list.Entries[1] = Wide(TempDir() + "/gone.wav");
         p.deck.Play();
         p.sink->PullAll();
       },
       Join({0}), 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Player p;
    c.act(p);
    EXPECT_EQ(p.sink->Recorded.size(), c.recorded.size());
    EXPECT_TRUE(p.sink->Recorded == c.recorded);
    EXPECT_EQ(p.list.PlayIndex, c.index);
    EXPECT_EQ(p.out->IsPlaying(), c.playing);
    EXPECT_TRUE(p.errors.empty());
  }
}

// The volume set while one entry plays holds for every opening of the
// output after it (the test sink, as a wave handle, starts each at full):
// the next entry, Play during playback, and Play after Stop.
TEST(PlayerChain, TheVolumeHoldsForEveryOpening) {
  Player p;
  p.deck.StepVolume(false);  // closed: nothing to step
  EXPECT_EQ(p.deck.Volume, 0xFFFFFFFFu);
  p.deck.Play();
  p.sink->Pull();
  for (int i = 0; i < 3; ++i) p.deck.StepVolume(false);
  const uint32_t down = 37911u | 37911u << 16;  // 65535 -> 54607 -> 45500 -> 37911
  EXPECT_EQ(p.deck.Volume, down);
  auto device = [&p] {
    uint32_t v = 0;
    EXPECT_TRUE(p.sink->GetVolume(v));
    return v;
  };
  EXPECT_EQ(device(), down);
  while (p.sink->Opens < 2 && p.sink->Pull()) {
  }
  ASSERT_EQ(p.sink->Opens, 2) << "the second entry opened";
  EXPECT_EQ(device(), down);
  p.deck.Play();
  ASSERT_EQ(p.sink->Opens, 3);
  EXPECT_EQ(device(), down);
  p.deck.Stop();
  p.deck.Play();
  ASSERT_EQ(p.sink->Opens, 4);
  EXPECT_EQ(device(), down);
  p.deck.StepVolume(true);
  EXPECT_EQ(device(), 44235u | 44235u << 16);
  EXPECT_TRUE(p.errors.empty());
}

// A play list's entries are checked as their turn comes: the missing and
// the unplayable ones are passed over, and the list counts only what is left.
TEST(PlayerChain, APlayListPlaysWhatItCanAndPassesOverTheRest) {
  const std::string m3u = TempDir() + "/mixed.m3u", text = TempDir() + "/text.wav";
  std::ofstream(text) << "not a wave file";
  std::ofstream(m3u) << Narrow(Tracks()[0].path) << "\r\ngone.wav\r\n" << Narrow(Tracks()[1].path)
                     << "\r\ntext.wav\r\ngone.mp3\r\n" << Narrow(Tracks()[2].path) << "\r\ngone.wav\r\n";
  Player p;
  p.list.Clear();
  ASSERT_TRUE(p.list.Add(Wide(m3u)));
  EXPECT_EQ(p.list.Count(), 7);
  p.deck.Play();
  EXPECT_EQ(p.title, L"[1-7] " + Tracks()[0].path);
  p.sink->PullAll();
  EXPECT_EQ(p.sink->Recorded, Join({0, 1, 2}));
  EXPECT_EQ(p.list.Count(), 3);
  EXPECT_EQ(p.list.PlayIndex, 0);
  EXPECT_EQ(p.title, L"[1-3] " + Tracks()[0].path);
  EXPECT_TRUE(p.errors.empty());
}

// Skips and clicks on a 12 s WAV file: what is played after each is the
// file from where the move says, byte for byte as sox converts it.
TEST(PlayerChain, SkipsAndClicksLandWhereSoxSays) {
  const std::string path = TempDir() + "/long.wav";
  // 8 kHz mono: 32 bytes a millisecond once converted to 16-bit stereo.
  ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 -e signed " + path + " synth 12 whitenoise 2>/dev/null").c_str()),
            0);
  const Bytes pcm = Shell("sox " + path + " -t raw -b 16 -c 2 -e signed - 2>/dev/null");
  ASSERT_EQ(pcm.size(), 12000u * 32);
  auto from = [&](size_t ms, size_t bytes) {
    return Bytes(pcm.begin() + ms * 32, bytes ? pcm.begin() + ms * 32 + bytes : pcm.end());
  };
  auto append = [](Bytes& a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); };

  Player p;
  p.list.Entries = {Wide(path)};
  p.deck.Play();
  for (int i = 0; i < 4; ++i) p.sink->Pull();  // 512 ms heard
  p.Ticks();
  EXPECT_EQ(p.deck.PlayPos, 512);
  p.deck.SkipForward();  // to 5512 ms
  EXPECT_EQ(p.deck.PlayPos, 5512);
  p.sink->Pull(), p.sink->Pull();  // 256 ms more
  p.Ticks();
  EXPECT_EQ(p.deck.PlayPos, 5768);
  p.deck.SkipBack();  // to 768 ms
  p.sink->Pull();
  p.deck.Pause();
  p.deck.SeekBar(75, 150);  // half-way, while paused: plays on from 6000 ms
  EXPECT_TRUE(p.out->IsPlaying() && !p.out->IsPaused());
  EXPECT_EQ(p.deck.PlayPos, 6000);
  p.sink->PullAll();

  Bytes want = from(0, 4 * 4096);
  append(want, from(5512, 2 * 4096));
  append(want, from(768, 4096));
  append(want, from(6000, 0));
  EXPECT_EQ(p.sink->Recorded.size(), want.size());
  EXPECT_TRUE(p.sink->Recorded == want);
  EXPECT_TRUE(p.errors.empty());

  // Within the last 5 s a skip forward ends the track: the list is done.
  Player q;
  q.list.Entries = {Wide(path)};
  q.deck.Play();
  q.deck.SeekBar(140, 150);  // 11200 ms
  q.deck.SkipForward();
  EXPECT_FALSE(q.out->IsPlaying());
  EXPECT_EQ(q.sink->Recorded.size(), 0u);
}

}  // namespace
}  // namespace dovrel
