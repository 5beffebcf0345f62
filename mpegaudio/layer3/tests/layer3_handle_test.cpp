// Decoding through the mpeg_* interface: PCM against libmpg123 in every
// channel mode, positioning against the full decode, the end of the data,
// short files and two handles on two threads.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "decoder_handle.h"
#include "reference.h"

namespace ambrel {
namespace testing {
namespace {

// A handle that must open.
class Opened : public DecoderHandle {
 public:
  explicit Opened(const std::string& path, TChannelMode mode = cmBoth, bool exact = false)
      : DecoderHandle(path, mode, exact) {
    EXPECT_EQ(load(), 0) << path;
    EXPECT_EQ(open(), 0) << path;
  }
};

// libmpg123's own "right only" and "mix" outputs differ from the channels
// of its stereo output (ffmpeg agrees with the stereo output), so each mode
// is compared with what it should be made of: the stereo decode's left or
// right channel, or their mean.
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

// Byte positions of a file's frames as ffprobe reports its packets.
std::vector<long> PacketPositions(const std::string& path) {
  std::vector<long> positions;
  const std::string command =
      "ffprobe -v error -select_streams a:0 -show_packets -show_entries packet=pos -of csv=p=0 '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return positions;
  char line[64];
  while (std::fgets(line, sizeof line, pipe)) positions.push_back(std::atol(line));
  pclose(pipe);
  return positions;
}

// Writes bytes [from, to) of a file to another one.
std::string CutFile(const std::vector<uint8_t>& data, size_t from, size_t to, const std::string& name) {
  const std::string path = FixtureDir() + "/" + name;
  WriteFile(path, std::vector<uint8_t>(data.begin() + from, data.begin() + std::min(to, data.size())));
  return path;
}

int16_t MaxDifference(const int16_t* a, const int16_t* b, size_t n) {
  int max = 0;
  for (size_t i = 0; i < n; ++i) max = std::max(max, std::abs(int(a[i]) - int(b[i])));
  return static_cast<int16_t>(std::min(max, 32767));
}

// Without exact positioning, a seek lands on the frame it reports: on long
// CBR and VBR files at three rates, the PCM after each seek is libmpg123's
// decode of the file cut where ffprobe puts that frame. Files made without
// the bit reservoir must match from the first sample; the others from the
// first frame whose main data lies after the seek.
TEST(Layer3Handle, SeeksLandOnTheFrameTheyReport) {
  struct SeekFile {
    const char* name;
    int rate;
    const char* lame;
    bool reservoir;
  };
  const SeekFile files[] = {
      {"44k-cbr128-long", 44100, "-b 128", true},
      {"44k-vbr2-long-nores", 44100, "-V 2 --nores", false},
      {"48k-cbr192-long-nores", 48000, "-b 192 --nores", false},
      {"48k-vbr4-long", 48000, "-V 4", true},
      {"22k-cbr32-long-nores", 22050, "-b 32 --nores", false},
      {"22k-vbr5-long", 22050, "-V 5", true},
  };
  const int kCompared = 24;  // frames compared after each seek
  for (const SeekFile& file : files) {
    SCOPED_TRACE(file.name);
    const std::string path = MakeMp3(file.name, file.rate, 2, file.lame, 60.0);
    const std::vector<uint8_t> data = ReadFile(path);
    const std::vector<long> packets = PacketPositions(path);
    const int n = static_cast<int>(packets.size());
    ASSERT_GT(n, 2000);
    const int frame_values = 2 * (file.rate >= 32000 ? 1152 : 576);
    // In the near-silence at the end of these files a frame's main data
    // begins far back in small frames: after a seek there, many frames give
    // no PCM. Files made with the reservoir are sought elsewhere.
    std::vector<int> seeks = {0, 1, 2, 17, 333, n / 3, n / 2 + 1, 3 * n / 5 + 5};
    if (!file.reservoir) seeks.push_back(n - 2 * kCompared);
    for (int frame : seeks) {
      SCOPED_TRACE(frame);
      Opened opened(path);
      HMPEG h = opened.handle();
      // Back to back with another seek, no read between.
      ASSERT_EQ(mpeg_SetPosition(h, (frame * 7 + 3) % n), 0);
      ASSERT_EQ(mpeg_SetPosition(h, frame), 0);
      EXPECT_EQ(mpeg_GetPosition(h), frame);
      std::vector<int16_t> ours(size_t(kCompared) * frame_values);
      ASSERT_EQ(mpeg_ReadDataBytes(h, ours.data(), int32_t(ours.size() * 2)), int32_t(ours.size() * 2));
      const std::string cut = CutFile(data, size_t(packets[size_t(frame)]),
                                      size_t(packets[size_t(frame + kCompared + 4)]), "seek-cut.mp3");
      const Pcm ref = DecodeWithReference(cut);
      ASSERT_GE(ref.samples.size(), size_t(kCompared + 4) * frame_values);
      if (!file.reservoir) {
        EXPECT_LE(MaxDifference(ours.data(), ref.samples.data(), ours.size()), 2);
        continue;
      }
      // Some frames after the seek may find no main data; the filter banks
      // settle within one more frame.
      bool matched = false;
      for (int skipped = 0; skipped <= 3 && !matched; ++skipped) {
        const size_t from = size_t(1) * frame_values;
        const size_t count = size_t(kCompared - 5) * frame_values;
        matched = MaxDifference(ours.data() + from, ref.samples.data() + from + size_t(skipped) * frame_values,
                                count) <= 2;
      }
      EXPECT_TRUE(matched);
    }
  }
}

// A seek set before opening is made by the open, and a frame past the end
// stops on the last frame with the data at its end.
TEST(Layer3Handle, SeekBeforeOpenAndPastTheEnd) {
  const std::string path = MakeMp3("48k-cbr192-long-nores", 48000, 2, "-b 192 --nores", 60.0);
  const std::vector<long> packets = PacketPositions(path);
  const int n = static_cast<int>(packets.size());
  int32_t error = 0;
  HMPEG h = mpeg_Init(&error, nullptr, nullptr);
  ASSERT_EQ(mpeg_SetFileName(h, path.c_str()), 0);
  ASSERT_EQ(mpeg_SetPosition(h, n - 100), 0);
  ASSERT_EQ(mpeg_OpenFile(h), 0);
  EXPECT_EQ(mpeg_GetPosition(h), n - 100);
  EXPECT_EQ(mpeg_GetDone(h) & 0xFF, 0);
  ASSERT_EQ(mpeg_SetPosition(h, 1000000), 0);
  EXPECT_EQ(mpeg_GetDone(h) & 0xFF, 1);
  // The frame count is estimated from the file's length.
  EXPECT_LE(mpeg_GetPosition(h), n - 1);
  EXPECT_GE(mpeg_GetPosition(h), n - 5);
  mpeg_Done(&h);
}

// Every frame of long CBR and VBR files is reached, in a scattered order and
// back to back, never failing and always where the position says.
TEST(Layer3Handle, EveryFrameIsReachedBackToBack) {
  for (const char* name : {"44k-cbr128-long", "22k-vbr5-long"}) {
    SCOPED_TRACE(name);
    const bool vbr = name[4] == 'v';
    const std::string path = MakeMp3(name, vbr ? 22050 : 44100, 2, vbr ? "-V 5" : "-b 128", 60.0);
    Opened opened(path);
    TMpegFileInfo info;
    ASSERT_EQ(mpeg_GetFileInfo(opened.handle(), &info), 0);
    const int32_t frames = info.Frames;
    ASSERT_GT(frames, 2000);
    // A frame count estimated from the length may exceed the frames there
    // are: a seek past the last one lands on it and says so.
    const int32_t real = int32_t(FindFrames(ReadFile(path)).size());
    int failed = 0, misplaced = 0;
    for (int32_t i = 0; i < frames; ++i) {
      const int32_t frame = int32_t((int64_t{i} * 7919) % frames);  // a scattered order
      if (mpeg_SetPosition(opened.handle(), frame) != 0) ++failed;
      if (mpeg_GetPosition(opened.handle()) != std::min(frame, real - 1)) ++misplaced;
    }
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(misplaced, 0);
  }
}

// Reads in pieces of `piece` bytes and stops as soon as the handle says the
// data is done; returns the bytes delivered.
size_t ReadUntilDone(HMPEG h, int piece) {
  std::vector<uint8_t> chunk(size_t(piece) + 4);
  size_t total = 0;
  for (int guard = 0; guard < 10000000; ++guard) {
    const int32_t n = mpeg_ReadDataBytes(h, chunk.data(), piece);
    EXPECT_GT(n, 0);
    if (n <= 0) break;
    total += size_t(n);
    if (mpeg_GetDone(h) & 0xFF) break;
  }
  return total;
}

// The end of the data: a caller that stops when mpeg_GetDone turns true has
// every sample libmpg123 decodes, for files of many lengths read in pieces
// of many sizes.
TEST(Layer3Handle, DoneOnlyOnceEverySampleIsDelivered) {
  struct Source {
    const char* name;
    int rate;
    int channels;
    const char* lame;
  };
  const Source sources[] = {{"44k-cbr128-joint", 44100, 2, "-b 128 -m j"},
                            {"44k-vbr2-joint", 44100, 2, "-V 2"},
                            {"22k-cbr32-stereo", 22050, 2, "-b 32 -m s"},
                            {"16k-cbr24-mono", 16000, 1, "-b 24"}};
  for (const Source& source : sources) {
    const std::vector<uint8_t> data = ReadFile(MakeMp3(source.name, source.rate, source.channels, source.lame));
    const std::vector<size_t> frames = FindFrames(data);
    for (size_t length : {size_t(2), size_t(3), size_t(5), size_t(16), size_t(33), frames.size()}) {
      if (length > frames.size()) continue;
      const size_t end = length < frames.size() ? frames[length] : data.size();
      const std::string path = CutFile(data, 0, end, std::string("end-") + source.name + ".mp3");
      const size_t expected = DecodeWithReference(path).samples.size() * 2;
      for (int piece : {1, 3, 4, 1000, 2560, 4096, 4608, 65536}) {
        SCOPED_TRACE(std::string(source.name) + " frames " + std::to_string(length) + " piece " +
                     std::to_string(piece));
        Opened opened(path);
        EXPECT_EQ(ReadUntilDone(opened.handle(), piece), expected);
      }
    }
  }
}

}  // namespace
}  // namespace testing
}  // namespace ambrel
