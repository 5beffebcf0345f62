// The chain as the player builds it: a WAV file source, the PCM converter
// and the wave output, playing into the test sink. sox is the oracle for
// the converted bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mmtools/mmpcm.h"
#include "mmtools/mmwave.h"
#include "mmtools/mmwaveout.h"
#include "host_tools.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string TempDir() {
  static const std::string dir = hosttools::TempFolder("mmtools-chain");
  return dir;
}

const auto Shell = hosttools::ShellBytes;

std::string MakeWav(const std::string& name, const std::string& format, double seconds) {
  std::string path = TempDir() + "/" + name;
  std::string cmd = "sox -n " + format + " " + path + " synth " + std::to_string(seconds) +
                    " sine 300 sine 500 2>/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return path;
}

// sox's own conversion to 16-bit stereo.
Bytes SoxAs16Stereo(const std::string& path) { return Shell("sox " + path + " -t raw -b 16 -c 2 -e signed - 2>/dev/null"); }

struct Chain {
  TComponent owner{nullptr};
  TMMWaveFile* file = new TMMWaveFile(&owner);
  TMMPCMConverter* conv = new TMMPCMConverter(&owner);
  TMMWaveOut* out = new TMMWaveOut(&owner);
  TMMTestSink* sink = nullptr;
  std::vector<std::wstring> errors;
  int starts = 0, stops = 0;

  Chain() {
    SetMMErrorHandler([this](const std::wstring& m) { errors.push_back(m); });
    file->Wave()->SetTimeFormat(tfMillisecond);
    conv->SetInput(file);
    out->SetInput(conv);
    auto s = std::make_unique<TMMTestSink>();
    sink = s.get();
    out->SetDevice(std::move(s));
    out->BufferSize = 4096;
    out->OnStart = [this](TObject*) { ++starts; };
    out->OnStop = [this](TObject*) { ++stops; };
  }
  ~Chain() { SetMMErrorHandler(nullptr); }
};

TEST(WaveChain, PlaysFilesAsSoxConvertsThem) {
  const char* formats[] = {"-r 44100 -c 2 -b 16 -e signed", "-r 22050 -c 1 -b 16 -e signed",
                           "-r 11025 -c 1 -b 8 -e unsigned", "-r 8000 -c 2 -b 8 -e unsigned"};
  int i = 0;
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    std::string path = MakeWav("play" + std::to_string(i++) + ".wav", format, 1.2345);
    Chain c;
    c.file->Wave()->SetFileName(Utf8ToWide(path));
    ASSERT_FALSE(c.file->Wave()->Empty());
    const TMMWaveFormat* f = c.out->PWaveFormat();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nChannels, 2);
    EXPECT_EQ(f->wBitsPerSample, 16);
    const Bytes expected = SoxAs16Stereo(path);
    c.out->Start();
    EXPECT_EQ(c.starts, 1);
    EXPECT_EQ(c.sink->Queued(), std::min<int>(16, int((expected.size() + 4095) / 4096)));
    int pulls = 0;
    while (c.sink->Pull()) {
      ++pulls;
      EXPECT_EQ(c.stops, c.sink->Queued() == 0 ? 1 : 0) << "the stop comes after the last buffer, once";
      if (pulls == 3) {
        EXPECT_EQ(c.out->Position(), int32_t(3 * 4096 * 1000LL / f->nAvgBytesPerSec));
      }
    }
    EXPECT_EQ(c.stops, 1);
    EXPECT_FALSE(c.out->IsPlaying());
    EXPECT_EQ(c.sink->Recorded, expected);
    EXPECT_EQ(c.file->Wave()->Position(), c.file->Wave()->DataSize());
    c.out->Close();
    EXPECT_EQ(c.stops, 1);
    EXPECT_EQ(c.file->Wave()->Position(), 0) << "closing the chain puts the position back";
    EXPECT_TRUE(c.errors.empty());
  }
}

TEST(WaveChain, PositionsInMilliseconds) {
  std::string path = MakeWav("tenseconds.wav", "-r 44100 -c 2 -b 16 -e signed", 10);
  Chain c;
  TMMWave* w = c.file->Wave();
  EXPECT_EQ(w->Position(), -1);
  EXPECT_EQ(w->SampleRate(), 11025);
  w->SetFileName(Utf8ToWide(path));
  EXPECT_EQ(w->DataSize(), 10000);
  EXPECT_EQ(w->SampleRate(), 44100);
  EXPECT_EQ(w->Mode(), mStereo);
  EXPECT_EQ(w->BitLength(), 16);
  EXPECT_EQ(w->FormatString(), L"PCM");
  w->SetIOBufferSize(1000);
  EXPECT_EQ(w->IOBufferSize(), 8192);

  // A position set before the chain opens is where it starts.
  w->SetPosition(9000);
  c.out->Start();
  c.sink->Pull();
  EXPECT_GT(w->Position(), 9000);
  // A seek as the player makes it: pause, position, reset, restart.
  c.out->Pause();
  EXPECT_FALSE(c.sink->Pull());
  w->SetPosition(2000);
  EXPECT_EQ(w->Position(), 2000);
  c.out->Reset();
  c.sink->Recorded.clear();
  c.out->Restart();
  ASSERT_TRUE(c.sink->Pull());
  Bytes all = SoxAs16Stereo(path);
  const size_t at = 2 * 44100 * 4;
  ASSERT_GE(c.sink->Recorded.size(), 4096u);
  EXPECT_TRUE(std::equal(c.sink->Recorded.begin(), c.sink->Recorded.begin() + 4096, all.begin() + at));
  EXPECT_EQ(c.out->Position(), int32_t(4096 * 1000LL / 176400));

  // Beyond the end: at the end, and the data ends.
  c.out->Pause();
  w->SetPosition(20000);
  EXPECT_EQ(w->Position(), 10000);
  c.out->Reset();
  c.out->Restart();
  c.sink->PullAll();
  EXPECT_EQ(c.stops, 1);
  c.out->Close();
  EXPECT_EQ(w->Position(), 0);
  EXPECT_TRUE(c.errors.empty());
}

TEST(WaveChain, StopAndCloseFromInsideTheStopEvent) {
  std::string path = MakeWav("short.wav", "-r 8000 -c 1 -b 16 -e signed", 0.5);
  struct Case {
    const char* what;
    bool closeInside, startAgain;
  } cases[] = {{"close inside", true, false}, {"close and start the next track", true, true},
               {"stop inside", false, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Chain c;
    c.file->Wave()->SetFileName(Utf8ToWide(path));
    int plays = 0;
    c.out->OnStop = [&](TObject*) {
      ++c.stops;
      if (k.closeInside) c.out->Close();
      else c.out->Stop();
      if (k.startAgain && ++plays == 1) c.out->Start();
    };
    c.out->Start();
    c.sink->PullAll();  // with a restart, the next track plays out too
    EXPECT_FALSE(c.out->IsPlaying());
    EXPECT_EQ(c.sink->Opens, k.startAgain ? 2 : 1);
    EXPECT_EQ(c.stops, k.startAgain ? 2 : 1);
    EXPECT_EQ(c.sink->Recorded.size(), (k.startAgain ? 2u : 1u) * 4000 * 4);
    c.out->Close();
    EXPECT_FALSE(c.out->IsOpenDevice());
    EXPECT_TRUE(c.errors.empty());
  }
}

TEST(WaveChain, SilenceAndEmptyBuffers) {
  std::string path8 = MakeWav("eight.wav", "-r 8000 -c 1 -b 8 -e unsigned", 0.2);
  std::string path16 = MakeWav("sixteen.wav", "-r 8000 -c 1 -b 16 -e signed", 0.2);
  TComponent owner(nullptr);
  TMMWaveFile* file = new TMMWaveFile(&owner);
  Bytes data(100, 0x55);
  TMMBuffer b;
  b.Data = data.data();
  b.Capacity = 100;
  bool more = false;
  file->BufferLoad(b, more);  // no file: empty, and the chain ends
  EXPECT_EQ(b.Count, 0);
  EXPECT_FALSE(more);
  struct Case {
    const std::string& path;
    uint8_t silence;
  } cases[] = {{path8, 128}, {path16, 0}};
  for (const Case& k : cases) {
    file->Wave()->SetFileName(Utf8ToWide(k.path));
    file->Opened();  // open but not started
    more = false;
    file->BufferLoad(b, more);
    EXPECT_EQ(b.Count, 100);
    EXPECT_TRUE(more);
    EXPECT_EQ(data, Bytes(100, k.silence));
    file->Started();
    file->Enabled = false;
    file->BufferLoad(b, more);
    EXPECT_EQ(data, Bytes(100, k.silence));
    file->Enabled = true;
    file->Closed();
  }
}

TEST(WaveChain, FileNameChangesAndErrors) {
  std::string path = MakeWav("names.wav", "-r 8000 -c 1 -b 16 -e signed", 1);
  Chain c;
  TMMWave* w = c.file->Wave();
  int changes = 0;
  c.file->OnChanged = [&](TObject*) { ++changes; };
  w->SetFileName(Utf8ToWide(path));
  EXPECT_EQ(changes, 1);
  w->SetFileName(Utf8ToWide(path));
  EXPECT_EQ(changes, 1) << "same name, same size: nothing happens";
  std::system(("sox -n -r 8000 -c 1 -b 16 -e signed " + path + " synth 2 sine 200 2>/dev/null").c_str());
  w->SetFileName(Utf8ToWide(path));
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(w->DataSize(), 2000);

  std::string text = TempDir() + "/text.wav";
  std::ofstream(text) << "not a wave file";
  struct Case {
    std::string name;
    const wchar_t* message;
  } cases[] = {{text, L"Invalid wave file..."}, {TempDir() + "/missing.wav", L"Error reading wave file"}};
  for (const Case& k : cases) {
    try {
      w->SetFileName(Utf8ToWide(k.name));
      ADD_FAILURE() << k.name;
    } catch (const EMMWaveError& e) {
      EXPECT_EQ(e.Message(), k.message);
    }
    EXPECT_EQ(w->DataSize(), 2000) << "the loaded file stays";
  }
  w->FileMustExist = false;
  w->SetFileName(Utf8ToWide(TempDir() + "/missing.wav"));
  EXPECT_TRUE(w->Empty());
  EXPECT_EQ(w->Position(), -1);
  w->FileMustExist = true;
  w->SetFileName(L"");
  EXPECT_TRUE(w->FileName().empty());
  EXPECT_EQ(c.out->PWaveFormat(), nullptr);
}

// A file of `bytes` bytes of sample data whose header says the rest.
std::string RawWav(const std::string& name, uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                   size_t bytes) {
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
    return s;
  };
  const uint32_t align = channels * bits / 8u;
  const std::string data(bytes, '\x10');
  const std::string body = "WAVEfmt " + le(16, 4) + le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * align, 4) +
                           le(align, 2) + le(bits, 2) + "data" + le(uint32_t(data.size()), 4) + data;
  const std::string path = TempDir() + "/" + name;
  std::ofstream(path, std::ios::binary) << "RIFF" + le(uint32_t(body.size()), 4) + body;
  return path;
}

// Files the chain cannot play are refused when it opens, once, with a box
// that names what is wrong, and nothing reaches the device.
TEST(WaveChain, UnplayableFilesAreRefusedOnceWithAMessage) {
  const struct {
    std::string path;
    const wchar_t* message;
  } cases[] = {
      {MakeWav("alaw.wav", "-r 8000 -c 1 -e a-law", 0.5), L"CCITT A-Law"},
      {RawWav("float.wav", 3, 1, 8000, 32, 4000), L"IEEE Float"},
      {RawWav("deep.wav", 1, 1, 8000, 24, 3000), L"(24 bits, 1 channel) cannot be played"},
      {RawWav("deep2.wav", 1, 2, 8000, 24, 3000), L"(24 bits, 2 channels) cannot be played"},
      {RawWav("1hz.wav", 1, 1, 1, 16, 352800), L"sampling rate is 1 Hz"},
      {RawWav("999hz.wav", 1, 1, 999, 16, 4000), L"sampling rate is 999 Hz"},
      {RawWav("fast.wav", 1, 1, 192001, 16, 4000), L"sampling rate is 192001 Hz"},
      // Rates whose few samples make less than a millisecond, or whose bytes
      // a second do not fit their field: the same box, though they are "empty".
      {RawWav("0hz.wav", 1, 1, 0, 16, 4000), L"sampling rate is 0 Hz"},
      {RawWav("100mhz.wav", 1, 1, 100000000, 16, 4000), L"sampling rate is 100000000 Hz"},
      {RawWav("1ghz.wav", 1, 2, 1073741824, 16, 4000), L"sampling rate is 1073741824 Hz"},
      {RawWav("4ghz.wav", 1, 1, 4000000000u, 8, 4000), L"sampling rate is 4000000000 Hz"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    Chain c;
    c.file->Wave()->SetFileName(Utf8ToWide(k.path));
    ASSERT_NE(c.file->Wave()->GetPWaveFormat(), nullptr);
    c.out->Start();
    EXPECT_FALSE(c.out->IsPlaying());
    EXPECT_FALSE(c.sink->IsOpen());
    EXPECT_EQ(c.stops, 0);
    ASSERT_EQ(c.errors.size(), 1u);
    EXPECT_NE(c.errors[0].find(k.message), std::wstring::npos) << std::string(c.errors[0].begin(), c.errors[0].end());
    EXPECT_FALSE(c.file->IsOpen());
    EXPECT_TRUE(c.sink->Recorded.empty());
  }
  // The rates at the edges still play.
  for (uint32_t rate : {1000u, 192000u}) {
    Chain c;
    c.file->Wave()->SetFileName(Utf8ToWide(RawWav("edge.wav", 1, 1, rate, 16, 4000)));
    c.out->Start();
    EXPECT_TRUE(c.out->IsPlaying()) << rate;
    c.out->Close();
    EXPECT_TRUE(c.errors.empty()) << rate;
  }
}

TEST(PcmConverter, Table) {
  TMMWaveFormat m8{1, 1, 8000, 8000, 1, 8, 0}, s8{1, 2, 8000, 16000, 2, 8, 0};
  TMMWaveFormat m16{1, 1, 8000, 16000, 2, 16, 0}, s16{1, 2, 8000, 32000, 4, 16, 0};
  struct Case {
    const char* what;
    const TMMWaveFormat &from, &to;
    Bytes in, out;
  } cases[] = {
      {"8-bit mono to 16-bit stereo", m8, s16, {0, 128, 255}, {0, 0x80, 0, 0x80, 0, 0, 0, 0, 0, 0x7f, 0, 0x7f}},
      {"8-bit stereo to 16-bit stereo", s8, s16, {1, 200}, {0, 0x81, 0, 0x48}},
      {"16-bit mono to stereo", m16, s16, {0x34, 0x12, 0xff, 0xff}, {0x34, 0x12, 0x34, 0x12, 0xff, 0xff, 0xff, 0xff}},
      {"16-bit stereo unchanged", s16, s16, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"a partial frame is dropped", m16, s16, {1, 2, 3}, {1, 2, 1, 2}},
  };
  for (const Case& k : cases) {
    Bytes out(k.out.size() + 8, 0xee);
    int32_t n = TMMPCMConverter::Convert(k.from, k.in.data(), int32_t(k.in.size()), k.to, out.data());
    out.resize(size_t(n));
    EXPECT_EQ(out, k.out) << k.what;
  }
  int16_t v[] = {20000, -20000, 100};
  TMMVolume::Apply(v, 3, 32768);
  EXPECT_EQ(v[0], 32767);
  EXPECT_EQ(v[1], -32768);
  EXPECT_EQ(v[2], 200);
}

}  // namespace

namespace {

TEST(WaveChain, ReopeningStartsAtTheBeginningUnlessPositioned) {
  std::string path = MakeWav("reopen.wav", "-r 8000 -c 1 -b 16 -e signed", 2);
  const Bytes all = SoxAs16Stereo(path);
  Chain c;
  TMMWave* w = c.file->Wave();
  w->SetFileName(Utf8ToWide(path));
  c.out->Start();
  c.sink->Pull();
  c.sink->Pull();
  c.out->Close();
  EXPECT_EQ(w->Position(), 0);
  c.sink->Recorded.clear();
  c.out->Start();
  c.sink->Pull();
  EXPECT_TRUE(std::equal(c.sink->Recorded.begin(), c.sink->Recorded.end(), all.begin()));
  c.out->Close();
  w->SetPosition(1000);  // set while closed: the next start begins there
  c.sink->Recorded.clear();
  c.out->Start();
  c.sink->Pull();
  EXPECT_TRUE(std::equal(c.sink->Recorded.begin(), c.sink->Recorded.end(), all.begin() + 8000 * 4));
  w->SetIOBufferSize(65536);  // while open: applied to the open file
  EXPECT_EQ(w->IOBufferSize(), 65536);
  c.out->Close();
  EXPECT_TRUE(c.errors.empty());
}

TEST(WaveChain, AssignCopiesFileAndPosition) {
  std::string path = MakeWav("assign.wav", "-r 8000 -c 2 -b 16 -e signed", 1);
  TMMWave a, b;
  a.SetTimeFormat(tfMillisecond);
  a.SetFileName(Utf8ToWide(path));
  a.SetPosition(250);
  int changes = 0;
  b.OnChange = [&](TObject*) { ++changes; };
  b.Assign(&a);
  EXPECT_EQ(changes, 1) << "one change, at the end";
  EXPECT_EQ(b.FileName(), a.FileName());
  EXPECT_EQ(b.TimeFormat(), tfMillisecond);
  EXPECT_EQ(b.Position(), 250);
  EXPECT_EQ(b.DataSize(), 1000);
  b.Assign(nullptr);
  EXPECT_TRUE(b.FileName().empty());
  EXPECT_EQ(b.Position(), -1);
}

}  // namespace
