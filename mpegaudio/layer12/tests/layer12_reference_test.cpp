// Layer I and II through the mpeg_* interface against libmpg123 (generic
// decoder): files made by twolame and ffmpeg at the MPEG-1 and MPEG-2 rates
// in every channel mode, random frames that use every allocation table and
// class, the channel selections, positioning, damaged and free-format files.
// Prints a table of the largest and RMS difference per file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "decoder_handle.h"
#include "random_frames.h"
#include "reference.h"

namespace ambrel {
namespace testing {
namespace {

using Opened = DecoderHandle;

void RunTool(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Encodes (once) the test signal with twolame or ffmpeg.
std::string Encode(const std::string& name, int rate, int channels, const std::string& command) {
  const std::string path = FixtureDir() + "/" + name + ".mp2";
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    return path;
  }
  const std::string wav = MakeSignal(rate, channels, 3.0);
  const std::string temp = path + ".part" + std::to_string(getpid());
  if (command == "ffmpeg")
    RunTool("ffmpeg -v error -y -i " + wav + " -c:a mp2 -b:a " + (channels == 2 ? "192k" : "96k") + " -f mp2 " + temp);
  else
    RunTool("twolame --quiet " + command + " " + wav + " " + temp);
  std::rename(temp.c_str(), path.c_str());
  return path;
}

struct Result {
  Difference d;
  size_t ours = 0, ref = 0;
};

Result CompareWithReference(const std::string& path, const char* name, int rate) {
  Opened opened(path);
  EXPECT_EQ(opened.open(), 0) << name;
  const Pcm ref = DecodeWithReference(path);
  Result r;
  const Pcm ours = AsPcm(opened.ReadAll(), ref.channels);
  r.d = Compare(ours, ref);
  r.ours = ours.samples.size();
  r.ref = ref.samples.size();
  TMpegFileInfo info;
  mpeg_GetFileInfo(opened.handle(), &info);
  const int32_t playback = info.PlayBackRate;  // a field of a packed record
  std::printf("%-26s %6d %9zu %5d %8.3f\n", name, playback, r.d.compared, r.d.max, r.d.rms);
  EXPECT_EQ(playback, rate) << name;
  EXPECT_EQ(ref.sample_rate, rate) << name;
  return r;
}

void ExpectClose(const Result& r, const char* name) {
  EXPECT_EQ(r.ours, r.ref) << name;
  EXPECT_GT(r.d.compared, size_t(1000)) << name;
  EXPECT_LE(r.d.max, 1) << name;
  EXPECT_LT(r.d.rms, 1.0) << name;
}

struct EncodedCase {
  const char* name;
  int rate;
  int channels;
  const char* command;  // twolame options, or "ffmpeg"
};

const EncodedCase kEncoded[] = {
    {"l2-48k-192-stereo", 48000, 2, "-b 192 -m s"},
    {"l2-48k-64-joint", 48000, 2, "-b 64 -m j"},
    {"l2-48k-56-mono", 48000, 1, "-b 56 -m m"},
    {"l2-44k-128-joint", 44100, 2, "-b 128 -m j"},
    {"l2-44k-96-joint", 44100, 2, "-b 96 -m j"},
    {"l2-44k-384-stereo", 44100, 2, "-b 384 -m s"},
    {"l2-44k-160-dual", 44100, 2, "-b 160 -m d"},
    {"l2-44k-32-mono", 44100, 1, "-b 32 -m m"},
    {"l2-44k-192-crc", 44100, 2, "-b 192 -m j -p"},
    {"l2-32k-48-mono", 32000, 1, "-b 48 -m m"},
    {"l2-32k-96-joint", 32000, 2, "-b 96 -m j"},
    {"l2-32k-224-stereo", 32000, 2, "-b 224 -m s"},
    {"l2-24k-160-stereo", 24000, 2, "-b 160 -m s"},
    {"l2-24k-64-joint", 24000, 2, "-b 64 -m j"},
    {"l2-22k-96-joint", 22050, 2, "-b 96 -m j"},
    {"l2-22k-32-mono", 22050, 1, "-b 32 -m m"},
    {"l2-16k-48-dual", 16000, 2, "-b 48 -m d"},
    {"l2-16k-8-mono", 16000, 1, "-b 8 -m m"},
    {"l2-44k-ffmpeg-stereo", 44100, 2, "ffmpeg"},
    {"l2-48k-ffmpeg-mono", 48000, 1, "ffmpeg"},
};

TEST(Layer12Reference, EncodedFilesMatchLibmpg123) {
  std::printf("%-26s %6s %9s %5s %8s\n", "file", "rate", "samples", "max", "rms");
  for (const EncodedCase& c : kEncoded) {
    SCOPED_TRACE(c.name);
    const std::string path = Encode(c.name, c.rate, c.channels, c.command);
    ExpectClose(CompareWithReference(path, c.name, c.rate), c.name);
  }
}

// Random frames: every Layer I allocation and both layers' intensity bounds,
// every Layer II table (3-B.2a to d and the half-rate one) and class.
TEST(Layer12Reference, RandomFramesMatchLibmpg123) {
  struct RandomCase {
    const char* name;
    int rate;
    RandomStream spec;
  };
  auto make = [](int layer, int version, int rate, int bitrate, int mode, int ext, uint32_t seed) {
    RandomStream s;
    s.layer = layer;
    s.version_bits = version;
    s.rate_index = rate;
    s.bitrate_index = bitrate;
    s.mode = mode;
    s.mode_extension = ext;
    s.seed = seed;
    return s;
  };
  const RandomCase cases[] = {
      {"l1-44k-stereo", 44100, make(1, 3, 0, 12, 0, 0, 1)},
      {"l1-48k-joint-4", 48000, make(1, 3, 1, 10, 1, 0, 2)},
      {"l1-32k-joint-16", 32000, make(1, 3, 2, 14, 1, 3, 3)},
      {"l1-44k-dual", 44100, make(1, 3, 0, 8, 2, 0, 4)},
      {"l1-48k-mono", 48000, make(1, 3, 1, 6, 3, 0, 5)},
      {"l1-22k-joint-8", 22050, make(1, 2, 0, 12, 1, 1, 6)},
      {"l1-16k-mono", 16000, make(1, 2, 2, 9, 3, 0, 7)},
      {"l2a-48k-joint-12", 48000, make(2, 3, 1, 11, 1, 2, 8)},
      {"l2a-44k-mono", 44100, make(2, 3, 0, 4, 3, 0, 9)},
      {"l2b-44k-stereo", 44100, make(2, 3, 0, 11, 0, 0, 10)},
      {"l2b-32k-joint-4", 32000, make(2, 3, 2, 14, 1, 0, 11)},
      {"l2b-44k-mono", 44100, make(2, 3, 0, 10, 3, 0, 12)},
      {"l2c-48k-stereo", 48000, make(2, 3, 1, 5, 0, 0, 13)},
      {"l2c-44k-mono", 44100, make(2, 3, 0, 2, 3, 0, 14)},
      {"l2d-32k-joint-8", 32000, make(2, 3, 2, 6, 1, 1, 15)},
      {"l2d-32k-mono", 32000, make(2, 3, 2, 1, 3, 0, 16)},
      {"l2-24k-joint-16", 24000, make(2, 2, 1, 14, 1, 3, 17)},
      {"l2-22k-dual", 22050, make(2, 2, 0, 12, 2, 0, 18)},
      {"l2-16k-mono", 16000, make(2, 2, 2, 10, 3, 0, 19)},
  };
  std::printf("%-26s %6s %9s %5s %8s\n", "random frames", "rate", "samples", "max", "rms");
  for (const RandomCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = FixtureDir() + "/random-" + c.name + ".mp2";
    WriteFile(path, MakeRandomFrames(c.spec));
    ExpectClose(CompareWithReference(path, c.name, c.rate), c.name);
  }
}

// Each selection against what it is made of: a channel of libmpg123's
// stereo decode, or their mean.
TEST(Layer12Reference, ChannelSelections) {
  struct Mode {
    TChannelMode mode;
    int channel;
    const char* name;
  };
  const Mode modes[] = {{cmLeft, 0, "left"}, {cmRight, 1, "right"}, {cmDownMix, 2, "downmix"}};
  for (const EncodedCase& c : {kEncoded[1], kEncoded[6], kEncoded[13]}) {
    const std::string path = Encode(c.name, c.rate, c.channels, c.command);
    const Pcm stereo = DecodeWithReference(path);
    for (const Mode& m : modes) {
      SCOPED_TRACE(std::string(c.name) + " " + m.name);
      Opened opened(path, m.mode);
      const Pcm ref = Channel(stereo, m.channel);
      const Pcm ours = AsPcm(opened.ReadAll(), 1);
      const Difference d = Compare(ours, ref);
      std::printf("%-26s %-8s %5d %8.3f\n", c.name, m.name, d.max, d.rms);
      EXPECT_EQ(ours.samples.size(), ref.samples.size());
      EXPECT_LE(d.max, 1);
    }
  }
}

// Seeks, with and without exact positioning, land on the frame they
// report: the PCM from there is libmpg123's decode of the file cut where
// the frame starts (Layer II keeps nothing from frame to frame but the
// synthesis, which both start empty). libmpg123 finds as many frames.
TEST(Layer12Reference, PositioningLandsOnTheFrame) {
  for (const EncodedCase& c : {kEncoded[3], kEncoded[0], kEncoded[14], kEncoded[16]}) {
    const std::string path = Encode(c.name, c.rate, c.channels, c.command);
    const std::vector<uint8_t> data = ReadFile(path);
    const std::vector<size_t> packets = Layer2Frames(data);
    const int n = int(packets.size());
    ASSERT_GT(n, 40);
    const size_t frame_values = size_t(1152) * size_t(c.channels);
    EXPECT_EQ(DecodeWithReference(path).samples.size(), size_t(n) * frame_values);
    for (bool exact : {false, true})
      for (int frame : {1, 7, n / 2, 5, n - 10}) {
        SCOPED_TRACE(std::string(c.name) + " frame " + std::to_string(frame) + (exact ? " exact" : ""));
        Opened opened(path, cmBoth, exact);
        ASSERT_EQ(mpeg_SetPosition(opened.handle(), (frame * 5 + 11) % n), 0);
        ASSERT_EQ(mpeg_SetPosition(opened.handle(), frame), 0);
        EXPECT_EQ(mpeg_GetPosition(opened.handle()), frame);
        const std::vector<int16_t> ours = opened.ReadAll(4608, 6 * frame_values);
        const size_t end = size_t(std::min(frame + 8, n - 1));
        const std::string cut = FixtureDir() + "/l2-seek-cut.mp2";
        WriteFile(cut, std::vector<uint8_t>(data.begin() + long(packets[size_t(frame)]),
                                            data.begin() + long(packets[end])));
        const Pcm ref = DecodeWithReference(cut);
        const size_t count = std::min({ours.size(), ref.samples.size(), 6 * frame_values});
        ASSERT_GE(count, size_t(5) * frame_values);
        int worst = 0;
        for (size_t i = 0; i < count; ++i) worst = std::max(worst, std::abs(ours[i] - ref.samples[i]));
        EXPECT_LE(worst, 1);
      }
  }
}

// Damaged files: cut frames and flipped bits in the allocation fields play
// on safely (under the sanitizers), never more than a frame of PCM per frame.
TEST(Layer12Reference, DamagedFilesPlaySafely) {
  const std::string path = Encode(kEncoded[3].name, kEncoded[3].rate, 2, kEncoded[3].command);
  const std::vector<uint8_t> data = ReadFile(path);
  const std::vector<size_t> packets = Layer2Frames(data);
  ASSERT_GT(packets.size(), 20u);
  std::mt19937 rng(5);
  for (int variant = 0; variant < 12; ++variant) {
    std::vector<uint8_t> damaged;
    if (variant < 4) {
      // Frames cut short at random points.
      for (size_t i = 0; i + 1 < packets.size(); ++i) {
        const size_t length = size_t(packets[i + 1] - packets[i]);
        const size_t keep = i % 3 == 0 ? rng() % length : length;
        damaged.insert(damaged.end(), data.begin() + long(packets[i]), data.begin() + long(packets[i] + keep));
      }
    } else {
      // Bits flipped in the first bytes after each header: allocation,
      // scale-factor selection and scale factors.
      damaged = data;
      for (size_t p : packets)
        for (int k = 0; k < 3; ++k) damaged[p + 4 + rng() % 24] ^= uint8_t(1u << (rng() % 8));
    }
    const std::string out = FixtureDir() + "/l2-damaged.mp2";
    WriteFile(out, damaged);
    Opened opened(out);
    if (opened.open() != 0) continue;
    const std::vector<int16_t> pcm = opened.ReadAll(10000);
    EXPECT_LE(pcm.size(), packets.size() * 2 * 1152) << variant;
  }
}

// A free-format stream (bit-rate index 0) is refused as a whole: no header
// found inside its frame data is taken for the first one.
TEST(Layer12Reference, FreeFormatIsRefused) {
  const std::string path = FixtureDir() + "/free-format.mp3";
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
  } else {
    const std::string temp = path + ".part" + std::to_string(getpid());
    RunTool("lame --quiet --freeformat -b 320 " + MakeSignal(44100, 2, 3.0) + " " + temp);
    std::rename(temp.c_str(), path.c_str());
  }
  Opened opened(path);
  EXPECT_EQ(opened.load(), MPEG_ERR_NO_HEADER);
}

}  // namespace
}  // namespace testing
}  // namespace ambrel
