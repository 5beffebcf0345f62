// The disc-image reader and the library's calls, against a sox-made disc
// with libcdio's cd-info (table of contents) and cd-read (sector bytes).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "CueImage.h"
#include "mmtools/waveio.h"
#include "vcl/sysutils.h"
#include "disc_fixture.h"
#include "mmcdda32.h"

using discfixture::Disc;
using discfixture::WriteText;

namespace {

std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = discfixture::ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

struct OracleTrack {
  int32_t Lsn;
  bool Audio;
};

// The track list as cd-info reports it; the lead-out under key 170.
std::map<int, OracleTrack> CdInfoTracks(const std::string& cue) {
  const std::string out = hosttools::Shell("cd-info --no-header --no-device-info --no-cddb --no-analyze --cue-file '" +
                                           cue + "' 2>/dev/null");
  std::map<int, OracleTrack> tracks;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    int number, m, s, f, lsn;
    char type[16];
    if (std::sscanf(line.c_str(), " %d: %d:%d:%d %d %15s", &number, &m, &s, &f, &lsn, type) == 6)
      tracks[number] = {lsn, std::string(type) == "audio"};
  }
  return tracks;
}

std::vector<uint8_t> CdRead(const std::string& cue, int32_t lsn, int32_t count, const std::string& folder) {
  const std::string out = folder + "/cdread.raw";
  std::remove(out.c_str());
  hosttools::Shell("cd-read --no-header --cue-file '" + cue + "' -m audio -s " + std::to_string(lsn) + " -n " +
                   std::to_string(count) + " -o '" + out + "' >/dev/null 2>&1");
  return discfixture::ReadAll(out);
}

class DiscTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = hosttools::TempFolder("mmcdda32");
    disc_ = discfixture::MakeThreeTrackDisc(folder_);
  }
  static std::string folder_;
  static Disc disc_;
};
std::string DiscTest::folder_;
Disc DiscTest::disc_;

TEST_F(DiscTest, TableOfContentsAgreesWithCdInfo) {
  ASSERT_EQ(disc_.Bin.size(), size_t(9 * 75 * 2352)) << "sox made no disc";
  cdda::CueImage image;
  std::string error;
  ASSERT_TRUE(image.Load(disc_.Cue, error)) << error;
  const auto oracle = CdInfoTracks(disc_.Cue);
  ASSERT_EQ(oracle.size(), 4u) << "cd-info found no track list";
  ASSERT_EQ(image.Tracks().size(), 3u);
  for (const cdda::ImageTrack& t : image.Tracks()) {
    SCOPED_TRACE(t.Number);
    ASSERT_TRUE(oracle.count(t.Number));
    EXPECT_EQ(t.StartSector, oracle.at(t.Number).Lsn);
    EXPECT_EQ(t.Audio, oracle.at(t.Number).Audio);
  }
  EXPECT_EQ(image.LeadoutSector(), oracle.at(170).Lsn);
  EXPECT_EQ(image.Tracks()[0].Sectors, 150);
  EXPECT_EQ(image.Tracks()[1].Sectors, 225);  // up to track 3's INDEX 01
  EXPECT_EQ(image.Tracks()[2].Sectors, 300);
}

TEST_F(DiscTest, SectorBytesAgreeWithCdRead) {
  cdda::CueImage image;
  std::string error;
  ASSERT_TRUE(image.Load(disc_.Cue, error)) << error;
  // The first sector, a range across a track boundary, the last sectors.
  const std::pair<int32_t, int32_t> ranges[] = {{0, 1}, {140, 26}, {370, 9}, {650, 25}};
  for (auto [start, count] : ranges) {
    SCOPED_TRACE(start);
    std::vector<uint8_t> ours(size_t(count) * 2352);
    ASSERT_EQ(image.ReadAudio(start, count, ours.data()), cdda::CueImage::ReadOk);
    EXPECT_EQ(ours, CdRead(disc_.Cue, start, count, folder_));
    EXPECT_EQ(0, std::memcmp(ours.data(), disc_.Bin.data() + size_t(start) * 2352, ours.size()));
  }
  std::vector<uint8_t> buf(2352 * 2);
  EXPECT_EQ(image.ReadAudio(674, 2, buf.data()), cdda::CueImage::ReadOutOfRange);
  EXPECT_EQ(image.ReadAudio(-1, 1, buf.data()), cdda::CueImage::ReadOutOfRange);
}

// A mixed disc, data track first, in one file: its addresses agree with
// cd-info, and data sectors do not read as audio.
TEST_F(DiscTest, MixedDiscAgreesWithCdInfo) {
  hosttools::Shell("head -c " + std::to_string(300 * 2352) + " /dev/urandom > " + folder_ + "/data.bin && cat " +
                   folder_ + "/data.bin " + folder_ + "/t2.raw " + folder_ + "/t3.raw > " + folder_ + "/mixed.bin");
  const std::string cue = folder_ + "/mixed.cue";
  WriteText(cue,
            "FILE \"mixed.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    INDEX 00 00:03:00\n    INDEX 01 00:04:00\n"
            "  TRACK 03 AUDIO\n    INDEX 01 00:07:00\n");
  cdda::CueImage image;
  std::string error;
  ASSERT_TRUE(image.Load(cue, error)) << error;
  ASSERT_EQ(image.Tracks().size(), 3u);
  const auto oracle = CdInfoTracks(cue);
  ASSERT_EQ(oracle.size(), 4u);
  for (const cdda::ImageTrack& t : image.Tracks()) {
    SCOPED_TRACE(t.Number);
    EXPECT_EQ(t.StartSector, oracle.at(t.Number).Lsn);
    EXPECT_EQ(t.Audio, oracle.at(t.Number).Audio);
  }
  EXPECT_EQ(image.LeadoutSector(), oracle.at(170).Lsn);
  std::vector<uint8_t> buf(size_t(4) * 2352);
  EXPECT_EQ(image.ReadAudio(223, 4, buf.data()), cdda::CueImage::ReadNotAudio);
  // Track 2's INDEX 00 part (225..299) is its own, audio, sectors.
  ASSERT_EQ(image.ReadAudio(298, 4, buf.data()), cdda::CueImage::ReadOk);
  EXPECT_EQ(buf, CdRead(cue, 298, 4, folder_));
}

// Files of their own per track, a PREGAP (silence not in any file) and
// big-endian samples. libcdio reads neither several files nor PREGAP, so
// the addresses are worked out by hand: data 0..299, 150 sectors of gap,
// track 2 at 450 (225 sectors), track 3 at 675 (300 sectors), lead-out 975.
TEST_F(DiscTest, SeveralFilesPregapAndBigEndianSamples) {
  const std::string cue = folder_ + "/files.cue";
  WriteText(folder_ + "/data2048.bin", std::string(size_t(300) * 2048, '\x5A'));
  WriteText(cue,
            "FILE \"data2048.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
            "FILE \"t2.raw\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n"
            "FILE \"t3.raw\" MOTOROLA\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
  cdda::CueImage image;
  std::string error;
  ASSERT_TRUE(image.Load(cue, error)) << error;
  ASSERT_EQ(image.Tracks().size(), 3u);
  const int32_t starts[] = {0, 450, 675}, lengths[] = {450, 225, 300};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(image.Tracks()[size_t(i)].StartSector, starts[i]) << i;
    EXPECT_EQ(image.Tracks()[size_t(i)].Sectors, lengths[i]) << i;
  }
  EXPECT_FALSE(image.Tracks()[0].Audio);
  EXPECT_EQ(image.LeadoutSector(), 975);

  std::vector<uint8_t> buf(size_t(10) * 2352);
  EXPECT_EQ(image.ReadAudio(295, 2, buf.data()), cdda::CueImage::ReadNotAudio);
  ASSERT_EQ(image.ReadAudio(440, 10, buf.data()), cdda::CueImage::ReadOk) << "the gap reads as silence";
  EXPECT_EQ(buf, std::vector<uint8_t>(buf.size(), 0));
  const std::vector<uint8_t> t2 = discfixture::ReadAll(folder_ + "/t2.raw");
  ASSERT_EQ(image.ReadAudio(448, 4, buf.data()), cdda::CueImage::ReadOk);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 2 * 2352, buf.begin() + 4 * 2352),
            std::vector<uint8_t>(t2.begin(), t2.begin() + 2 * 2352));
  const std::vector<uint8_t> t3 = discfixture::ReadAll(folder_ + "/t3.raw");
  ASSERT_EQ(image.ReadAudio(675 + 7, 1, buf.data()), cdda::CueImage::ReadOk);
  for (size_t i = 0; i < 2352; i += 2) {
    ASSERT_EQ(buf[i], t3[7 * 2352 + i + 1]) << i;
    ASSERT_EQ(buf[i + 1], t3[7 * 2352 + i]) << i;
  }
}

// Sheets as rippers write them. Each gives the disc's track starts and
// lead-out, and the whole disc read back equals the bytes expected from
// the files: the three tracks' raw files one after the other (disc.bin),
// with silence where a gap is in no file.
TEST_F(DiscTest, RippersSheetsGiveTheirSectorsFromTheFiles) {
  hosttools::Shell("cd '" + folder_ + "' && sox -t raw -r 44100 -c 2 -b 16 -e signed -L t2.raw t2.wav && "
                   "sox -t raw -r 44100 -c 2 -b 16 -e signed -L t3.raw t3.wav");
  const std::vector<uint8_t>& bin = disc_.Bin;  // t1 0..149, t2 150..374, t3 375..674
  auto withSilence = [&](int32_t at, int32_t sectors) {
    std::vector<uint8_t> v = bin;
    v.insert(v.begin() + size_t(at) * 2352, size_t(sectors) * 2352, 0);
    return v;
  };
  const struct {
    const char* what;
    std::string sheet;
    std::vector<int32_t> starts;
    int32_t leadout;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"pregap at the start of the next track's file",
       "FILE \"t1.raw\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "FILE \"t2.raw\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:40\n"
       "FILE \"t3.raw\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n",
       {0, 190, 375}, 675, bin},
      {"TRACK in one file, its INDEX 00 there and INDEX 01 in the next",
       "FILE \"t1.raw\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:01:50\n"
       "FILE \"t2.raw\" BINARY\n    INDEX 01 00:00:00\n"
       "FILE \"t3.raw\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n",
       {0, 150, 375}, 675, bin},
      {"TRACK in one file, its only INDEX in the next",
       "FILE \"t1.raw\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
       "FILE \"t2.raw\" BINARY\n    INDEX 01 00:00:00\n  TRACK 03 AUDIO\n"
       "FILE \"t3.raw\" BINARY\n    INDEX 01 00:00:00\n",
       {0, 150, 375}, 675, bin},
      {"POSTGAP: the next track lands later",
       "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n    POSTGAP 00:01:00\n"
       "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n  TRACK 03 AUDIO\n    INDEX 00 00:04:70\n    INDEX 01 00:05:00\n",
       {0, 225, 450}, 750, withSilence(150, 75)},
      {"PREGAP and POSTGAP in files of their own",
       "FILE \"t1.raw\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n    POSTGAP 00:00:10\n"
       "FILE \"t2.raw\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:00:20\n    INDEX 01 00:00:00\n"
       "FILE \"t3.raw\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n",
       {0, 180, 405}, 705, withSilence(150, 30)},
      {"WAVE files beside a BIN file",
       "FILE \"t1.raw\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "FILE \"t2.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:10\n"
       "FILE \"t3.wav\" WAVE\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n",
       {0, 160, 375}, 675, bin},
      {"a UTF-8 byte-order mark and CR LF", "\xEF\xBB\xBF" + ReadText(disc_.Cue), {0, 150, 375}, 675, bin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cdda::CueImage image;
    std::string error;
    ASSERT_TRUE(image.Parse(c.sheet, folder_ + "/", error)) << error;
    ASSERT_EQ(image.Tracks().size(), c.starts.size());
    for (size_t i = 0; i < c.starts.size(); ++i) EXPECT_EQ(image.Tracks()[i].StartSector, c.starts[i]) << i;
    ASSERT_EQ(image.LeadoutSector(), c.leadout);
    ASSERT_EQ(c.bytes.size(), size_t(c.leadout) * 2352);
    // In blocks of 26, as the player reads, across every boundary.
    std::vector<uint8_t> all(c.bytes.size());
    for (int32_t s = 0; s < c.leadout; s += 26) {
      const int32_t n = std::min(26, c.leadout - s);
      ASSERT_EQ(image.ReadAudio(s, n, all.data() + size_t(s) * 2352), cdda::CueImage::ReadOk) << s;
    }
    for (int32_t s = 0; s < c.leadout; ++s)
      ASSERT_EQ(0, std::memcmp(all.data() + size_t(s) * 2352, c.bytes.data() + size_t(s) * 2352, 2352))
          << "sector " << s;
  }
  // The sheet with the mark reads as cd-info reads the one without.
  cdda::CueImage marked;
  std::string error;
  ASSERT_TRUE(marked.Parse("\xEF\xBB\xBF" + ReadText(disc_.Cue), folder_ + "/", error)) << error;
  const auto oracle = CdInfoTracks(disc_.Cue);
  ASSERT_EQ(oracle.size(), 4u);
  for (const cdda::ImageTrack& t : marked.Tracks()) EXPECT_EQ(t.StartSector, oracle.at(t.Number).Lsn) << t.Number;
  EXPECT_EQ(marked.LeadoutSector(), oracle.at(170).Lsn);
}

// Track 1 starting late in its file: the audio in front of it (a hidden
// track, or a gap with sound) is the file's, not silence. cd-info reads the
// same addresses (it takes the BIN file named as the sheet, so the sheet
// lies in a folder of its own beside a link to disc.bin).
TEST_F(DiscTest, AudioInFrontOfTrackOneReadsFromTheFile) {
  hosttools::Shell("mkdir -p '" + folder_ + "/late' && ln -sf ../disc.bin '" + folder_ + "/late/disc.bin'");
  const std::string cue = folder_ + "/late/disc.cue";
  WriteText(cue, "FILE \"disc.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:01:00\r\n"
                 "  TRACK 02 AUDIO\r\n    INDEX 00 00:01:50\r\n    INDEX 01 00:02:00\r\n"
                 "  TRACK 03 AUDIO\r\n    INDEX 01 00:05:00\r\n");
  cdda::CueImage image;
  std::string error;
  ASSERT_TRUE(image.Load(cue, error)) << error;
  const auto oracle = CdInfoTracks(cue);
  ASSERT_EQ(oracle.size(), 4u);
  ASSERT_EQ(image.Tracks().size(), 3u);
  for (const cdda::ImageTrack& t : image.Tracks()) EXPECT_EQ(t.StartSector, oracle.at(t.Number).Lsn) << t.Number;
  EXPECT_EQ(image.Tracks()[0].StartSector, 75);
  EXPECT_EQ(image.LeadoutSector(), oracle.at(170).Lsn);
  std::vector<uint8_t> front(size_t(75) * 2352);
  ASSERT_EQ(image.ReadAudio(0, 75, front.data()), cdda::CueImage::ReadOk);
  EXPECT_EQ(0, std::memcmp(front.data(), disc_.Bin.data(), front.size()));
  EXPECT_EQ(front, CdRead(cue, 0, 75, folder_));
}

// A WAVE file whose data ends inside a sector: the sector is filled up
// with silence, so the track keeps every sample.
TEST_F(DiscTest, AWaveFilesLastPartSectorIsFilledWithSilence) {
  // 2 s and 100 sample frames: 150 whole sectors and 400 bytes.
  hosttools::Shell("cd '" + folder_ + "' && head -c 353200 t3.raw > odd.raw && "
                   "sox -t raw -r 44100 -c 2 -b 16 -e signed -L odd.raw odd.wav");
  WaveIOBlock* wave = nullptr;
  ASSERT_EQ(WaveOpenFile(wave, Utf8ToWide(folder_ + "/odd.wav")), kWaveOk);
  const int64_t dataOffset = wave->dataOffset, dataBytes = wave->dataBytes;
  WaveFreeBlock(wave);
  ASSERT_EQ(dataBytes, 88300 * 4);
  const std::vector<uint8_t> file = discfixture::ReadAll(folder_ + "/odd.wav");
  cdda::CueImage image;
  std::string error;
  ASSERT_TRUE(image.Parse("FILE \"odd.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n", folder_ + "/", error))
      << error;
  ASSERT_EQ(image.LeadoutSector(), 151);
  std::vector<uint8_t> all(size_t(151) * 2352);
  ASSERT_EQ(image.ReadAudio(0, 151, all.data()), cdda::CueImage::ReadOk);
  EXPECT_EQ(0, std::memcmp(all.data(), file.data() + dataOffset, size_t(dataBytes)));
  EXPECT_EQ(std::vector<uint8_t>(all.begin() + dataBytes, all.end()), std::vector<uint8_t>(all.size() - dataBytes, 0));
}

TEST_F(DiscTest, WaveFilesThatAreNotCdAudioAreRefusedWithTheirShape) {
  const struct {
    const char* name;
    const char* sox;
    const char* shown;
  } cases[] = {
      {"r22050.wav", "-r 22050 -c 2 -b 16", "22050 Hz"},
      {"mono.wav", "-r 44100 -c 1 -b 16", "1 channel"},
      {"b8.wav", "-r 44100 -c 2 -b 8 -e unsigned", "8 bits"},
      {"float.wav", "-r 44100 -c 2 -b 32 -e floating-point", "format 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hosttools::Shell("cd '" + folder_ + "' && sox -n " + c.sox + " " + c.name + " synth 0.5 sine 440");
    cdda::CueImage image;
    std::string error;
    EXPECT_FALSE(image.Parse(std::string("FILE \"") + c.name + "\" WAVE\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n",
                             folder_ + "/", error));
    EXPECT_NE(error.find(c.shown), std::string::npos) << error;
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  }
  cdda::CueImage image;
  std::string error;
  WriteText(folder_ + "/notwave.wav", "RIFX this is no wave file at all");
  EXPECT_FALSE(image.Parse("FILE \"notwave.wav\" WAVE\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n", folder_ + "/", error));
  EXPECT_NE(error.find("notwave.wav"), std::string::npos) << error;
}

TEST_F(DiscTest, BrokenSheetsAreRefusedWithAReason) {
  const struct {
    const char* what;
    const char* sheet;
  } cases[] = {
      {"empty", ""},
      {"no track", "FILE \"disc.bin\" BINARY\n"},
      {"missing file", "FILE \"nothing.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n"},
      {"track before file", "TRACK 01 AUDIO\n INDEX 01 00:00:00\n"},
      {"unsupported file type", "FILE \"disc.bin\" AIFF\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n"},
      {"a BIN file given as WAVE", "FILE \"disc.bin\" WAVE\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n"},
      {"INDEX 01 before INDEX 00", "FILE \"disc.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n"
                                   " TRACK 02 AUDIO\n INDEX 00 00:02:00\n INDEX 01 00:01:00\n"},
      {"INDEX 01 beyond the last file", "FILE \"disc.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 00 00:00:00\n"
                                        "FILE \"t1.raw\" BINARY\n INDEX 01 00:03:00\n"},
      {"unknown mode", "FILE \"disc.bin\" BINARY\n TRACK 01 CDG\n INDEX 01 00:00:00\n"},
      {"numbers out of order", "FILE \"disc.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n"
                               " TRACK 03 AUDIO\n INDEX 01 00:01:00\n"},
      {"track number 0", "FILE \"disc.bin\" BINARY\n TRACK 00 AUDIO\n INDEX 01 00:00:00\n"},
      {"no INDEX 01", "FILE \"disc.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 00 00:00:00\n"},
      {"indices backwards", "FILE \"disc.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:05:00\n"
                            " TRACK 02 AUDIO\n INDEX 01 00:01:00\n"},
      {"index beyond the file", "FILE \"disc.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n"
                                " TRACK 02 AUDIO\n INDEX 01 80:00:00\n"},
      {"bad time", "FILE \"disc.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:61:00\n"},
      {"frame 75", "FILE \"disc.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:75\n"},
      {"empty last track", "FILE \"disc.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:09:00\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cdda::CueImage image;
    std::string error;
    EXPECT_FALSE(image.Parse(c.sheet, folder_ + "/", error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(image.Tracks().empty());
  }
}

// A sheet of 600 files, read whole and then backwards, by a process that
// may open only 64 files at once (the C run-time library of Windows opens
// about 500 streams; the sheet's files must not all stay open).
TEST_F(DiscTest, ASheetOfHundredsOfFilesReadsWithAFewOpen) {
  const std::string dir = folder_ + "/many";
  hosttools::Shell("mkdir -p '" + dir + "'");
  std::string sheet;
  constexpr int kFiles = 600;
  for (int f = 0; f < kFiles; ++f) {
    const std::string name = "f" + std::to_string(f) + ".bin";
    WriteText(dir + "/" + name, std::string(size_t(2) * 2352, char(f)));
    sheet += "FILE \"" + name + "\" BINARY\n";
    if (f % 100 == 0) sheet += " TRACK 0" + std::to_string(f / 100 + 1) + " AUDIO\n  INDEX 01 00:00:00\n";
  }
  WriteText(dir + "/many.cue", sheet);
  rlimit was{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
  rlimit few = was;
  few.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  cdda::CueImage image;
  std::string error;
  const bool loaded = image.Load(dir + "/many.cue", error);
  std::vector<uint8_t> buf(size_t(24) * 2352);
  std::vector<int32_t> wrong;
  std::vector<int32_t> starts;
  for (int32_t s = 0; loaded && s < image.LeadoutSector(); s += 24)
    if (image.ReadAudio(s, 24, buf.data()) != cdda::CueImage::ReadOk || buf[0] != uint8_t(s / 2)) wrong.push_back(s);
  for (int32_t s = image.LeadoutSector() - 1; loaded && s >= 0; s -= 37)
    if (image.ReadAudio(s, 1, buf.data()) != cdda::CueImage::ReadOk || buf[2351] != uint8_t(s / 2)) wrong.push_back(s);
  setrlimit(RLIMIT_NOFILE, &was);
  ASSERT_TRUE(loaded) << error;
  ASSERT_EQ(image.Tracks().size(), 6u);
  EXPECT_EQ(image.LeadoutSector(), kFiles * 2);
  EXPECT_EQ(image.Tracks()[5].StartSector, 1000);
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " reads failed or read the wrong file, the first at sector "
                             << wrong.front();
}

// UTF-16 sheets as rippers on Windows write them, with a byte-order mark
// of either order or none, naming files beyond ASCII: read as the same
// sheet in UTF-8 would be.
TEST_F(DiscTest, Utf16SheetsAreRead) {
  const std::string name = "\xE6\x9B\xB2 \xE2\x91\xA0.raw";  // "曲 ①.raw"
  hosttools::Shell("cd '" + folder_ + "' && cp t2.raw '" + name + "'");
  const std::u16string text = u"REM \U0001F3B5 \xD800 lone\r\nTITLE \"\u6B4C\"\r\nFILE \"\u66F2 \u2460.raw\" BINARY\r\n"
                              u"  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:01:00\r\n";
  auto bytes = [&](bool big, bool mark) {
    std::string out = mark ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char16_t c : text) {
      const char hi = char(c >> 8), lo = char(c & 0xFF);
      out += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
  };
  const std::vector<uint8_t> t2 = discfixture::ReadAll(folder_ + "/t2.raw");
  for (const bool big : {false, true}) {
    for (const bool mark : {true, false}) {
      SCOPED_TRACE(std::string(big ? "big" : "little") + "-endian, " + (mark ? "with" : "without") + " a mark");
      cdda::CueImage image;
      std::string error;
      ASSERT_TRUE(image.Parse(bytes(big, mark), folder_ + "/", error)) << error;
      ASSERT_EQ(image.Tracks().size(), 2u);
      EXPECT_EQ(image.Tracks()[1].StartSector, 75);
      EXPECT_EQ(image.LeadoutSector(), 225);
      std::vector<uint8_t> buf(size_t(225) * 2352);
      ASSERT_EQ(image.ReadAudio(0, 225, buf.data()), cdda::CueImage::ReadOk);
      EXPECT_EQ(buf, t2);
    }
  }
  // An odd last byte is no character; a sheet that names no track is still
  // refused for that.
  cdda::CueImage image;
  std::string error;
  EXPECT_TRUE(image.Parse(bytes(false, true) + "\x0A", folder_ + "/", error)) << error;
  EXPECT_FALSE(image.Parse(std::string("\xFF\xFE") + std::string("R\0E\0M\0", 6), folder_ + "/", error));
  EXPECT_EQ(error, "no track");
}

// A sheet's size is that of its text, whatever encoding holds it: the
// same sheet loads, or is refused as too large, alike in UTF-8 and UTF-16
// (twice its bytes); a sheet that cannot be read says so instead.
TEST_F(DiscTest, ASheetIsTooLargeByItsTextInEveryEncoding) {
  constexpr size_t kLimit = 256 * 1024;
  const std::string tracks = "FILE \"t2.raw\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n";
  // The sheet filled up with remarks to `size` characters of text.
  auto sheetOf = [&](size_t size) {
    std::string text = tracks;
    const std::string line(98, 'r');
    while (text.size() + 4 + line.size() + 2 + 6 <= size) text += "REM " + line + "\r\n";
    text += "REM " + std::string(size - text.size() - 6, 'r') + "\r\n";
    return text;
  };
  const struct {
    const char* name;
    bool utf16, bigEndian, mark;
  } encodings[] = {
      {"UTF-8", false, false, false},           {"UTF-8 with a mark", false, false, true},
      {"UTF-16 little-endian", true, false, true}, {"UTF-16 big-endian", true, true, true},
      {"UTF-16 without a mark", true, false, false},
  };
  auto encode = [](const std::string& ascii, bool utf16, bool big, bool mark) {
    if (!utf16) return (mark ? std::string("\xEF\xBB\xBF") : std::string()) + ascii;
    std::string out = mark ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char c : ascii) out += big ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  const std::string path = folder_ + "/sized.cue";
  for (const auto& e : encodings) {
    for (const size_t size : {kLimit - 1000, kLimit, kLimit + 1, 3 * kLimit}) {
      const std::string text = sheetOf(size);
      ASSERT_EQ(text.size(), size);
      const std::string bytes = encode(text, e.utf16, e.bigEndian, e.mark);
      SCOPED_TRACE(std::string(e.name) + ", " + std::to_string(size) + " characters in " +
                   std::to_string(bytes.size()) + " bytes");
      WriteText(path, bytes);
      cdda::CueImage image;
      std::string error;
      const bool loaded = image.Load(path, error);
      if (size <= kLimit) {
        ASSERT_TRUE(loaded) << error;
        EXPECT_EQ(image.LeadoutSector(), 225);
      } else {
        EXPECT_FALSE(loaded);
        EXPECT_EQ(error, "the cue sheet " + path + " is too large (more than 256 KiB of text)");
        EXPECT_TRUE(image.Tracks().empty());
      }
    }
  }
  cdda::CueImage image;
  std::string error;
  EXPECT_FALSE(image.Load(folder_ + "/no-such.cue", error));
  EXPECT_EQ(error, "cannot read the cue sheet " + folder_ + "/no-such.cue");
}

// ---- The library's calls ----

class LibraryTest : public DiscTest {
 protected:
  void SetUp() override {
    ini_ = folder_ + "/MMCDDA32.INI";
    WriteConfig(false);
    setenv("MMCDDA32_INI", ini_.c_str(), 1);
    int32_t status = -1;
    uint8_t flag = 0;
    h_ = cdda_Init(&status, &flag);
    ASSERT_NE(h_, nullptr);
    ASSERT_EQ(status, CDDA_OK);
  }
  void TearDown() override {
    if (h_) {
      EXPECT_EQ(cdda_Done(&h_), CDDA_OK);
    }
    EXPECT_EQ(h_, nullptr);
  }
  void WriteConfig(bool doorOpen) {
    WriteText(ini_, "; disc-image drives\n[e]\nImage=" + disc_.Cue + "\nDoor=" + (doorOpen ? "open" : "closed") +
                        "\n[D]\nImage=" + folder_ + "/nothing.cue\nName=Empty drive\n[Music]\nImage=x\n");
  }
  std::string ini_;
  HCDDA h_ = nullptr;
};

TEST_F(LibraryTest, DevicesComeFromTheConfigurationInLetterOrder) {
  ASSERT_EQ(cdda_GetNumDevices(h_), 2);
  char name[CDDA_NAME_BYTES];
  char letter = 0;
  ASSERT_EQ(cdda_GetDeviceName(h_, 0, name, sizeof name), CDDA_OK);
  EXPECT_STREQ(name, "Empty drive");
  ASSERT_EQ(cdda_GetDriveLetter(h_, 1, &letter), CDDA_OK);
  EXPECT_EQ(letter, 'E');
  ASSERT_EQ(cdda_GetDeviceName(h_, 1, name, 8), CDDA_OK);
  EXPECT_EQ(std::strlen(name), 7u);  // cut to the buffer
  EXPECT_EQ(cdda_GetDeviceName(h_, 2, name, sizeof name), CDDA_ERR_DEVICE_ID);
  EXPECT_EQ(cdda_GetDriveLetter(h_, -1, &letter), CDDA_ERR_DEVICE_ID);
  EXPECT_EQ(cdda_SetDeviceID(h_, 2), CDDA_ERR_DEVICE_ID);
  // Nothing selected yet: device calls answer so.
  EXPECT_EQ(cdda_OpenDevice(h_, CDDA_OPEN_CONTROL), CDDA_ERR_DEVICE_ID);
  EXPECT_EQ(cdda_GetDeviceStatus(h_), CDDA_MODE_NOT_READY);
  // The drive without its image is there but not ready.
  ASSERT_EQ(cdda_SetDeviceID(h_, 0), CDDA_OK);
  ASSERT_EQ(cdda_OpenDevice(h_, CDDA_OPEN_CONTROL), CDDA_OK);
  EXPECT_EQ(cdda_GetDeviceReady(h_), CDDA_ERR_IMAGE);
  EXPECT_EQ(cdda_GetDeviceStatus(h_), CDDA_MODE_NOT_READY);
  TMMCDTOC toc;
  EXPECT_EQ(cdda_ReadTOC(h_, &toc), CDDA_ERR_IMAGE);
  char text[CDDA_NAME_BYTES];
  ASSERT_EQ(cdda_GetErrorText(CDDA_ERR_IMAGE, text, sizeof text), CDDA_OK);
  EXPECT_NE(std::string(text).find("nothing.cue"), std::string::npos) << text;
}

// A sheet that cannot be played: the drive is not ready, reading is
// refused, and the error code's text says why, as the player shows it.
TEST_F(LibraryTest, ARefusedSheetsReasonIsTheTextOfItsCode) {
  hosttools::Shell("cd '" + folder_ + "' && sox -n -r 48000 -c 2 -b 16 dat.wav synth 0.5 sine 440");
  WriteText(folder_ + "/dat.cue", "FILE \"t1.raw\" BINARY\r\n TRACK 01 AUDIO\r\n  INDEX 01 00:00:00\r\n"
                                  "FILE \"dat.wav\" WAVE\r\n TRACK 02 AUDIO\r\n  INDEX 01 00:00:00\r\n");
  WriteText(ini_, "[F]\nImage=" + folder_ + "/dat.cue\n");
  HCDDA h = nullptr;
  int32_t status = -1;
  uint8_t flag = 0;
  h = cdda_Init(&status, &flag);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(cdda_SetDeviceID(h, 0), CDDA_OK);
  EXPECT_EQ(cdda_OpenDevice(h, CDDA_OPEN_CONTROL), CDDA_OK);
  EXPECT_EQ(cdda_GetDeviceStatus(h), CDDA_MODE_NOT_READY);
  EXPECT_EQ(cdda_GetDeviceReady(h), CDDA_ERR_IMAGE);
  EXPECT_EQ(cdda_OpenDevice(h, CDDA_OPEN_READ), CDDA_ERR_IMAGE);
  char text[CDDA_NAME_BYTES];
  ASSERT_EQ(cdda_GetErrorText(CDDA_ERR_IMAGE, text, sizeof text), CDDA_OK);
  const std::string said = text;
  for (const char* part : {"Unusable disc image", "F:", "dat.cue", "line 4", "48000 Hz"})
    EXPECT_NE(said.find(part), std::string::npos) << part << " in " << said;
  // Mended, the same drive plays.
  hosttools::Shell("cd '" + folder_ + "' && sox -n -r 44100 -c 2 -b 16 dat.wav synth 0.5 sine 440");
  EXPECT_EQ(cdda_GetDeviceReady(h), CDDA_OK);
  EXPECT_EQ(cdda_OpenDevice(h, CDDA_OPEN_READ), CDDA_OK);
  EXPECT_EQ(cdda_Done(&h), CDDA_OK);
}

TEST_F(LibraryTest, TableOfContentsAndNamedReads) {
  ASSERT_EQ(cdda_SetDeviceID(h_, 1), CDDA_OK);
  ASSERT_EQ(cdda_SetDeviceType(h_, 0, 0), CDDA_OK);
  TMMCDTOC toc;
  EXPECT_EQ(cdda_ReadTOC(h_, &toc), CDDA_ERR_NOT_OPEN);
  ASSERT_EQ(cdda_OpenDevice(h_, CDDA_OPEN_CONTROL), CDDA_OK);
  EXPECT_EQ(cdda_GetDeviceReady(h_), CDDA_OK);
  EXPECT_EQ(cdda_GetDeviceStatus(h_), CDDA_MODE_STOP);
  ASSERT_EQ(cdda_ReadTOC(h_, &toc), CDDA_OK);
  ASSERT_EQ(toc.Count, 3);
  const uint32_t starts[] = {0x000200, 0x000400, 0x000700};   // 00:02:00, 00:04:00, 00:07:00
  const uint32_t lengths[] = {0x000200, 0x000300, 0x000400};  // 2, 3 and 4 seconds
  for (int i = 0; i < 3; ++i) {
    // Copies: the packed record's fields are not aligned.
    EXPECT_EQ(uint32_t(toc.Tracks[i].TrackNumber), uint32_t(i + 1));
    EXPECT_EQ(uint32_t(toc.Tracks[i].StartMsf), starts[i]);
    EXPECT_EQ(uint32_t(toc.Tracks[i].LengthMsf), lengths[i]);
    EXPECT_EQ(int(toc.Tracks[i].TrackType), CDDA_TRACK_AUDIO);
  }
  ASSERT_EQ(cdda_OpenDevice(h_, CDDA_OPEN_READ), CDDA_OK);
  std::vector<uint8_t> buf(size_t(5) * 2352);
  ASSERT_EQ(cdda_ReadAudio(h_, buf.data(), 148, 5), CDDA_OK);
  EXPECT_EQ(0, std::memcmp(buf.data(), disc_.Bin.data() + 148 * 2352, buf.size()));
  EXPECT_EQ(cdda_ReadAudio(h_, buf.data(), 672, 5), CDDA_ERR_RANGE);
  EXPECT_EQ(cdda_ReadAudio(h_, nullptr, 0, 1), CDDA_ERR_PARAM);
  EXPECT_EQ(cdda_ReadAudio(h_, buf.data(), -3, 1), CDDA_ERR_PARAM);
  EXPECT_EQ(cdda_LockMedia(h_, 1), CDDA_OK);
  EXPECT_EQ(cdda_StopAudio(h_), CDDA_OK);
  EXPECT_EQ(cdda_CloseDevice(h_), CDDA_OK);
  EXPECT_EQ(cdda_ReadAudio(h_, buf.data(), 0, 1), CDDA_ERR_NOT_OPEN);
}

TEST_F(LibraryTest, BurstAndSyncCopiesDeliverTheRangeInBlocks) {
  ASSERT_EQ(cdda_SetDeviceID(h_, 1), CDDA_OK);
  ASSERT_EQ(cdda_OpenDevice(h_, CDDA_OPEN_READ), CDDA_OK);
  for (int sync = 0; sync < 2; ++sync) {
    SCOPED_TRACE(sync ? "sync" : "burst");
    auto init = sync ? cdda_InitSyncCopy : cdda_InitBurstCopy;
    auto read = sync ? cdda_ReadAudioSync : cdda_ReadAudioBurst;
    auto done = sync ? cdda_DoneSyncCopy : cdda_DoneBurstCopy;
    std::vector<uint8_t> block(size_t(26) * 2352);
    EXPECT_EQ(read(h_, block.data()), CDDA_ERR_NO_COPY);
    EXPECT_EQ(init(h_, 0, 0, 10), CDDA_ERR_PARAM);
    EXPECT_EQ(init(h_, 26, -1, 10), CDDA_ERR_PARAM);
    // Track 2: 225 sectors from sector 150 come as 8 blocks of 26 and one of 17.
    ASSERT_EQ(init(h_, 26, 150, 225), CDDA_OK);
    std::vector<uint8_t> all;
    for (int i = 0; i < 9; ++i) {
      ASSERT_EQ(read(h_, block.data()), CDDA_OK) << i;
      all.insert(all.end(), block.begin(), block.begin() + (i < 8 ? 26 : 17) * 2352);
    }
    EXPECT_EQ(read(h_, block.data()), CDDA_ERR_RANGE);
    EXPECT_EQ(all.size(), size_t(225) * 2352);
    EXPECT_EQ(0, std::memcmp(all.data(), disc_.Bin.data() + 150 * 2352, all.size()));
    EXPECT_EQ((sync ? cdda_DoneBurstCopy : cdda_DoneSyncCopy)(h_), CDDA_ERR_NO_COPY);
    EXPECT_EQ(done(h_), CDDA_OK);
  }
}

TEST_F(LibraryTest, AnOpenDoorStopsReadsUntilItCloses) {
  ASSERT_EQ(cdda_SetDeviceID(h_, 1), CDDA_OK);
  ASSERT_EQ(cdda_OpenDevice(h_, CDDA_OPEN_READ), CDDA_OK);
  ASSERT_EQ(cdda_InitBurstCopy(h_, 10, 0, 100), CDDA_OK);
  std::vector<uint8_t> block(size_t(10) * 2352);
  ASSERT_EQ(cdda_ReadAudioBurst(h_, block.data()), CDDA_OK);
  WriteConfig(true);
  EXPECT_EQ(cdda_GetDeviceStatus(h_), CDDA_MODE_OPEN);
  EXPECT_EQ(cdda_GetDeviceReady(h_), CDDA_ERR_NOT_READY);
  EXPECT_EQ(cdda_ReadAudioBurst(h_, block.data()), CDDA_ERR_NOT_READY);
  WriteConfig(false);
  EXPECT_EQ(cdda_GetDeviceStatus(h_), CDDA_MODE_STOP);
  // The copy goes on where it stopped.
  ASSERT_EQ(cdda_ReadAudioBurst(h_, block.data()), CDDA_OK);
  EXPECT_EQ(0, std::memcmp(block.data(), disc_.Bin.data() + 10 * 2352, block.size()));
}

TEST_F(LibraryTest, ErrorTextsBadHandlesAndTheUnsupportedCalls) {
  char text[CDDA_NAME_BYTES];
  ASSERT_EQ(cdda_GetErrorText(CDDA_ERR_NOT_READY, text, sizeof text), CDDA_OK);
  EXPECT_STREQ(text, "Device not ready");
  ASSERT_EQ(cdda_GetErrorText(-5, text, sizeof text), CDDA_OK);
  EXPECT_STREQ(text, "Unknown error code");
  ASSERT_EQ(cdda_GetErrorText(CDDA_ERR_NOT_READY, text, 4), CDDA_OK);
  EXPECT_STREQ(text, "Dev");
  EXPECT_EQ(cdda_GetErrorText(0, nullptr, 10), CDDA_ERR_PARAM);

  EXPECT_EQ(cdda_GetNumDevices(nullptr), 0);
  EXPECT_EQ(cdda_OpenDevice(nullptr, 0), CDDA_ERR_HANDLE);
  HCDDA forged = reinterpret_cast<HCDDA>(text);
  std::memset(text, 0, sizeof text);
  EXPECT_EQ(cdda_SetDeviceID(forged, 0), CDDA_ERR_HANDLE);
  EXPECT_EQ(cdda_Done(nullptr), CDDA_ERR_HANDLE);

  void* cdText = &text;
  EXPECT_EQ(cdda_ReadCDText(h_, &cdText), CDDA_ERR_NOT_SUPPORTED);
  EXPECT_EQ(cdText, nullptr);
  EXPECT_EQ(cdda_FreeCDText(h_, nullptr), CDDA_OK);
  EXPECT_EQ(cdda_GetDeviceCaps(h_, text), CDDA_ERR_NOT_SUPPORTED);
  EXPECT_EQ(cdda_ReadISRC(h_, 1, text), CDDA_ERR_NOT_SUPPORTED);
  EXPECT_EQ(cdda_SetSpeed(h_, 4), CDDA_ERR_NOT_SUPPORTED);
  EXPECT_EQ(cdda_LoadMedia(h_, 1), CDDA_ERR_NOT_SUPPORTED);
  uint32_t msf;
  int32_t track;
  EXPECT_EQ(cdda_GetPosition(h_, &msf), CDDA_ERR_NOT_SUPPORTED);
  EXPECT_EQ(cdda_GetCurrentTrack(h_, &track), CDDA_ERR_NOT_SUPPORTED);
  EXPECT_EQ(cdda_PlayAudio(h_, 0, 75), CDDA_ERR_NOT_SUPPORTED);
  EXPECT_EQ(cdda_PauseAudio(h_), CDDA_ERR_NOT_SUPPORTED);
  EXPECT_EQ(cdda_ResumeAudio(h_), CDDA_ERR_NOT_SUPPORTED);
  EXPECT_GT(cdda_Version(), 0u);
}

}  // namespace
