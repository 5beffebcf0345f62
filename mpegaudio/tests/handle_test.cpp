// The mpeg_* interface on real files: loading and its failures, frame
// counts against ffprobe, variable bit rate, scan files, file information of
// every version, ID3v1 tags, resources, decode callbacks, the null handle
// and the error texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "byte_source.h"
#include "file_size_limit.h"
#include "fixtures.h"
#include "handle.h"
#include "mpegaudio.h"
#include "synthetic.h"

using namespace mpegtest;
namespace fs = std::filesystem;

namespace {

struct Notes {
  int count = 0;
};

void MPEG_CALL CountNotify(HMPEG, void* data) { ++static_cast<Notes*>(data)->count; }

class Handle : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = BinaryDir() + "/tmp/mpeg_handle_test/" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    int32_t error = 1;
    h_ = mpeg_Init(&error, CountNotify, &notes_);
    ASSERT_NE(h_, nullptr);
    ASSERT_EQ(error, 0);
  }
  void TearDown() override {
    EXPECT_EQ(mpeg_Done(&h_), 0);
    EXPECT_EQ(h_, nullptr);
    ambrel::ClearProgramResources();
  }
  // A copy of a fixture in this test's own folder (so scan files beside it
  // belong to this test alone).
  std::string Copy(const std::string& fixture, const std::string& as = "") {
    std::string to = dir_ + "/" + (as.empty() ? fixture : as);
    fs::copy_file(Fixture(fixture), to, fs::copy_options::overwrite_existing);
    return to;
  }
  std::string FileName() {
    char buffer[300];
    mpeg_GetFileName(h_, buffer, 260);
    return buffer;
  }
  TMpegFileInfo Info() {
    TMpegFileInfo info;
    std::memset(&info, 0xCC, sizeof info);
    EXPECT_EQ(mpeg_GetFileInfo(h_, &info), 0);
    return info;
  }

  std::string dir_;
  Notes notes_;
  HMPEG h_ = nullptr;
};

TEST_F(Handle, SetFileNameLoadsClearsAndKeepsTheOldFileOnFailure) {
  const std::string song = Copy("cbr44.mp3");
  EXPECT_TRUE(mpeg_GetEmpty(h_));
  ASSERT_EQ(mpeg_SetFileName(h_, song.c_str()), 0);
  EXPECT_EQ(notes_.count, 1);
  EXPECT_FALSE(mpeg_GetEmpty(h_));
  EXPECT_EQ(FileName(), song);
  const int32_t frames = +Info().Frames;

  // The same name in other letter case: nothing happens.
  std::string upper = song;
  for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(mpeg_SetFileName(h_, upper.c_str()), 0);
  EXPECT_EQ(notes_.count, 1);
  EXPECT_EQ(FileName(), song);

  // Failures keep the loaded file.
  std::vector<uint8_t> junk(20000);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 7 % 251 & 0x7F);
  WriteAll(dir_ + "/junk.mp3", junk);
  const struct {
    std::string name;
    int32_t result;
  } failures[] = {
      {dir_ + "/missing.mp3", MPEG_ERR_NOT_FOUND},
      {dir_, MPEG_ERR_NOT_FOUND},  // a folder
      {dir_ + "/junk.mp3", MPEG_ERR_NO_HEADER},
      {"RESOURCE://NOSUCHSONG", MPEG_ERR_NOT_FOUND},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(mpeg_SetFileName(h_, f.name.c_str()), f.result);
    EXPECT_EQ(FileName(), song);
    EXPECT_EQ(+Info().Frames, frames);
    EXPECT_EQ(notes_.count, 1);
  }

  // An empty name clears and notifies; on an empty handle it does neither.
  EXPECT_EQ(mpeg_SetFileName(h_, ""), 0);
  EXPECT_EQ(notes_.count, 2);
  EXPECT_TRUE(mpeg_GetEmpty(h_));
  EXPECT_EQ(FileName(), "");
  TMpegFileInfo info;
  EXPECT_EQ(mpeg_GetFileInfo(h_, &info), MPEG_ERR_NOT_FOUND);
  EXPECT_EQ(mpeg_SetFileName(h_, ""), 0);
  EXPECT_EQ(mpeg_SetFileName(h_, nullptr), 0);
  EXPECT_EQ(notes_.count, 2);
}

TEST_F(Handle, GetFileNameWritesAtMostMaxLenAndAZero) {
  const std::string song = Copy("cbr44.mp3");
  ASSERT_EQ(mpeg_SetFileName(h_, song.c_str()), 0);
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(mpeg_GetFileName(h_, buffer, 5), 0);
  EXPECT_EQ(std::string(buffer), song.substr(0, 5));
  EXPECT_EQ(buffer[6], '#');
}

TEST_F(Handle, FrameCountsAndVariableBitRateAgainstFfprobe) {
  auto packets = PacketCounts();
  // lame writes an Info frame first, which ffprobe does not count.
  const struct {
    const char* file;
    int infoFrames;
    bool variable;
  } cases[] = {
      {"cbr44.mp3", 1, false},     {"stereo48.mp3", 1, false}, {"mono22.mp3", 1, false},
      {"mono11.mp3", 1, false},    {"layer2_44.mp2", 0, false}, {"layer2_22.mp2", 0, false},
      {"vbr44.mp3", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_GT(packets[c.file], 10);
    const int frames = packets[c.file] + c.infoFrames;
    const std::string song = Copy(c.file);
    ASSERT_EQ(mpeg_SetFileName(h_, song.c_str()), 0);
    TMpegFileInfo info = Info();
    if (c.variable) {
      // Counted by a scan in memory: the index of the last frame.
      EXPECT_EQ(+info.BitRate, 0);
      EXPECT_EQ(+info.Frames, frames - 1);
      EXPECT_NEAR(+info.Time, (frames - 1) * 26.12245, 26.2);
      EXPECT_FALSE(fs::exists(dir_ + "/vbr44.scn"));  // nothing written
    } else {
      // Estimated from the first frame's length.
      EXPECT_GT(+info.BitRate, 0);
      EXPECT_NEAR(+info.Frames, frames, 1);
      EXPECT_NEAR(+info.Time, frames * +info.FrameTime, 2 * +info.FrameTime);
    }
    // A full scan walks every frame.
    EXPECT_EQ(mpeg_ScanFile(h_, 0, nullptr, nullptr), 0);
    info = Info();
    EXPECT_EQ(+info.Frames, frames - 1);
    EXPECT_NEAR(+info.Time, frames * +info.FrameTime, 1.0);
  }
}

TEST_F(Handle, VariableBitRateIsJudgedOnTheFirst51Frames) {
  // The first frame and up to 50 more are compared; a change later on does
  // not count, and Layer II is never variable.
  const struct {
    int layer, changeAt;
    bool variable;
  } cases[] = {{3, 50, true}, {3, 51, false}, {3, 1, true}, {2, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "layer " << c.layer << ", change at " << c.changeAt);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 80; ++i) {
      FrameSpec spec;
      spec.layer = c.layer;
      // Layer III 128 then 192 kbit/s; Layer II 160 then 224 kbit/s.
      spec.bitrateIndex = i < c.changeAt ? 9 : 11;
      const int length = c.layer == 3 ? (i < c.changeAt ? 417 : 626) : (i < c.changeAt ? 522 : 731);
      AppendFrame(bytes, spec, length, i);
    }
    const std::string path = dir_ + "/synthetic" + std::to_string(c.layer) + "_" + std::to_string(c.changeAt) + ".mp3";
    WriteAll(path, bytes);
    ASSERT_EQ(mpeg_SetFileName(h_, path.c_str()), 0);
    const TMpegFileInfo info = Info();
    EXPECT_EQ(info.BitRate == 0, c.variable);
    if (c.variable) {
      EXPECT_EQ(+info.Frames, 79);  // counted by a scan
    } else {
      EXPECT_EQ(+info.BitRate, c.layer == 3 ? 128 : 160);  // the first frame's
    }
    EXPECT_FALSE(fs::exists(dir_ + "/synthetic3_50.scn"));
  }
}

TEST_F(Handle, FileInfoOfEveryVersion) {
  const struct {
    const char* file;
    uint8_t version;
    int32_t layer, sampleRate, playBackRate, bitRate;
    uint8_t mode;
    double frameTime;
    int32_t frameSizeWithoutPadding;
  } cases[] = {
      {"cbr44.mp3", 3, 3, 44100, 44100, 128, 1, 26.12245, 417},
      {"stereo48.mp3", 3, 3, 48000, 48000, 160, 0, 24.0, 480},
      {"mono22.mp3", 2, 3, 44100, 22050, 64, 3, 26.12245, 208},
      {"mono11.mp3", 0, 3, 44100, 11025, 32, 3, 52.2449, 208},
      {"layer2_44.mp2", 3, 2, 44100, 44100, 192, 0, 26.12245, 626},
      {"layer2_22.mp2", 2, 2, 44100, 22050, 64, 3, 52.2449, 417},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(mpeg_SetFileName(h_, Copy(c.file).c_str()), 0);
    TMpegFileInfo info = Info();
    EXPECT_EQ(+info.Version, c.version);
    EXPECT_EQ(+info.Layer, c.layer);
    EXPECT_EQ(+info.SampleRate, c.sampleRate);
    EXPECT_EQ(+info.PlayBackRate, c.playBackRate);
    EXPECT_EQ(+info.BitRate, c.bitRate);
    EXPECT_EQ(+info.Mode, c.mode);
    EXPECT_NEAR(+info.FrameTime, c.frameTime, 1e-4);
    // Length of the first frame, plus its padding bit once more.
    EXPECT_GE(+info.FrameSize, c.frameSizeWithoutPadding);
    EXPECT_LE(+info.FrameSize, c.frameSizeWithoutPadding + 2);
    for (uint8_t b : info.TagData) ASSERT_EQ(b, 0);
  }
}

TEST_F(Handle, Id3v1TagWrittenById3v2) {
  ASSERT_EQ(mpeg_SetFileName(h_, Copy("tagged.mp3").c_str()), 0);
  TMpegFileInfo info = Info();
  const std::string tag(reinterpret_cast<const char*>(info.TagData), 128);
  EXPECT_EQ(tag.substr(0, 3), "TAG");
  EXPECT_EQ(tag.substr(3, 13), "Fixture Title");
  EXPECT_EQ(tag.substr(33, 14), "Fixture Artist");
  EXPECT_EQ(tag.substr(63, 13), "Fixture Album");
  EXPECT_EQ(tag.substr(93, 4), "2024");
  EXPECT_EQ(tag.substr(97, 9), "A comment");
  EXPECT_EQ(uint8_t(tag[127]), 12);
  // Reading the tag leaves the stream where it was.
  const int32_t position = h_->stream->Seek(0, 1, false);
  uint8_t direct[128] = {};
  EXPECT_EQ(mpeg_ReadID3Tag(h_, direct) & 0xFF, 1);
  EXPECT_EQ(std::memcmp(direct, info.TagData, 128), 0);
  EXPECT_EQ(h_->stream->Seek(0, 1, false), position);

  ASSERT_EQ(mpeg_SetFileName(h_, Copy("cbr44.mp3").c_str()), 0);
  std::memset(direct, 0x77, sizeof direct);
  EXPECT_EQ(mpeg_ReadID3Tag(h_, direct) & 0xFF, 0);
  EXPECT_EQ(direct[0], 0x77);
}

struct ProgressLog {
  std::vector<int32_t> percents;
};

void MPEG_CALL LogProgress(int32_t percent, void* data) {
  static_cast<ProgressLog*>(data)->percents.push_back(percent);
}

TEST_F(Handle, ScanFilesWrittenAndRead) {
  const std::string song = Copy("vbr44.mp3");
  const std::string scan = dir_ + "/vbr44.scn";
  ASSERT_EQ(mpeg_SetFileName(h_, song.c_str()), 0);
  const TMpegFileInfo before = Info();

  ProgressLog log;
  EXPECT_EQ(mpeg_ScanFile(h_, 1, &log, LogProgress), 0);
  ASSERT_GE(log.percents.size(), 3u);
  EXPECT_EQ(log.percents.front(), 0);
  EXPECT_EQ(log.percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(log.percents.begin(), log.percents.end()));

  // Total time, then one length per frame.
  const auto bytes = ReadAll(scan);
  ASSERT_EQ(bytes.size(), 4 + 4 * size_t(+before.Frames));
  int32_t total;
  std::memcpy(&total, bytes.data(), 4);
  EXPECT_EQ(total, +before.Time);
  int64_t sum = 0;
  for (size_t i = 4; i < bytes.size(); i += 4) {
    int32_t length;
    std::memcpy(&length, &bytes[i], 4);
    EXPECT_GE(length, 104);
    EXPECT_LE(length, 1045);
    sum += length;
  }
  EXPECT_EQ(+before.FrameSize, sum / +before.Frames);

  // A fresh handle reads it.
  HMPEG other = mpeg_Init(nullptr, nullptr, nullptr);
  ASSERT_EQ(mpeg_SetFileName(other, song.c_str()), 0);
  TMpegFileInfo again;
  ASSERT_EQ(mpeg_GetFileInfo(other, &again), 0);
  EXPECT_EQ(+again.Frames, +before.Frames);
  EXPECT_EQ(+again.Time, +before.Time);
  EXPECT_EQ(+again.FrameSize, +before.FrameSize);
  mpeg_Done(&other);

  // One too short to hold a time counts as none: the frames are counted in
  // memory as before, not estimated from the first frame.
  WriteAll(scan, {0x10, 0x20});
  other = mpeg_Init(nullptr, nullptr, nullptr);
  ASSERT_EQ(mpeg_SetFileName(other, song.c_str()), 0);
  ASSERT_EQ(mpeg_GetFileInfo(other, &again), 0);
  EXPECT_EQ(+again.Frames, +before.Frames);
  EXPECT_EQ(+again.Time, +before.Time);
  EXPECT_EQ(+again.BitRate, 0);
  mpeg_Done(&other);
}

// A scan file that does not fit on the disk leaves the old one as it was,
// and no part of the new one.
TEST_F(Handle, AScanFileThatDoesNotFitKeepsTheOldOne) {
  const std::string song = Copy("vbr44.mp3");
  const std::string scan = dir_ + "/vbr44.scn";
  ASSERT_EQ(mpeg_SetFileName(h_, song.c_str()), 0);
  ASSERT_EQ(mpeg_ScanFile(h_, 1, nullptr, nullptr), 0);
  const auto whole = ReadAll(scan);
  ASSERT_GT(whole.size(), 64u);
  const std::vector<uint8_t> old(whole.begin(), whole.begin() + 64);
  {
    FILE* f = std::fopen(scan.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(old.data(), 1, old.size(), f);
    std::fclose(f);
  }
  {
    hosttools::FileSizeLimit disk(whole.size() / 2);
    ASSERT_TRUE(disk.Set());
    EXPECT_EQ(mpeg_ScanFile(h_, 1, nullptr, nullptr), 0);
  }
  EXPECT_EQ(ReadAll(scan), old);
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir_))
    files += e.path().filename().string().find("vbr44.scn") != std::string::npos;
  EXPECT_EQ(files, 1u) << "no temporary left";
}

// A read-only scan file is never replaced, even by a program that may write
// it (these tests run as root): the scan answers that it could not write
// it, and the file keeps its bytes and mode. The temporary that a scan
// killed half-way left beside it goes with the next scan file written;
// files of other names stay.
TEST_F(Handle, AReadOnlyScanFileStaysAndALeftoverTemporaryGoes) {
  const std::string song = Copy("vbr44.mp3");
  const std::string scan = dir_ + "/vbr44.scn", temp = dir_ + "/~vbr44.scn.tmp";
  ASSERT_EQ(mpeg_SetFileName(h_, song.c_str()), 0);
  const std::vector<uint8_t> old(64, 0x5A);
  {
    FILE* f = std::fopen(scan.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(old.data(), 1, old.size(), f);
    std::fclose(f);
  }
  ASSERT_EQ(chmod(scan.c_str(), 0444), 0);
  EXPECT_EQ(mpeg_ScanFile(h_, 1, nullptr, nullptr), MPEG_ERR_OPEN);
  EXPECT_EQ(ReadAll(scan), old);
  EXPECT_EQ(fs::status(scan).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(mpeg_ScanFile(h_, 0, nullptr, nullptr), 0) << "a scan that writes nothing is not refused";
  EXPECT_EQ(ReadAll(scan), old);

  ASSERT_EQ(chmod(scan.c_str(), 0644), 0);
  for (const char* name : {"/~vbr44.scn.tmp", "/~vbr44.scn", "/vbr44.scn.tmp"}) {
    FILE* f = std::fopen((dir_ + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("left here", f);
    std::fclose(f);
  }
  EXPECT_EQ(mpeg_ScanFile(h_, 1, nullptr, nullptr), 0);
  EXPECT_GT(ReadAll(scan).size(), old.size());
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_TRUE(fs::exists(dir_ + "/~vbr44.scn"));
  EXPECT_TRUE(fs::exists(dir_ + "/vbr44.scn.tmp"));
}

TEST_F(Handle, ScanFilesMadeByHand) {
  const std::string song = Copy("cbr44.mp3");
  const std::string scan = dir_ + "/cbr44.scn";
  auto load = [&](const std::vector<uint8_t>& scanBytes) {
    WriteAll(scan, scanBytes);
    mpeg_SetFileName(h_, "");
    EXPECT_EQ(mpeg_SetFileName(h_, song.c_str()), 0);
    return Info();
  };
  const int32_t estimated = [&] {
    mpeg_SetFileName(h_, song.c_str());
    return +Info().Frames;
  }();

  // N entries: N frames and the stored time, whatever the file holds.
  std::vector<uint8_t> bytes;
  AppendLe32(bytes, 12345);
  for (int i = 0; i < 10; ++i) AppendLe32(bytes, 417);
  const TMpegFileInfo info = load(bytes);
  EXPECT_EQ(+info.Frames, 10);
  EXPECT_EQ(+info.Time, 12345);

  // No entries: the handle counts as empty. No division by zero anywhere.
  bytes.resize(4);
  WriteAll(scan, bytes);
  mpeg_SetFileName(h_, "");
  EXPECT_EQ(mpeg_SetFileName(h_, song.c_str()), 0);
  EXPECT_TRUE(mpeg_GetEmpty(h_));
  ProgressLog log;
  EXPECT_EQ(mpeg_ScanFile(h_, 0, &log, LogProgress), 0);
  EXPECT_EQ(log.percents.back(), 100);
  EXPECT_EQ(mpeg_GetEmpty(h_) & 0xFF, 0);  // the scan counted the frames

  // Too short, or far too long: ignored.
  for (size_t size : {size_t(0), size_t(3)}) {
    bytes.assign(size, 0x7F);
    EXPECT_EQ(+load(bytes).Frames, estimated);
  }
  fs::resize_file(scan, 0);
  fs::resize_file(scan, 100u << 20);
  mpeg_SetFileName(h_, "");
  ASSERT_EQ(mpeg_SetFileName(h_, song.c_str()), 0);
  EXPECT_EQ(+Info().Frames, estimated);
}

TEST_F(Handle, WaveFileHoldingMpegData) {
  ASSERT_EQ(mpeg_SetFileName(h_, Copy("riff.wav").c_str()), 0);
  TMpegFileInfo info = Info();
  EXPECT_EQ(+info.Layer, 3);
  EXPECT_EQ(+info.BitRate, 128);
  // ffmpeg copied the audio packets, without lame's Info frame.
  EXPECT_EQ(mpeg_ScanFile(h_, 0, nullptr, nullptr), 0);
  EXPECT_EQ(+Info().Frames, PacketCounts()["cbr44.mp3"] - 1);
}

TEST_F(Handle, ProgramResources) {
  const auto song = ReadAll(Fixture("cbr44.mp3"));
  ambrel::RegisterProgramResource("TESTSONG", song.data(), int32_t(song.size()));
  ambrel::RegisterProgramResource("BROKEN", nullptr, 0);
  ASSERT_EQ(mpeg_SetFileName(h_, "resource://TestSong"), 0);
  EXPECT_EQ(FileName(), "resource://TestSong");
  EXPECT_EQ(+Info().BitRate, 128);
  // No scan of a resource, no scan file beside it.
  EXPECT_EQ(mpeg_ScanFile(h_, 1, nullptr, nullptr), 0);
  // A resource that cannot be loaded: the handle keeps what it had.
  EXPECT_EQ(mpeg_SetFileName(h_, "RESOURCE://BROKEN"), MPEG_ERR_OPEN);
  EXPECT_EQ(FileName(), "resource://TestSong");
  // So does a name that is no regular file (a FIFO would block a reader).
  const std::string fifo = dir_ + "/fifo.mp3";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(mpeg_SetFileName(h_, fifo.c_str()), MPEG_ERR_OPEN);
  EXPECT_EQ(FileName(), "resource://TestSong");
}

struct Scrambler {
  int calls = 0;
};

void MPEG_CALL Unscramble(void* buffer, int32_t bytes, void* data) {
  ++static_cast<Scrambler*>(data)->calls;
  auto* p = static_cast<uint8_t*>(buffer);
  for (int32_t i = 0; i < bytes; ++i) p[i] ^= 0xA7;
}

TEST_F(Handle, DecodeCallbackUnscramblesFilesAndWaveFiles) {
  for (const char* name : {"cbr44.mp3", "riff.wav"}) {
    SCOPED_TRACE(name);
    auto bytes = ReadAll(Fixture(name));
    for (auto& b : bytes) b ^= 0xA7;
    const std::string path = dir_ + "/scrambled-" + name;
    WriteAll(path, bytes);
    Scrambler scrambler;
    ASSERT_EQ(mpeg_SetDecodeCallback(h_, Unscramble, &scrambler), 0);
    ASSERT_EQ(mpeg_SetFileName(h_, path.c_str()), 0);
    EXPECT_GT(scrambler.calls, 0);
    TMpegFileInfo info = Info();
    EXPECT_EQ(+info.Layer, 3);
    EXPECT_EQ(+info.BitRate, 128);
    // With a callback there is no scan.
    EXPECT_EQ(mpeg_ScanFile(h_, 1, nullptr, nullptr), 0);
    EXPECT_FALSE(fs::exists(dir_ + "/scrambled-cbr44.scn"));
    mpeg_SetDecodeCallback(h_, nullptr, nullptr);
    mpeg_SetFileName(h_, "");
  }
}

TEST_F(Handle, DataAtAnOffset) {
  auto song = ReadAll(Fixture("cbr44.mp3"));
  std::vector<uint8_t> bytes(1000, 0xFF);  // would be read as syncs
  bytes.insert(bytes.end(), song.begin(), song.end());
  const std::string path = dir_ + "/offset.mp3";
  WriteAll(path, bytes);
  ASSERT_EQ(mpeg_SetFileOffset(h_, 1000, int32_t(bytes.size())), 0);
  ASSERT_EQ(mpeg_SetFileName(h_, path.c_str()), 0);
  EXPECT_EQ(+Info().BitRate, 128);
  EXPECT_EQ(mpeg_ScanFile(h_, 0, nullptr, nullptr), 0);
  EXPECT_EQ(+Info().Frames, PacketCounts()["cbr44.mp3"]);
}

TEST_F(Handle, ChannelModes) {
  TChannelMode mode = 0xEE;
  EXPECT_EQ(mpeg_GetChannelMode(h_, &mode), 0);
  EXPECT_EQ(mode, cmBoth);
  // Only the low byte of the argument counts.
  EXPECT_EQ(mpeg_SetChannelMode(h_, 0x7700 | cmRight), 0);
  EXPECT_EQ(mpeg_GetChannelMode(h_, &mode), 0);
  EXPECT_EQ(mode, cmRight);
  EXPECT_EQ(mpeg_SetChannelMode(h_, 9), 0);  // not a mode
  mpeg_GetChannelMode(h_, &mode);
  EXPECT_EQ(mode, cmRight);
  // A single-channel file decodes its one channel; the requested mode stays.
  ASSERT_EQ(mpeg_SetFileName(h_, Copy("mono22.mp3").c_str()), 0);
  EXPECT_EQ(h_->effectiveMode, cmLeft);
  mpeg_SetChannelMode(h_, cmDownMix);
  mpeg_GetChannelMode(h_, &mode);
  EXPECT_EQ(mode, cmDownMix);
  EXPECT_EQ(h_->effectiveMode, cmLeft);
}

TEST_F(Handle, ClosedHandleAnswers) {
  EXPECT_EQ(mpeg_OpenFile(h_), MPEG_ERR_ALREADY_OPEN);  // empty
  EXPECT_EQ(mpeg_ScanFile(h_, 1, nullptr, nullptr), MPEG_ERR_NOT_FOUND);
  EXPECT_EQ(mpeg_ResetFile(h_), MPEG_ERR_HANDLE);
  EXPECT_EQ(mpeg_CloseFile(h_), 0);
  EXPECT_EQ(mpeg_GetDone(h_) & 0xFF, 1);
  uint8_t pcm[16];
  EXPECT_EQ(mpeg_ReadDataBytes(h_, pcm, sizeof pcm), 0);
  ASSERT_EQ(mpeg_SetFileName(h_, Copy("cbr44.mp3").c_str()), 0);
  // Positions before opening are clamped and kept for the open.
  EXPECT_EQ(mpeg_SetPosition(h_, 1000000), 0);
  EXPECT_EQ(mpeg_GetPosition(h_), +Info().Frames - 1);
  EXPECT_EQ(mpeg_SetPosition(h_, -5), 0);
  EXPECT_EQ(mpeg_GetPosition(h_), 0);
}

TEST(HandleLife, InitOnExhaustedMemoryGivesNoHandle) {
  ambrel::FailNextHandleAllocationForTesting();
  int32_t error = 0;
  HMPEG h = mpeg_Init(&error, nullptr, nullptr);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(error, MPEG_ERR_GENERAL);
  h = mpeg_Init(&error, nullptr, nullptr);
  EXPECT_NE(h, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(mpeg_Done(&h), 0);
  EXPECT_EQ(mpeg_Done(&h), MPEG_ERR_HANDLE);
  EXPECT_EQ(mpeg_Done(nullptr), MPEG_ERR_HANDLE);
}

TEST(HandleLife, NullHandle) {
  HMPEG h = nullptr;
  char text[32];
  TMpegFileInfo info;
  TChannelMode mode;
  uint8_t tag[128];
  const int32_t results[] = {
      mpeg_Clear(h),
      mpeg_SetTrailingHeader(h, 5),
      mpeg_SetFileName(h, "x.mp3"),
      mpeg_GetFileName(h, text, 10),
      mpeg_GetFileInfo(h, &info),
      mpeg_SetChannelMode(h, cmLeft),
      mpeg_GetChannelMode(h, &mode),
      mpeg_SetPosition(h, 1),
      mpeg_GetPosition(h),
      mpeg_OpenFile(h),
      mpeg_CloseFile(h),
      mpeg_ResetFile(h),
      mpeg_ReadDataBytes(h, tag, 4),
      mpeg_SetFileOffset(h, 0, 0),
      mpeg_SetExactPosition(h, 1),
      mpeg_ScanFile(h, 1, nullptr, nullptr),
      mpeg_SetDecodeCallback(h, nullptr, nullptr),
      mpeg_Done(&h),
  };
  for (int32_t r : results) EXPECT_EQ(r, MPEG_ERR_HANDLE);
  EXPECT_EQ(mpeg_GetEmpty(h), 1);
  EXPECT_EQ(mpeg_GetDone(h), 1);
  EXPECT_EQ(mpeg_ReadID3Tag(h, tag), 0);
  EXPECT_EQ(mpeg_Version(), 16);
}

TEST(HandleLife, ErrorTexts) {
  const struct {
    int32_t code;
    const char* text;
    int32_t result;
  } cases[] = {
      {0, "", 0},
      {-1, "Initialization Error", 0},
      {-2, "Invalid Handle", 0},
      {-3, "Invalid param", 0},
      {-4, "File not found", 0},
      {-5, "No valid mpeg header found", 0},
      {-6, "File already open", 0},
      {-7, "Unable to open file", 0},
      {-8, "Unable to close file", 0},
      {-9, "Unable to read from file", 0},
      {-10, "Unable to set postion", 0},
      {-100, "Unknown error code", 0},
      {5, "Unknown error code", -100},
      {-11, "Unknown error code", -100},
  };
  for (const auto& c : cases) {
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(mpeg_GetErrorText(c.code, buffer, 63), c.result);
    EXPECT_STREQ(buffer, c.text);
  }
  // At most MaxLen characters, then the zero.
  char small[8];
  std::memset(small, '#', sizeof small);
  mpeg_GetErrorText(-4, small, 4);
  EXPECT_STREQ(small, "File");
  EXPECT_EQ(small[5], '#');
}

}  // namespace
