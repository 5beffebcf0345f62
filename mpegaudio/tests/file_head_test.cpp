// Reading a file's head against loading the whole file: for real files of
// every version, layer, rate family and tag layout that lame and twolame
// make, files damaged in the ways the head can see, and made-up variable
// streams with VBR headers, whatever the head answers must be what loading
// the file (mpeg_SetFileName, mpeg_OpenFile, mpeg_GetFileInfo on a fresh
// handle) answers, byte for byte.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "file_head.h"
#include "fixtures.h"
#include "load_whole.h"
#include "mpegaudio.h"
#include "synthetic.h"

using namespace mpegtest;
using ambrel::HeadAnswer;
namespace fs = std::filesystem;

namespace {

const char* Name(HeadAnswer a) {
  switch (a) {
    case HeadAnswer::kInfo: return "info";
    case HeadAnswer::kMpeg: return "mpeg";
    case HeadAnswer::kNotMpeg: return "not mpeg";
    case HeadAnswer::kUnknown: return "unknown";
  }
  return "?";
}

std::string Describe(const TMpegFileInfo& i) {
  char text[256];
  std::snprintf(text, sizeof text, "v%d L%d %d/%d Hz %d kbit/s mode %d, %d frames, %d ms, %.6f ms/frame, %d bytes/frame, tag %.3s",
                i.Version, i.Layer, i.SampleRate, i.PlayBackRate, i.BitRate, i.Mode, i.Frames, i.Time, i.FrameTime,
                i.FrameSize, reinterpret_cast<const char*>(i.TagData));
  return text;
}

// The head's answer held against loading the file. An answer of "info"
// must be the loaded information byte for byte; "not mpeg" that loading
// fails; "mpeg" that it loads, with the format loading gives.
HeadAnswer HoldAgainstLoading(const std::string& path) {
  TMpegFileInfo head{}, whole{};
  const HeadAnswer answer = ambrel::ReadFileHead(path, head);
  const bool loads = LoadWhole(path, whole);
  switch (answer) {
    case HeadAnswer::kInfo:
      EXPECT_TRUE(loads);
      EXPECT_EQ(std::memcmp(&head, &whole, sizeof head), 0) << "head:  " << Describe(head) << "\n"
                                                              << "whole: " << Describe(whole);
      break;
    case HeadAnswer::kMpeg:
      EXPECT_TRUE(loads);
      EXPECT_EQ(std::memcmp(&head, &whole, offsetof(TMpegFileInfo, Frames)), 0) << "head:  " << Describe(head) << "\n"
                                                                              << "whole: " << Describe(whole);
      break;
    case HeadAnswer::kNotMpeg: EXPECT_FALSE(loads) << Describe(whole); break;
    case HeadAnswer::kUnknown: break;
  }
  return answer;
}

class FileHead : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = BinaryDir() + "/tmp/mpeg_file_head_test/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteAll(dir_ + "/" + name, bytes);
    return dir_ + "/" + name;
  }
  std::string dir_;
};

TEST_F(FileHead, RealFilesAsLoadingThemTellsWithoutWalkingThem) {
  const struct {
    const char* file;
    HeadAnswer answer;
  } cases[] = {
      {"cbr44.mp3", HeadAnswer::kInfo},      // constant, with LAME's Info header
      {"cbr44bare.mp3", HeadAnswer::kInfo},  // constant, no header of its own
      {"tagged.mp3", HeadAnswer::kInfo},     // an ID3v1 tag at the end
      {"stereo48.mp3", HeadAnswer::kInfo},   {"mono22.mp3", HeadAnswer::kInfo},
      {"mono11.mp3", HeadAnswer::kInfo},     {"layer2_44.mp2", HeadAnswer::kInfo},
      {"layer2_22.mp2", HeadAnswer::kInfo},  {"riff.wav", HeadAnswer::kInfo},
      {"vbr44.mp3", HeadAnswer::kInfo},      {"vbr44mono.mp3", HeadAnswer::kInfo},
      {"vbr48.mp3", HeadAnswer::kInfo},      {"vbr32.mp3", HeadAnswer::kInfo},
      {"vbr22.mp3", HeadAnswer::kInfo},      {"vbr11.mp3", HeadAnswer::kInfo},
      {"vbr44id3.mp3", HeadAnswer::kInfo},   // a 20 KB ID3v2 tag in front, ID3v1 behind
      {"vbr44bare.mp3", HeadAnswer::kMpeg},  // variable without a VBR header: only the walk counts
      {"counts.txt", HeadAnswer::kNotMpeg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_STREQ(Name(HoldAgainstLoading(Fixture(c.file))), Name(c.answer));
  }
  TMpegFileInfo info{};
  ASSERT_EQ(ambrel::ReadFileHead(Fixture("vbr44id3.mp3"), info), HeadAnswer::kInfo);
  const int32_t bitRate = info.BitRate;  // the record is packed
  EXPECT_EQ(bitRate, 0);
  EXPECT_EQ(std::memcmp(info.TagData, "TAGHead Title", 13), 0);
}

// A VBRI header (Fraunhofer's) put in front of lame's bare variable stream,
// with the counts that header carries: the bytes of all frames and the
// frames after its own.
TEST_F(FileHead, VbriHeader) {
  const std::vector<uint8_t> bare = ReadAll(Fixture("vbr44bare.mp3"));
  TMpegFileInfo whole{};
  ASSERT_TRUE(LoadWhole(Fixture("vbr44bare.mp3"), whole));
  const uint32_t audioFrames = uint32_t(whole.Frames) + 1;  // the walk counts one less than it reads
  FrameSpec spec;        // MPEG-1 Layer III at 44.1 kHz, 128 kbit/s: 417 bytes
  spec.mode = 1;
  std::vector<uint8_t> file;
  AppendFrame(file, spec, 417, 0);
  std::memcpy(&file[36], "VBRI", 4);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
  };
  put32(46, uint32_t(417 + bare.size()));
  put32(50, audioFrames);
  file.insert(file.end(), bare.begin(), bare.end());
  const std::string path = Write("vbri.mp3", file);
  EXPECT_STREQ(Name(HoldAgainstLoading(path)), Name(HeadAnswer::kInfo));
}

// Damage the head can see: it either describes the file as loading does or
// leaves the answer to loading.
TEST_F(FileHead, DamagedFiles) {
  const std::vector<uint8_t> vbr = ReadAll(Fixture("vbr44.mp3"));
  const std::vector<uint8_t> cbr = ReadAll(Fixture("cbr44.mp3"));
  auto cut = [](std::vector<uint8_t> b, size_t n) {
    b.resize(n);
    return b;
  };
  auto withFront = [](const std::vector<uint8_t>& b, size_t n, uint8_t fill) {
    std::vector<uint8_t> out(n, fill);
    out.insert(out.end(), b.begin(), b.end());
    return out;
  };
  auto withBack = [](std::vector<uint8_t> b, const std::string& text) {
    b.insert(b.end(), text.begin(), text.end());
    return b;
  };
  std::vector<uint8_t> wrongCount = vbr;
  wrongCount[36 + 15] ^= 0x10;  // the byte count (lame's Xing sits 36 bytes in)
  std::vector<uint8_t> brokenFirst = cbr;
  brokenFirst[1] = 0x00;  // no sync where the data starts
  std::vector<uint8_t> noise(20000);
  std::mt19937 random(7);
  for (auto& b : noise) b = uint8_t(random() & 0x7F);  // never a sync byte

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    HeadAnswer answer;
  } cases[] = {
      {"vbr-cut.mp3", cut(vbr, vbr.size() * 3 / 5), HeadAnswer::kMpeg},
      {"vbr-cut-inside-last.mp3", cut(vbr, vbr.size() - 10), HeadAnswer::kMpeg},
      {"vbr-wrong-count.mp3", wrongCount, HeadAnswer::kMpeg},
      {"vbr-trailing.mp3", withBack(vbr, "trailing bytes that are no tag"), HeadAnswer::kMpeg},
      {"vbr-junk-front.mp3", withFront(vbr, 700, 0x11), HeadAnswer::kInfo},
      {"cbr-junk-front.mp3", withFront(cbr, 3000, 0x00), HeadAnswer::kInfo},
      {"cbr-junk-too-long.mp3", withFront(cbr, 5000, 0x00), HeadAnswer::kNotMpeg},
      {"cbr-cut.mp3", cut(cbr, cbr.size() / 2 + 7), HeadAnswer::kInfo},
      {"cbr-broken-first.mp3", brokenFirst, HeadAnswer::kInfo},
      {"cbr-one-frame-short.mp3", cut(cbr, 300), HeadAnswer::kNotMpeg},
      {"noise.mp3", noise, HeadAnswer::kNotMpeg},
      {"empty.mp3", {}, HeadAnswer::kNotMpeg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(Name(HoldAgainstLoading(Write(c.name, c.bytes))), Name(c.answer));
  }
  TMpegFileInfo info{};
  EXPECT_EQ(ambrel::ReadFileHead(dir_ + "/not-there.mp3", info), HeadAnswer::kNotMpeg);
  EXPECT_EQ(ambrel::ReadFileHead("RESOURCE://SONG", info), HeadAnswer::kUnknown);
  // A scan file beside a file tells its frame count and time, whatever the file holds.
  Write("scanned.mp3", cbr);
  Write("scanned.scn", std::vector<uint8_t>(12, 1));
  EXPECT_STREQ(Name(HoldAgainstLoading(dir_ + "/scanned.mp3")), Name(HeadAnswer::kUnknown));
}

// Damage in the middle of a variable file is past what the head reads: its
// bit rate and mode are still those of loading it, its frame count and time
// are what its VBR header says, where loading counts the frames left.
TEST_F(FileHead, AVariableFileDamagedInItsMiddleIsDescribedByItsVbrHeader) {
  std::vector<uint8_t> vbr = ReadAll(Fixture("vbr44.mp3"));
  std::fill(vbr.begin() + long(vbr.size() / 2), vbr.begin() + long(vbr.size() / 2 + 3000), uint8_t(0));
  const std::string path = Write("vbr-hole.mp3", vbr);
  TMpegFileInfo head{}, whole{}, intact{};
  ASSERT_EQ(ambrel::ReadFileHead(path, head), HeadAnswer::kInfo);
  ASSERT_TRUE(LoadWhole(path, whole));
  ASSERT_TRUE(LoadWhole(Fixture("vbr44.mp3"), intact));
  // (Copies: the record is packed.)
  EXPECT_EQ(int32_t{head.BitRate}, int32_t{whole.BitRate});
  EXPECT_EQ(int{head.Mode}, int{whole.Mode});
  EXPECT_EQ(int32_t{head.Frames}, int32_t{intact.Frames});
  EXPECT_LT(int32_t{whole.Frames}, int32_t{intact.Frames});
}

// Made-up variable streams of every version, rate family, channel mode and
// CRC setting, with a Xing header whose counts are right, and then with the
// ways such a file goes wrong at its ends. Bodies are silent: the head and
// the loading look at headers, lengths and tags only.
TEST_F(FileHead, MadeUpVariableStreams) {
  std::mt19937 random(2024);
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  for (int round = 0; round < 150; ++round) {
    FrameSpec spec;
    const int versions[] = {0, 2, 3};
    spec.version = versions[pick(3)];
    spec.rateIndex = pick(3);
    spec.mode = pick(4);
    spec.protection = pick(2);
    const int frames = 2 + pick(300);
    std::vector<uint8_t> file;
    if (pick(3) == 0) {  // an ID3v2 tag in front
      const int size = 10 + pick(6000);
      AppendBytes(file, "ID3");
      file.insert(file.end(), {3, 0, 0, uint8_t(size >> 21 & 0x7F), uint8_t(size >> 14 & 0x7F),
                               uint8_t(size >> 7 & 0x7F), uint8_t(size & 0x7F)});
      file.resize(file.size() + size_t(size), 0);
    }
    const size_t first = file.size();
    // Frame 0 carries the Xing header; the rest vary in bit rate.
    spec.bitrateIndex = 9;
    const int firstLength = ambrel::FrameLength(spec.version, 3, spec.bitrateIndex, spec.rateIndex, 0);
    AppendFrame(file, spec, firstLength, 0);
    const size_t xing = first + 4 + size_t(spec.protection == 0 ? 2 : 0) +
                        size_t(spec.version == 3 ? (spec.mode == 3 ? 17 : 32) : (spec.mode == 3 ? 9 : 17));
    for (int i = 1; i <= frames; ++i) {
      spec.bitrateIndex = 1 + pick(14);
      spec.padding = pick(2);
      AppendFrame(file, spec, ambrel::FrameLength(spec.version, 3, spec.bitrateIndex, spec.rateIndex, spec.padding),
                  i);
    }
    const uint32_t bytes = uint32_t(file.size() - first);
    std::memcpy(&file[xing], pick(2) ? "Xing" : "Info", 4);
    const uint32_t fields[] = {3, uint32_t(frames), bytes};
    for (int f = 0; f < 3; ++f)
      for (int i = 0; i < 4; ++i) file[xing + 4 + size_t(4 * f + i)] = uint8_t(fields[f] >> (24 - 8 * i));
    if (pick(2)) {  // an ID3v1 tag behind
      AppendBytes(file, "TAG");
      file.resize(file.size() + 125, ' ');
    }
    // Then, for a third of them, one of the ways the ends go wrong.
    // (A wrong frame count is past what the head can see, like damage in
    // the middle.)
    switch (round % 3 == 0 ? pick(3) : -1) {
      case 0: file.resize(file.size() - size_t(1 + pick(500))); break;
      case 1: file.push_back(uint8_t(pick(256))); break;
      case 2: file[xing + 15] ^= uint8_t(1 + pick(255)); break;  // the byte count
      default: break;
    }
    const std::string path = Write("made-up.mp3", file);
    SCOPED_TRACE("round " + std::to_string(round));
    const HeadAnswer answer = HoldAgainstLoading(path);
    // A file as its header says is always told by the head.
    if (round % 3 != 0) {
      EXPECT_STREQ(Name(answer), Name(HeadAnswer::kInfo));
    }
    if (HasFailure()) break;
  }
}

}  // namespace
