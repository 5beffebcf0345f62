// The writers on a disk that has room for only part of what they write,
// under the C run-time that ships, whose fclose answers success when the
// flush it made itself failed; and on a read-only target. full_disk.sh runs
// this program with a limit on the size of every file it writes
// (BRINDLE_FILE_LIMIT bytes), after making the sources that are bigger than
// that.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "byte_source.h"
#include "convert/VoiceConversion.h"
#include "mmtools/waveio.h"
#include "tags/Id3Tag.h"
#include "vcl/sysutils.h"

namespace dovrel {
namespace {

const std::string kDir = "..\\tmp\\full-disk\\";

uint64_t Limit() {
  const char* text = std::getenv("BRINDLE_FILE_LIMIT");
  return text ? std::strtoull(text, nullptr, 10) : 0;
}

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
void Put(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}
// Files of the folder whose names begin with stem, or with "~" and stem: a
// temporary left behind makes one more.
int CountStarting(const std::string& stem) {
  int n = 0;
  for (const std::string& pattern : {stem + "*", "~" + stem + "*"}) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((kDir + pattern).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) continue;
    do ++n;
    while (FindNextFileA(h, &found));
    FindClose(h);
  }
  return n;
}

struct RecordingView : ConversionView {
  std::vector<std::wstring> warnings, errors;
  void Begin(const std::wstring&) override {}
  bool Progress(int) override { return true; }
  bool AskOverwrite(const std::wstring&) override { return true; }
  void Warning(const std::wstring& t) override { warnings.push_back(t); }
  void Error(const std::wstring& t) override { errors.push_back(t); }
};

// Without the limit every other verdict here would be empty.
TEST(FullDisk, WritesPastTheLimitFail) {
  ASSERT_GE(Limit(), 4096u) << "run through full_disk.sh";
  std::FILE* f = std::fopen((kDir + "probe.bin").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::string big(size_t(Limit()) + 4096, 'p');
  std::fwrite(big.data(), 1, big.size(), f);
  EXPECT_FALSE(CloseWrittenFile(f));
  EXPECT_LE(uint64_t(Slurp(kDir + "probe.bin").size()), Limit());
}

// Both conversions, each with a target bigger than the disk's room: one
// "Write error!" box, and the user's older file as it was.
TEST(FullDisk, ConversionsKeepTheOldTargetAndSaySo) {
  ASSERT_GE(Limit(), 4096u);
  RecordingView make;
  SetAudioEncoderQuality_A(2);
  ASSERT_EQ(ConvertWavToVoice(kDir + "short.wav", 2, make), ConvertResult::Converted);
  const struct {
    const char *what, *source, *target;
    const wchar_t* box;
  } cases[] = {
      {"WAV to voice", "long.wav", "long.dvf", L"Write error! (long.dvf)"},
      {"voice to WAV", "short.dvf", "short.wav", L"Write error! (short.wav)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string old = "the user's older file";
    Put(kDir + c.target, old);
    RecordingView view;
    const bool toVoice = std::string(c.source).find(".wav") != std::string::npos;
    const ConvertResult result =
        toVoice ? ConvertWavToVoice(kDir + c.source, 2, view) : ConvertVoiceToWav(kDir + c.source, view);
    EXPECT_EQ(result, ConvertResult::Skipped);
    EXPECT_EQ(view.warnings, std::vector<std::wstring>{c.box});
    EXPECT_TRUE(view.errors.empty());
    EXPECT_EQ(Slurp(kDir + c.target), old);
    EXPECT_EQ(CountStarting(c.target), 1) << "no temporary left";
  }
}

// A file written whole in place of another (play lists, cache files, scan
// files), a tag appended to a song, and a recording finished by the RIFF
// writer.
TEST(FullDisk, ReplacedFilesAndRecordingsReportTheFailure) {
  ASSERT_GE(Limit(), 4096u);
  const std::string list = kDir + "list.m3u";
  const std::wstring wideList = AnsiToWide(list);
  ASSERT_TRUE(WriteFileReplacing(wideList, "C:\\old.mp3\r\n"));
  EXPECT_FALSE(WriteFileReplacing(wideList, std::string(size_t(Limit()) + 1, 'x')));
  EXPECT_EQ(Slurp(list), "C:\\old.mp3\r\n");
  EXPECT_EQ(CountStarting("list.m3u"), 1) << "no temporary left";

  // The decoder's scan file likewise.
  const std::string scan = kDir + "song.scn";
  Put(scan, "an older scan file");
  EXPECT_FALSE(ambrel::WriteFileBytes(scan, std::string(size_t(Limit()) + 1, 's').data(), size_t(Limit()) + 1));
  EXPECT_EQ(Slurp(scan), "an older scan file");
  EXPECT_EQ(CountStarting("song.scn"), 1) << "no temporary left";

  // A tag appended where only part of it fits is cut off again.
  const std::string song = kDir + "song.mp3", music(size_t(Limit()) - 60, '\x55');
  Put(song, music);
  TTAGInfo tag;
  tag.Title = "New title";
  EXPECT_FALSE(WriteId3Tag(AnsiToWide(song), tag));
  EXPECT_EQ(Slurp(song), music);

  TMMWaveFormat format{1, 1, 8000, 16000, 2, 16, 0};
  WaveIOBlock* block = nullptr;
  ASSERT_EQ(WaveAllocBlock(block, &format), kWaveOk);
  ASSERT_EQ(WaveCreateFile(block, AnsiToWide(kDir + "recorded.wav")), kWaveOk);
  const std::vector<uint8_t> samples(size_t(Limit()), 0x11);
  WaveWriteData(block, samples.data(), int32_t(samples.size()));
  EXPECT_EQ(WaveFlushClose(block), kWaveFileError);
  WaveFreeBlock(block);
}

// The same writers on a read-only target, which wine shows for a file
// without write permission: refused before anything is written, so the
// file keeps its bytes and its attribute, and no temporary is made. A
// temporary left by a write that never finished goes with the next write.
TEST(ReadOnlyTargets, TheWritersLeaveThemAsTheyAre) {
  const std::string list = kDir + "ro-list.m3u", scan = kDir + "ro-song.scn", song = kDir + "ro-song.mp3";
  const std::string music(1000, '\x55');
  Put(list, "C:\\old.mp3\r\n");
  Put(scan, "an older scan file");
  Put(song, music);
  for (const std::string& file : {list, scan, song})
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(IsReadOnlyFile(AnsiToWide(list)));
  EXPECT_TRUE(IsReadOnlyFile(list));

  EXPECT_FALSE(WriteFileReplacing(AnsiToWide(list), "C:\\new.mp3\r\n"));
  EXPECT_FALSE(ambrel::WriteFileBytes(scan, "new", 3));
  TTAGInfo tag;
  tag.Title = "New title";
  EXPECT_FALSE(WriteId3Tag(AnsiToWide(song), tag));
  EXPECT_FALSE(RemoveId3Tag(AnsiToWide(song), tag));
  EXPECT_EQ(Slurp(list), "C:\\old.mp3\r\n");
  EXPECT_EQ(Slurp(scan), "an older scan file");
  EXPECT_EQ(Slurp(song), music);
  for (const char* stem : {"ro-list.m3u", "ro-song.scn", "ro-song.mp3"}) EXPECT_EQ(CountStarting(stem), 1) << stem;
  for (const std::string& file : {list, scan, song}) {
    EXPECT_EQ(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD(FILE_ATTRIBUTE_READONLY)) << file;
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  }

  Put(kDir + "~ro-list.m3u.tmp", "left by a write that never finished");
  Put(kDir + "~ro-song.scn.tmp", "left by a write that never finished");
  EXPECT_TRUE(WriteFileReplacing(AnsiToWide(list), "C:\\new.mp3\r\n"));
  EXPECT_TRUE(ambrel::WriteFileBytes(scan, "new", 3));
  EXPECT_EQ(Slurp(list), "C:\\new.mp3\r\n");
  EXPECT_EQ(Slurp(scan), "new");
  EXPECT_EQ(CountStarting("ro-list.m3u"), 1);
  EXPECT_EQ(CountStarting("ro-song.scn"), 1);
}

}  // namespace
}  // namespace dovrel
