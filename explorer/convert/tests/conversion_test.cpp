// The voice conversions with the real codec front and wave-file library:
// WAV files of many shapes made by sox, read back by soxi; speech from
// espeak-ng through each mode and back.
#include <gtest/gtest.h>

#include "file_size_limit.h"
#include "host_tools.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert/VoiceConversion.h"
#include "Sorbin.h"

namespace dovrel {
namespace {

std::string Folder() {
  static const std::string folder = hosttools::TempFolder("conversion-test");
  return folder;
}

using hosttools::Shell;

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}
// Files of the test folder named `stem`, or starting with it or with "~"
// and it (temporaries included).
int CountStarting(const std::string& stem) {
  return std::stoi(Shell("ls -a " + Folder() + " | grep -c '^~\\?" + stem + "' || true"));
}
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

std::vector<int16_t> Samples(const std::string& wav) {
  std::string raw = Folder() + "/samples.raw";
  Shell("sox " + wav + " -t raw -e signed -b 16 " + raw);
  std::string bytes = Slurp(raw);
  std::vector<int16_t> s(bytes.size() / 2);
  std::copy(bytes.begin(), bytes.begin() + s.size() * 2, reinterpret_cast<char*>(s.data()));
  return s;
}

// Answers and records what a dialog would show.
struct RecordingView : ConversionView {
  std::vector<std::wstring> begun, warnings, errors, questions;
  std::vector<int> percents;
  bool overwrite = true;
  int cancelAfter = -1;  // progress calls before the user cancels
  void Begin(const std::wstring& t) override { begun.push_back(t); }
  bool Progress(int p) override {
    percents.push_back(p);
    return cancelAfter < 0 || int(percents.size()) < cancelAfter;
  }
  bool AskOverwrite(const std::wstring& t) override {
    questions.push_back(t);
    return overwrite;
  }
  void Warning(const std::wstring& t) override { warnings.push_back(t); }
  void Error(const std::wstring& t) override { errors.push_back(t); }
};

ConvertResult ToVoice(const std::string& path, int mode, ConversionView& view) {
  SetAudioEncoderQuality_A(mode);
  return ConvertWavToVoice(path, mode, view);
}

TEST(ConversionCore, WidensAndMixesAsSpecified) {
  uint8_t wide[8] = {0, 128, 255, 1};
  Expand8To16(wide, 4);
  const int16_t* w = reinterpret_cast<const int16_t*>(wide);
  EXPECT_EQ(std::vector<int16_t>(w, w + 4), (std::vector<int16_t>{-32768, 0, 32512, -32512}));

  int16_t frames[] = {-1, 0, 32767, 32767, -32768, -32768, 3, -6, 100, 200};
  StereoToMono(frames, 5);
  EXPECT_EQ(std::vector<int16_t>(frames, frames + 5), (std::vector<int16_t>{-1, 32767, -32768, -2, 150}));
}

// A low tone comes out as sox's own rate converter makes it.
TEST(ConversionCore, ResamplerFollowsSoxOnALowTone) {
  for (int rate : {11025, 22050, 44100, 48000}) {
    SCOPED_TRACE(rate);
    const std::string wav = Folder() + "/tone.wav", ref = Folder() + "/tone8k.wav";
    Shell("sox -n -r " + std::to_string(rate) + " -b 16 -c 1 " + wav + " synth 1 sine 300 vol 0.5");
    Shell("sox " + wav + " -r 8000 " + ref);
    std::vector<int16_t> src = Samples(wav), expected = Samples(ref), got;
    Resampler r(src.data(), int32_t(src.size()), uint32_t(rate));
    while (!r.done()) {
      std::vector<int16_t> block(5120);
      r.Block(block.data(), 10240);
      got.insert(got.end(), block.begin(), block.end());
    }
    ASSERT_GE(got.size(), expected.size());
    double signal = 0, noise = 0;
    for (size_t i = 100; i + 100 < expected.size(); ++i) {
      signal += double(expected[i]) * expected[i];
      noise += double(expected[i] - got[i]) * (expected[i] - got[i]);
    }
    EXPECT_GT(10 * std::log10(signal / noise), 30.0);
  }
}

// Level in dB of `got` against `ref` (RMS), leaving out `skip` samples at
// either end of both.
double LevelDb(const std::vector<int16_t>& got, const std::vector<int16_t>& ref, size_t skipGot, size_t skipRef) {
  auto rms = [](const std::vector<int16_t>& v, size_t skip) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = skip; i + skip < v.size(); ++i, ++n) sum += double(v[i]) * v[i];
    return std::sqrt(sum / std::max<size_t>(n, 1));
  };
  return 20 * std::log10(std::max(rms(got, skipGot), 1e-3) / rms(ref, skipRef));
}

// The same through the whole conversion and back: a sweep above 4 kHz comes
// back as next to nothing, and a tone in the band at the level that the same
// tone made at 8000 Hz comes back at.
TEST(WavToVoice, NothingAbove4kHzComesBackAsAWhistle) {
  auto through = [](const std::string& stem, const std::string& rate, const std::string& synth) {
    const std::string wav = Folder() + "/" + stem + ".wav";
    Shell("sox -n -r " + rate + " -b 16 -c 1 " + wav + " synth 3 " + synth + " vol 0.5");
    RecordingView view;
    EXPECT_EQ(ToVoice(wav, 2, view), ConvertResult::Converted) << stem;
    std::remove(wav.c_str());
    EXPECT_EQ(ConvertVoiceToWav(Folder() + "/" + stem + ".dvf", view), ConvertResult::Converted) << stem;
    return Samples(wav);
  };
  const std::vector<int16_t> low = through("ref1k", "8000", "sine 1000"), high = through("ref3k", "8000", "sine 3300");
  for (const char* rate : {"11025", "22050", "44100", "48000"}) {
    SCOPED_TRACE(rate);
    const double sweep = LevelDb(through("sweep", rate, "sine 4100-" + std::to_string(std::stoi(rate) * 9 / 20)),
                                 low, 2000, 2000);
    const double tone1k = LevelDb(through("tone", rate, "sine 1000"), low, 2000, 2000);
    const double tone3k = LevelDb(through("tone", rate, "sine 3300"), high, 2000, 2000);
    std::printf("through the conversion from %s Hz: sweep above 4 kHz %.1f dB, tones of 1 kHz %+.2f dB and "
                "3.3 kHz %+.2f dB\n", rate, sweep, tone1k, tone3k);
    EXPECT_LT(sweep, -35.0);
    EXPECT_NEAR(tone1k, 0.0, 0.5);
    EXPECT_NEAR(tone3k, 0.0, 0.5);
  }
}

// Blocks that the whole-file path makes of `frames` source samples at `rate`:
// one more than the blocks before the first output sample whose right-hand
// neighbour is past the end (output sample j stands at j * rate / 8000).
int64_t ExpectedBlocks(int64_t frames, uint32_t rate, int perBlock) {
  if (frames == 0) return 0;
  int64_t j = 0;
  while (int64_t(uint64_t(j) * rate / 8000) + 1 < frames) ++j;
  return j / perBlock + 1;
}

TEST(WavToVoice, EveryShapeToEveryModeAndBack) {
  struct Shape {
    const char* options;
    double seconds;
  } shapes[] = {
      {"-r 8000 -b 16 -c 1", 1.28},   {"-r 8000 -b 16 -c 1", 0.6401}, {"-r 8000 -b 8 -c 1", 0.7},
      {"-r 11025 -b 8 -c 2", 0.9},    {"-r 16000 -b 16 -c 2", 0.33},  {"-r 22050 -b 16 -c 1", 1.0013},
      {"-r 44100 -b 16 -c 2", 0.8},   {"-r 48000 -b 8 -c 2", 0.51},   {"-r 4000 -b 16 -c 1", 0.5},
  };
  const std::string wav = Folder() + "/shape.wav", dvf = Folder() + "/shape.dvf", back = Folder() + "/shape.wav";
  for (const Shape& s : shapes) {
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE(std::string(s.options) + " mode " + std::to_string(mode));
      std::remove(dvf.c_str());
      Shell("sox -n " + std::string(s.options) + " " + wav + " synth " + std::to_string(s.seconds) +
          " sine 200-2000 vol 0.5");
      const int64_t frames = std::stoll(Shell("soxi -s " + wav));
      const uint32_t rate = uint32_t(std::stoul(Shell("soxi -r " + wav)));
      const int perBlock = VoiceBlockPcmBytes(mode) / 2;
      const int64_t blocks = rate == 8000 && Shell("soxi -b " + wav) == "16"
                                 ? (frames + perBlock - 1) / perBlock
                                 : ExpectedBlocks(frames, rate, perBlock);
      RecordingView view;
      ASSERT_EQ(ToVoice(wav, mode, view), ConvertResult::Converted);
      EXPECT_TRUE(view.warnings.empty() && view.errors.empty());
      ASSERT_EQ(view.begun.size(), 1u);
      EXPECT_EQ(view.begun[0], L"'shape.wav'を'shape.dvf'に変換中...");
      EXPECT_EQ(int64_t(Slurp(dvf).size()), blocks * 512);
      ASSERT_FALSE(view.percents.empty());
      EXPECT_EQ(view.percents.back(), 100);
      EXPECT_TRUE(std::is_sorted(view.percents.begin(), view.percents.end()));

      // And back, over the source: the overwrite question first.
      RecordingView back_view;
      ASSERT_EQ(ConvertVoiceToWav(dvf, back_view), ConvertResult::Converted);
      ASSERT_EQ(back_view.questions.size(), 1u);
      EXPECT_EQ(back_view.questions[0], L"このﾌｫﾙﾀﾞは、ﾌｧｲﾙ名'shape.wav'はすでに存在します。\r上書きしますか？");
      EXPECT_EQ(Shell("soxi -r " + back) + Shell("soxi -c " + back) + Shell("soxi -b " + back), "8000116");
      const int64_t decoded = std::stoll(Shell("soxi -s " + back));
      EXPECT_LE(decoded, blocks * perBlock);
      EXPECT_GT(decoded, (blocks - 1) * perBlock);
    }
  }
}

TEST(WavToVoice, BlockEdgesOfTheStreamingPath) {
  // 10241 data bytes in SP: two blocks, the second from one byte and zeros;
  // no data at all: an empty voice file, counted as converted.
  struct Case {
    int dataBytes, blocks;
  } cases[] = {{10241, 2}, {10240, 1}, {0, 0}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataBytes);
    const std::string path = Folder() + "/edge.wav";
    SorbinHandle w = WriteWaveHeader(path.c_str(), 16, 1, 8000);
    std::string data(size_t(c.dataBytes), '\x11');
    WriteWaveFile(w, data.data(), int32_t(data.size()));
    CloseWriteWaveFile(w);
    std::remove((Folder() + "/edge.dvf").c_str());
    RecordingView view;
    EXPECT_EQ(ToVoice(path, 0, view), ConvertResult::Converted);
    EXPECT_EQ(Slurp(Folder() + "/edge.dvf").size(), size_t(c.blocks) * 512);
  }
}

std::string RawWav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data) {
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
    return s;
  };
  std::string fmt = le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * channels * bits / 8, 4) +
                    le(channels * bits / 8, 2) + le(bits, 2);
  std::string body = "WAVEfmt " + le(16, 4) + fmt + "data" + le(uint32_t(data.size()), 4) + data;
  return "RIFF" + le(uint32_t(body.size()), 4) + body;
}

TEST(WavToVoice, ShapesItCannotReadAreRefusedAndTheOldTargetStays) {
  const std::string pcm(4000, '\x20');
  struct Case {
    const char* what;
    std::string bytes;  // empty: made by sox
    const char* sox;
    const wchar_t* message;
  } cases[] = {
      {"zero rate", RawWav(1, 1, 0, 16, pcm), nullptr, L"このファイルフォーマット"},
      {"1 Hz", RawWav(1, 1, 1, 16, pcm), nullptr, L"このファイルフォーマット"},
      {"999 Hz", RawWav(1, 2, 999, 8, pcm), nullptr, L"このファイルフォーマット"},
      {"above 192 kHz", RawWav(1, 1, 192001, 16, pcm), nullptr, L"このファイルフォーマット"},
      {"24-bit", "", "-r 8000 -b 24 -c 1", L"このファイルフォーマット"},
      {"A-law", "", "-r 8000 -e a-law -c 1", L"このファイルフォーマット"},
      {"three channels", "", "-r 8000 -b 16 -c 3", L"このファイルフォーマット"},
      {"float", "", "-r 8000 -e floating-point -b 32 -c 1", L"このファイルフォーマット"},
      {"no header", "not a wave file at all", nullptr, L"ﾌｧｲﾙが開けません。! (bad.wav)"},
  };
  const std::string path = Folder() + "/bad.wav", target = Folder() + "/bad.dvf";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.sox)
      Shell("sox -n " + std::string(c.sox) + " " + path + " synth 0.5 sine 300");
    else
      Put(path, c.bytes);
    Put(target, "the old voice file");
    RecordingView view;
    EXPECT_EQ(ToVoice(path, 1, view), ConvertResult::Skipped);
    ASSERT_EQ(view.warnings.size(), 1u);
    EXPECT_EQ(view.warnings[0].find(c.message), 0u) << std::string(view.warnings[0].begin(), view.warnings[0].end());
    EXPECT_EQ(Slurp(target), "the old voice file");
    EXPECT_EQ(CountStarting("bad.dvf"), 1);
  }
  // Not a ".wav" name, or no such file: passed over in silence.
  RecordingView view;
  EXPECT_EQ(ToVoice(Folder() + "/bad.dvf", 0, view), ConvertResult::Skipped);
  EXPECT_EQ(ToVoice(Folder() + "/none.wav", 0, view), ConvertResult::Skipped);
  EXPECT_TRUE(view.warnings.empty());
}

TEST(Conversions, CancelAndDeclineLeaveTheOldTargetAsItWas) {
  const std::string wav = Folder() + "/long.wav", dvf = Folder() + "/long.dvf";
  Shell("sox -n -r 8000 -b 16 -c 1 " + wav + " synth 8 sine 440");
  Shell("sox -n -r 8000 -b 16 -c 1 " + Folder() + "/other.wav synth 8 sine 440");
  RecordingView first;
  ASSERT_EQ(ToVoice(Folder() + "/other.wav", 2, first), ConvertResult::Converted);
  const std::string voice = Slurp(Folder() + "/other.dvf");

  for (int direction = 0; direction < 2; ++direction) {
    const std::string source = direction ? Folder() + "/other.dvf" : wav;
    const std::string target = direction ? Folder() + "/other.wav" : dvf;
    const std::string old = direction ? Slurp(target) : "an older voice file";
    if (!direction) Put(target, old);
    auto convert = [&](RecordingView& v) {
      return direction ? ConvertVoiceToWav(source, v) : ToVoice(source, 2, v);
    };
    RecordingView cancel;
    cancel.cancelAfter = 3;
    EXPECT_EQ(convert(cancel), ConvertResult::Cancelled);
    EXPECT_EQ(cancel.percents.size(), 3u);
    EXPECT_EQ(Slurp(target), old);
    RecordingView decline;
    decline.overwrite = false;
    EXPECT_EQ(convert(decline), ConvertResult::Skipped);
    EXPECT_EQ(decline.questions.size(), 1u);
    EXPECT_TRUE(decline.begun.empty());
    EXPECT_EQ(Slurp(target), old);
    // No temporary file is left behind.
    EXPECT_EQ(CountStarting(direction ? "other.wav" : "long.dvf"), 1);
  }
  EXPECT_EQ(Slurp(Folder() + "/other.dvf"), voice);
}

// A disk with room for 4 KiB of any one file: a conversion whose target does
// not fit says so once and leaves the old target as it was, in both
// directions, with no temporary left.
TEST(Conversions, AFullDiskLeavesTheOldTargetAndSaysSo) {
  const std::string wav = Folder() + "/full.wav", dvf = Folder() + "/full.dvf";
  Shell("sox -n -r 8000 -b 16 -c 1 " + wav + " synth 8 sine 440");
  RecordingView make;
  ASSERT_EQ(ToVoice(wav, 2, make), ConvertResult::Converted);
  const std::string voice = Slurp(dvf), wave = Slurp(wav);
  ASSERT_GT(voice.size(), 4096u);

  for (int direction = 0; direction < 2; ++direction) {
    SCOPED_TRACE(direction ? "voice to WAV" : "WAV to voice");
    const std::string source = direction ? dvf : wav, target = direction ? wav : dvf;
    const std::string old = "the user's older file";
    Put(source, direction ? voice : wave);
    Put(target, old);
    RecordingView view;
    ConvertResult result;
    {
      hosttools::FileSizeLimit disk(4096);
      ASSERT_TRUE(disk.Set());
      result = direction ? ConvertVoiceToWav(source, view) : ToVoice(source, 2, view);
    }
    EXPECT_EQ(result, ConvertResult::Skipped);
    EXPECT_EQ(view.warnings, std::vector<std::wstring>{direction ? L"Write error! (full.wav)" : L"Write error! (full.dvf)"});
    EXPECT_TRUE(view.errors.empty());
    EXPECT_EQ(Slurp(target), old);
    EXPECT_EQ(CountStarting(direction ? "full.wav" : "full.dvf"), 1) << "no temporary left";
  }
}

// With no older target, a cancel keeps what was written, as a file of whole
// blocks that the conversion counts; the temporary that a conversion killed
// part way left behind goes when the next one to that target starts, and
// files of other names stay.
TEST(Conversions, CancelWithoutAnOldTargetKeepsThePartAndLeftoversGo) {
  const std::string wav = Folder() + "/part.wav", dvf = Folder() + "/part.dvf";
  Shell("sox -n -r 8000 -b 16 -c 1 " + wav + " synth 8 sine 440");
  RecordingView make;
  ASSERT_EQ(ToVoice(wav, 2, make), ConvertResult::Converted);
  const std::string whole = Slurp(dvf);

  for (int direction = 0; direction < 2; ++direction) {
    SCOPED_TRACE(direction ? "voice to WAV" : "WAV to voice");
    const std::string source = direction ? dvf : wav, target = direction ? wav : dvf;
    if (direction) Put(dvf, whole);
    std::remove(target.c_str());
    const std::string leftover = Folder() + (direction ? "/~part.wav.tmp" : "/~part.dvf.tmp");
    const std::string others[] = {target + ".tmp", Folder() + (direction ? "/~part.wav" : "/~part.dvf")};
    Put(leftover, "left by a conversion that was killed");
    for (const std::string& other : others) Put(other, "the user's own");
    RecordingView cancel;
    cancel.cancelAfter = 3;
    EXPECT_EQ(direction ? ConvertVoiceToWav(source, cancel) : ToVoice(source, 2, cancel), ConvertResult::Partial);
    const std::string part = Slurp(target);
    if (direction) {
      EXPECT_EQ(Shell("soxi -r " + target), "8000");
      const int samples = std::stoi(Shell("soxi -s " + target));
      EXPECT_GT(samples, 0);
      EXPECT_LT(samples, 8 * 8000);
    } else {
      EXPECT_GT(part.size(), 0u);
      EXPECT_LT(part.size(), whole.size());
      EXPECT_EQ(part.size() % 512, 0u);
      EXPECT_EQ(part, whole.substr(0, part.size()));
    }
    EXPECT_FALSE(Exists(leftover)) << "no temporary left, old or new";
    for (const std::string& other : others) {
      EXPECT_EQ(Slurp(other), "the user's own");
      std::remove(other.c_str());
    }
    EXPECT_EQ(CountStarting(direction ? "part.wav" : "part.dvf"), 1);
  }
}

// A read-only target is never replaced, even by a program that may write
// it (these tests run as root): the question is asked and answered Yes,
// then the write fails with its box, before anything is written, and the
// old file keeps its bytes and its mode. A target made read-only while the
// conversion runs is not replaced either.
TEST(Conversions, AReadOnlyTargetIsNeverReplaced) {
  const std::string wav = Folder() + "/ro-target.wav", dvf = Folder() + "/ro-target.dvf";
  Shell("sox -n -r 8000 -b 16 -c 1 " + wav + " synth 3 sine 440");
  RecordingView make;
  ASSERT_EQ(ToVoice(wav, 2, make), ConvertResult::Converted);
  const std::string voice = Slurp(dvf), wave = Slurp(wav);

  for (const bool during : {false, true}) {
    for (int direction = 0; direction < 2; ++direction) {
      SCOPED_TRACE(std::string(direction ? "voice to WAV" : "WAV to voice") +
                   (during ? ", made read-only while it runs" : ""));
      const std::string source = direction ? dvf : wav, target = direction ? wav : dvf;
      const std::string old(direction ? 16044 : 15360, 'o');
      chmod(source.c_str(), 0644);
      chmod(target.c_str(), 0644);
      Put(source, direction ? voice : wave);
      Put(target, old);
      if (!during) chmod(target.c_str(), 0444);
      struct LockingView : RecordingView {
        std::string target;
        bool lock = false;
        bool Progress(int p) override {
          if (lock && percents.empty()) chmod(target.c_str(), 0444);
          return RecordingView::Progress(p);
        }
      } view;
      view.target = target;
      view.lock = during;
      const ConvertResult result = direction ? ConvertVoiceToWav(source, view) : ToVoice(source, 2, view);
      EXPECT_EQ(result, ConvertResult::Skipped);
      EXPECT_EQ(view.questions.size(), 1u);
      const std::wstring box = direction ? L"Write error! (ro-target.wav)" : L"Write error! (ro-target.dvf)";
      EXPECT_EQ(view.warnings, std::vector<std::wstring>{box});
      EXPECT_TRUE(view.errors.empty());
      EXPECT_EQ(view.begun.size(), during ? 1u : 0u) << "a refused target is not begun";
      EXPECT_EQ(Slurp(target), old);
      EXPECT_EQ(ModeOf(target), 0444u);
      EXPECT_EQ(CountStarting(direction ? "ro-target.wav" : "ro-target.dvf"), 1) << "no temporary left";
    }
  }
}

TEST(Conversions, ReadOnlySourcesAreConverted) {
  const std::string wav = Folder() + "/ro.wav";
  Shell("sox -n -r 22050 -b 16 -c 1 " + wav + " synth 0.4 sine 440");
  chmod(wav.c_str(), 0444);
  RecordingView view;
  EXPECT_EQ(ToVoice(wav, 0, view), ConvertResult::Converted);
  std::remove(wav.c_str());
  chmod((Folder() + "/ro.dvf").c_str(), 0444);
  EXPECT_EQ(ConvertVoiceToWav(Folder() + "/ro.dvf", view), ConvertResult::Converted);
  EXPECT_EQ(Shell("soxi -r " + wav), "8000");
  EXPECT_TRUE(view.warnings.empty());
}

TEST(VoiceToWav, ShortBrokenAndOddVoiceFiles) {
  const std::string wav = Folder() + "/v.wav";
  Shell("sox -n -r 8000 -b 16 -c 1 " + wav + " synth 1.53 sine 300-900");
  RecordingView make;
  ASSERT_EQ(ToVoice(wav, 1, make), ConvertResult::Converted);
  const std::string voice = Slurp(Folder() + "/v.dvf");
  ASSERT_EQ(voice.size(), 3u * 512);

  // Shorter than one block, an empty one included: no voice file.
  for (size_t n : {size_t(0), size_t(100), size_t(511)}) {
    Put(Folder() + "/short.dvf", voice.substr(0, n));
    RecordingView view;
    EXPECT_EQ(ConvertVoiceToWav(Folder() + "/short.dvf", view), ConvertResult::Skipped);
    ASSERT_EQ(view.warnings.size(), 1u);
    EXPECT_EQ(view.warnings[0], L"dvfファイルではありません。 (short.dvf)");
    EXPECT_FALSE(Exists(Folder() + "/short.wav"));
  }

  // Three blocks show 33, 66 and 100; 1000 bytes give two blocks.
  RecordingView three;
  ASSERT_EQ(ConvertVoiceToWav(Folder() + "/v.dvf", three), ConvertResult::Converted);
  EXPECT_EQ(three.percents, (std::vector<int>{33, 66, 100}));
  EXPECT_EQ(Shell("soxi -s " + wav), std::to_string(3 * 4080));
  Put(Folder() + "/odd.dvf", voice.substr(0, 1000));
  RecordingView odd;
  ASSERT_EQ(ConvertVoiceToWav(Folder() + "/odd.dvf", odd), ConvertResult::Converted);
  EXPECT_EQ(Shell("soxi -s " + Folder() + "/odd.wav"), std::to_string(2 * 4080));

  // A block of noise in the middle keeps its place as silence.
  std::string broken = voice;
  for (size_t i = 512; i < 1024; ++i) broken[i] = char(0xFF);
  Put(Folder() + "/broken.dvf", broken);
  RecordingView view;
  ASSERT_EQ(ConvertVoiceToWav(Folder() + "/broken.dvf", view), ConvertResult::Converted);
  EXPECT_EQ(Shell("soxi -s " + Folder() + "/broken.wav"), std::to_string(3 * 4080));
  const std::vector<int16_t> samples = Samples(Folder() + "/broken.wav");
  ASSERT_EQ(samples.size(), 3u * 4080);
  EXPECT_TRUE(std::all_of(samples.begin() + 4080, samples.begin() + 8160, [](int16_t s) { return s == 0; }));
  EXPECT_FALSE(std::all_of(samples.begin(), samples.begin() + 4080, [](int16_t s) { return s == 0; }));
}

// Segmental SNR in dB of `got` against `ref` at the lag that fits best.
double SegmentalSnr(const std::vector<int16_t>& ref, const std::vector<int16_t>& got) {
  auto at = [&](int lag) {
    double sum = 0;
    int segments = 0;
    for (size_t start = 6000; start + 80 + 6000 < std::min(ref.size(), got.size()); start += 80) {
      double s = 0, n = 0;
      for (size_t i = start; i < start + 80; ++i) {
        const double r = ref[i], g = got[size_t(int64_t(i) + lag)];
        s += r * r;
        n += (r - g) * (r - g);
      }
      if (s < 80.0 * 300 * 300) continue;  // silence says nothing
      sum += std::clamp(10 * std::log10(s / (n + 1)), -10.0, 35.0);
      ++segments;
    }
    return segments ? sum / segments : -100.0;
  };
  double best = -100;
  for (int lag = -5200; lag < 5200; ++lag) best = std::max(best, at(lag));
  return best;
}

TEST(Conversions, SpeechRoundTripIsBetterInTheHigherModes) {
  const std::string speech = Folder() + "/speech.wav", ref = Folder() + "/speech8k.wav";
  ASSERT_EQ(Shell("espeak-ng -v en-us -s 150 -w " + speech +
                " 'The quick brown fox jumps over the lazy dog, and then it sleeps.' && echo ok"),
            "ok");
  ASSERT_NE(Shell("soxi -r " + speech), "8000");  // the whole-file path
  Shell("sox " + speech + " -r 8000 " + ref);
  const std::vector<int16_t> reference = Samples(ref);
  double snr[3];
  for (int mode = 0; mode < 3; ++mode) {
    const std::string copy = Folder() + "/speech" + std::to_string(mode) + ".wav";
    Shell("cp " + speech + " " + copy);
    RecordingView view;
    ASSERT_EQ(ToVoice(copy, mode, view), ConvertResult::Converted);
    std::remove(copy.c_str());
    ASSERT_EQ(ConvertVoiceToWav(Folder() + "/speech" + std::to_string(mode) + ".dvf", view),
              ConvertResult::Converted);
    snr[mode] = SegmentalSnr(reference, Samples(copy));
    std::printf("segmental SNR mode %d: %.2f dB\n", mode, snr[mode]);
  }
  EXPECT_GT(snr[0], 2.0);
  EXPECT_GT(snr[1], snr[0]);
  EXPECT_GT(snr[2], snr[1]);
}

}  // namespace
}  // namespace dovrel
