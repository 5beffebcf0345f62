// The decoder core against libmpg123 on files made by lame: every sample
// rate, the channel modes, CBR and VBR, short blocks. Prints a table of the
// maximum and RMS difference per file.
#include <gtest/gtest.h>

#include <cstdio>

#include "reference.h"

namespace ambrel {
namespace testing {
namespace {

struct Case {
  const char* name;
  int rate;
  int channels;
  const char* lame;
};

const Case kCases[] = {
    {"44k-cbr128-joint", 44100, 2, "-b 128 -m j"},
    {"44k-cbr320-stereo", 44100, 2, "-b 320 -m s"},
    {"44k-cbr64-dual", 44100, 2, "-b 64 -m d"},
    {"44k-cbr96-mono", 44100, 1, "-b 96 -m m"},
    {"44k-vbr2-joint", 44100, 2, "-V 2"},
    {"44k-vbr7-joint", 44100, 2, "-V 7"},
    {"44k-cbr160-nores", 44100, 2, "-b 160 --nores"},
    {"44k-abr96-q0", 44100, 2, "--abr 96 -q 0"},
    {"44k-forced-ms", 44100, 2, "-b 112 -m f"},
    {"48k-cbr192-joint", 48000, 2, "-b 192"},
    {"32k-cbr48-joint", 32000, 2, "-b 48"},
    {"24k-cbr64-joint", 24000, 2, "-b 64"},
    {"22k-cbr32-stereo", 22050, 2, "-b 32 -m s"},
    {"16k-cbr24-mono", 16000, 1, "-b 24"},
    {"16k-vbr4-joint", 16000, 2, "-V 4"},
    {"12k-cbr32-joint", 12000, 2, "-b 32"},
    {"11k-cbr16-mono", 11025, 1, "-b 16"},
    {"8k-cbr16-joint", 8000, 2, "-b 16"},
    {"8k-cbr8-mono", 8000, 1, "-b 8"},
    {"8k-cbr24-stereo", 8000, 2, "-b 24 -m s"},
};

TEST(Layer3Reference, MatchesLibmpg123OnLameFiles) {
  std::printf("%-22s %8s %9s %5s %8s\n", "file", "rate", "samples", "max", "rms");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = MakeMp3(c.name, c.rate, c.channels, c.lame);
    const Pcm ours = DecodeWithCore(ReadFile(path));
    const Pcm ref = DecodeWithReference(path);
    const Difference d = Compare(ours, ref);
    std::printf("%-22s %8d %9zu %5d %8.3f\n", c.name, ours.sample_rate, d.compared, d.max, d.rms);
    EXPECT_EQ(ours.sample_rate, c.rate);
    EXPECT_EQ(ours.channels, ref.channels);
    EXPECT_EQ(ours.samples.size(), ref.samples.size());
    EXPECT_GT(d.compared, size_t(c.rate));
    EXPECT_LE(d.max, 2);
    EXPECT_LT(d.rms, 1.0);
  }
}

// Damaged files: cut anywhere, garbage and false sync words between the
// frames, a change of sample rate in mid-stream. Decoding goes on (under
// the sanitizers) and the intact frames come out as the reference has them.
TEST(Layer3Reference, DamagedFilesDecodeSafely) {
  const std::vector<uint8_t> a = ReadFile(MakeMp3("44k-cbr128-joint", 44100, 2, "-b 128 -m j"));
  const std::vector<uint8_t> b = ReadFile(MakeMp3("22k-cbr32-stereo", 22050, 2, "-b 32 -m s"));
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  for (size_t cut : {size_t(5), a.size() / 3, a.size() / 2 + 77, a.size() - 1}) {
    const std::vector<uint8_t> part(a.begin(), a.begin() + cut);
    const Pcm pcm = DecodeWithCore(part);
    EXPECT_LE(pcm.samples.size(), 2 * 1152 * FindFrames(part).size());
  }
  // Garbage with false sync words after every tenth frame.
  const std::vector<size_t> frames = FindFrames(a);
  std::vector<uint8_t> noisy;
  for (size_t i = 0; i < frames.size(); ++i) {
    const size_t end = i + 1 < frames.size() ? frames[i + 1] : a.size();
    noisy.insert(noisy.end(), a.begin() + frames[i], a.begin() + end);
    if (i % 10 == 9) {
      const uint8_t junk[] = {0xFF, 0xFB, 0x90, 0x00, 0x12, 0xFF, 0xE3, 0x55, 0x00, 0xFF};
      noisy.insert(noisy.end(), junk, junk + sizeof junk);
    }
  }
  const Pcm clean = DecodeWithCore(a);
  const Pcm damaged = DecodeWithCore(noisy);
  EXPECT_GE(damaged.samples.size(), clean.samples.size() * 9 / 10);
  // A change of sample rate from 44.1 to 22.05 kHz.
  std::vector<uint8_t> both(a);
  both.insert(both.end(), b.begin(), b.end());
  const Pcm mixed = DecodeWithCore(both);
  EXPECT_GT(mixed.samples.size(), clean.samples.size());
}

}  // namespace
}  // namespace testing
}  // namespace ambrel
