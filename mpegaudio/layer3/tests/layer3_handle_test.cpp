// Decoding through the mpeg_* interface: PCM against libmpg123 in every
// channel mode, positioning against the full decode, the end of the data,
// short files and two handles on two threads.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "mpegaudio.h"
#include "reference.h"

namespace ambrel {
namespace testing {
namespace {

class Opened {
 public:
  explicit Opened(const std::string& path, TChannelMode mode = cmBoth, bool exact = false) {
    int32_t error = 0;
    h_ = mpeg_Init(&error, nullptr, nullptr);
    EXPECT_NE(h_, nullptr);
    mpeg_SetChannelMode(h_, mode);
    mpeg_SetExactPosition(h_, exact);
    EXPECT_EQ(mpeg_SetFileName(h_, path.c_str()), 0) << path;
    EXPECT_EQ(mpeg_OpenFile(h_), 0);
  }
  ~Opened() { mpeg_Done(&h_); }
  HMPEG handle() const { return h_; }

  // Reads until done in pieces of `piece` bytes.
  std::vector<int16_t> ReadAll(int piece = 10000) {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> chunk(piece);
    for (int guard = 0; guard < 100000; ++guard) {
      const int32_t n = mpeg_ReadDataBytes(h_, chunk.data(), piece);
      EXPECT_GE(n, 0);
      if (n <= 0) break;
      if (mpeg_GetDone(h_) & 0xFF) {
        // The call that reaches the end returns the rest; from then on
        // every call gives 4 zero bytes.
        if (n == 4 && std::memcmp(chunk.data(), "\0\0\0\0", 4) == 0) break;
      }
      bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

 private:
  HMPEG h_ = nullptr;
};

Pcm AsPcm(std::vector<int16_t> samples, int channels) {
  Pcm pcm;
  pcm.channels = channels;
  pcm.samples = std::move(samples);
  return pcm;
}

// libmpg123's own "right only" and "mix" outputs differ from the channels
// of its stereo output (ffmpeg agrees with the stereo output), so each mode
// is compared with what it should be made of: the stereo decode's left or
// right channel, or their mean.
Pcm Channel(const Pcm& stereo, int which) {
  Pcm out;
  out.channels = 1;
  for (size_t i = 0; i + 1 < stereo.samples.size(); i += 2) {
    const int l = stereo.samples[i], r = stereo.samples[i + 1];
    out.samples.push_back(static_cast<int16_t>(which == 0 ? l : which == 1 ? r : (l + r) / 2));
  }
  return out;
}

TEST(Layer3Handle, ChannelModesMatchLibmpg123) {
  struct Mode {
    TChannelMode mode;
    int channel;  // of the stereo reference: 0 left, 1 right, 2 mean; -1 both
    const char* name;
  };
  const Mode modes[] = {{cmBoth, -1, "both"}, {cmLeft, 0, "left"}, {cmRight, 1, "right"}, {cmDownMix, 2, "downmix"}};
  struct File {
    const char* name;
    int rate;
    const char* lame;
  };
  const File files[] = {{"44k-cbr128-joint", 44100, "-b 128 -m j"},
                        {"44k-cbr64-dual", 44100, "-b 64 -m d"},
                        {"22k-cbr32-stereo", 22050, "-b 32 -m s"}};
  std::printf("%-22s %-8s %5s %8s\n", "file", "mode", "max", "rms");
  for (const File& file : files) {
    const std::string path = MakeMp3(file.name, file.rate, 2, file.lame);
    const Pcm stereo = DecodeWithReference(path);
    ASSERT_EQ(stereo.channels, 2);
    for (const Mode& m : modes) {
      SCOPED_TRACE(std::string(file.name) + " " + m.name);
      Opened opened(path, m.mode);
      const Pcm ref = m.channel < 0 ? stereo : Channel(stereo, m.channel);
      const Pcm ours = AsPcm(opened.ReadAll(), ref.channels);
      const Difference d = Compare(ours, ref);
      std::printf("%-22s %-8s %5d %8.3f\n", file.name, m.name, d.max, d.rms);
      EXPECT_EQ(ours.samples.size(), ref.samples.size());
      EXPECT_LE(d.max, 2);
      EXPECT_LT(d.rms, 1.0);
    }
    // Left only is what libmpg123 gives for it too.
    Opened left(path, cmLeft);
    EXPECT_LE(Compare(AsPcm(left.ReadAll(), 1), DecodeWithReference(path, 1)).max, 2);
  }
}

TEST(Layer3Handle, PositioningContinuesAsTheFullDecode) {
  const std::string path = MakeMp3("44k-vbr2-joint", 44100, 2, "-V 2");
  const std::vector<int16_t> full = Opened(path).ReadAll();
  const int frame_samples = 2 * 1152;
  for (int i = 0; i < 10; ++i) {
    const int32_t frame = std::vector<int32_t>{0, 1, 7, 30, 50}[i % 5];
    const bool exact = i >= 5;
    SCOPED_TRACE(std::to_string(frame) + (exact ? " exact" : ""));
    Opened opened(path, cmBoth, exact);
    ASSERT_EQ(mpeg_SetPosition(opened.handle(), frame), 0);
    EXPECT_EQ(mpeg_GetPosition(opened.handle()), frame);
    const std::vector<int16_t> part = opened.ReadAll(4608);
    // The seek empties the bit reservoir, so a few frames give nothing,
    // and the filter banks settle within one frame; after that the PCM is
    // the full decode's, to the bit, ending where it ends.
    ASSERT_GT(part.size(), size_t(2 * frame_samples));
    ASSERT_LE(part.size(), full.size() - size_t(frame) * frame_samples);
    const size_t compare = part.size() - 2 * frame_samples;
    EXPECT_TRUE(std::equal(part.end() - compare, part.end(), full.end() - compare));
    if (exact) {
      // Exactly at the frame: PCM starts with it or, when its main data
      // lies in earlier frames, one of the next few.
      const size_t missing = full.size() - part.size();
      EXPECT_EQ(missing % frame_samples, 0u);
      EXPECT_GE(missing / frame_samples, size_t(frame));
      EXPECT_LE(missing / frame_samples, size_t(frame) + 3);
    }
  }
}

TEST(Layer3Handle, EndOfDataAndShortRequests) {
  const std::string path = MakeMp3("8k-cbr8-mono", 8000, 1, "-b 8");
  Opened opened(path);
  std::vector<int16_t> all = opened.ReadAll(1000);
  EXPECT_EQ(all.size(), DecodeWithReference(path).samples.size());
  EXPECT_EQ(mpeg_GetDone(opened.handle()) & 0xFF, 1);
  uint8_t bytes[8];
  std::memset(bytes, 0x55, sizeof bytes);
  EXPECT_EQ(mpeg_ReadDataBytes(opened.handle(), bytes, 8), 4);
  EXPECT_EQ(0, std::memcmp(bytes, "\0\0\0\0\x55", 5));
  // Fewer than 4 bytes asked: no more written than asked.
  std::memset(bytes, 0x55, sizeof bytes);
  EXPECT_EQ(mpeg_ReadDataBytes(opened.handle(), bytes, 2), 2);
  EXPECT_EQ(0, std::memcmp(bytes, "\0\0\x55", 3));
  // Back to the start: the same PCM again, read in odd pieces.
  EXPECT_EQ(mpeg_ResetFile(opened.handle()), 0);
  EXPECT_EQ(opened.ReadAll(333), all);
}

TEST(Layer3Handle, TwoFrameFilePlays) {
  const std::vector<uint8_t> data = ReadFile(MakeMp3("44k-cbr128-joint", 44100, 2, "-b 128 -m j"));
  const std::vector<size_t> frames = FindFrames(data);
  ASSERT_GT(frames.size(), 3u);
  const std::string path = FixtureDir() + "/two-frames.mp3";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data() + frames[0], 1, frames[2] - frames[0], f);
    std::fclose(f);
  }
  Opened opened(path);
  EXPECT_EQ(opened.ReadAll().size(), 2u * 2 * 1152);
}

TEST(Layer3Handle, LongId3v2TagInFrontPlays) {
  // A tag of 20 KB (a cover picture) before the first frame.
  const std::string plain = MakeMp3("44k-cbr128-joint", 44100, 2, "-b 128 -m j");
  std::vector<uint8_t> data = ReadFile(plain);
  const int size = 20000;
  std::vector<uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, uint8_t(size >> 21 & 127),
                                 uint8_t(size >> 14 & 127), uint8_t(size >> 7 & 127), uint8_t(size & 127)};
  tagged.resize(tagged.size() + size, 0);
  tagged[100] = 0xFF;  // a false sync inside the tag
  tagged[101] = 0xFB;
  tagged.insert(tagged.end(), data.begin(), data.end());
  const std::string path = FixtureDir() + "/id3v2-20k.mp3";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(tagged.data(), 1, tagged.size(), f);
  std::fclose(f);
  EXPECT_EQ(Opened(path).ReadAll(), Opened(plain).ReadAll());
}

TEST(Layer3Handle, TwoHandlesOnTwoThreads) {
  const std::string a = MakeMp3("44k-cbr128-joint", 44100, 2, "-b 128 -m j");
  const std::string b = MakeMp3("22k-cbr32-stereo", 22050, 2, "-b 32 -m s");
  const std::vector<int16_t> expected_a = Opened(a).ReadAll();
  const std::vector<int16_t> expected_b = Opened(b).ReadAll();
  std::vector<int16_t> got_a, got_b;
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) got_a = Opened(a).ReadAll(777);
  });
  for (int i = 0; i < 3; ++i) got_b = Opened(b).ReadAll(1234);
  other.join();
  EXPECT_EQ(got_a, expected_a);
  EXPECT_EQ(got_b, expected_b);
}

TEST(Layer3Handle, SeekingFromAnotherThreadWhileReading) {
  const std::string path = MakeMp3("44k-vbr2-joint", 44100, 2, "-V 2");
  Opened opened(path);
  std::thread seeker([&] {
    for (int i = 0; i < 50; ++i) {
      mpeg_SetPosition(opened.handle(), (i * 7) % 40);
      EXPECT_GE(mpeg_GetPosition(opened.handle()), 0);
    }
  });
  uint8_t chunk[4096];
  for (int i = 0; i < 200; ++i) EXPECT_GE(mpeg_ReadDataBytes(opened.handle(), chunk, sizeof chunk), 0);
  seeker.join();
}

}  // namespace
}  // namespace testing
}  // namespace ambrel
