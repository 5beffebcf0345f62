// The recording document on real files: working-file names, the position
// and time arithmetic, cuts and insertions on block-aligned data, and file
// copies that fail (a full disk, a target that cannot be made).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "Document.h"

#ifndef _WIN32
#include "file_size_limit.h"
#endif

namespace pellori {
namespace {

class TempDir {
 public:
  TempDir() {
    dir_ = fs::temp_directory_path() /
           ("pellori-doc-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~TempDir() { fs::remove_all(dir_); }
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
};

// A device on which every write fails as on a full disk (under wine too,
// through its drive of the host's root).
#ifdef _WIN32
const fs::path kFullDevice = L"Z:\\dev\\full";
#else
const fs::path kFullDevice = "/dev/full";
#endif

// Blocks whose every byte is the block's number, so that moved data shows.
std::string Blocks(std::initializer_list<int> numbers) {
  std::string s;
  for (int n : numbers) s += std::string(kBlockBytes, static_cast<char>(n));
  return s;
}

void Write(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

#ifndef _WIN32
// Blocks as their numbers ("1 2 20 3"), and "+n" for n bytes of a part of
// one: what a failure shows.
std::string Numbers(const std::string& bytes) {
  std::string s;
  for (size_t at = 0; at < bytes.size(); at += kBlockBytes) {
    if (!s.empty()) s += ' ';
    const size_t n = std::min<size_t>(kBlockBytes, bytes.size() - at);
    s += n < kBlockBytes ? "+" + std::to_string(n) : std::to_string(static_cast<unsigned char>(bytes[at]));
  }
  return s;
}
#endif

TEST(WorkFiles, FirstFreeNumberAndTheLastResort) {
  TempDir tmp;
  WorkFiles f = ChooseWorkFiles(tmp.path());
  EXPECT_EQ(f.number, 1);
  EXPECT_EQ(f.work, tmp.path() / "vdata1.tmp");
  EXPECT_EQ(f.scratch, tmp.path() / "rec1.tmp");

  // A scratch file alone does not take a number; vdata1 and vdata2 do.
  Write(tmp.path() / "vdata1.tmp", "");
  Write(tmp.path() / "vdata2.tmp", "");
  Write(tmp.path() / "rec3.tmp", "x");
  EXPECT_EQ(ChooseWorkFiles(tmp.path()).number, 3);

  for (int n = 3; n <= 999; ++n) Write(tmp.path() / ("vdata" + std::to_string(n) + ".tmp"), "");
  f = ChooseWorkFiles(tmp.path());
  EXPECT_EQ(f.number, 999);
  EXPECT_EQ(f.work, tmp.path() / "vdata999.tmp");
  EXPECT_EQ(f.scratch, tmp.path() / "rec999.tmp");
}

TEST(Arithmetic, TimesOfBytesAndBlocks) {
  struct Case {
    int mode;
    int64_t bytes;
    int64_t seconds;
  } cases[] = {
      {ModeSP, 400, 0},          // 0.5 s: a half goes to the even neighbour
      {ModeSP, 1200, 2},         // 1.5 s
      {ModeSP, 10 * 512, 6},     // 6.4 s
      {ModeHQ, 10 * 512, 5},     // 5.1 s
      {ModeSHQ, 10 * 512, 3},    // 2.8 s
      {ModeSHQ, 0, 0},
      {ModeHQ, 2147483647, 2139095},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ByteSeconds(c.bytes, c.mode), c.seconds) << c.mode << " " << c.bytes;
    if (c.bytes % kBlockBytes == 0) {
      EXPECT_EQ(BlockSeconds(c.bytes / kBlockBytes, c.mode), c.seconds) << c.mode << " " << c.bytes;
    }
  }
  // A whole block of each mode, and halves of blocks.
  EXPECT_EQ(BlockSeconds(25, ModeSP), 16);   // 16.0
  EXPECT_EQ(BlockSeconds(50, ModeHQ), 26);   // 25.5 -> 26
  EXPECT_EQ(BlockSeconds(150, ModeHQ), 76);  // 76.5 -> 76
}

TEST(Arithmetic, PositionBarAndBlocks) {
  struct Case {
    int64_t trackPos, totalBytes, block;
  } toBlock[] = {
      {0, 5120, 0},
      {32760, 5120, 10},       // the end of the bar is the end of the file
      {16380, 5120, 5},
      {1638, 5120, 0},         // 0.5 -> 0
      {4914, 5120, 2},         // 1.5 -> 2
      {32760, 0, 0},           // an empty file
      {32760, 400, 1},         // 0.78 of a block
  };
  for (const Case& c : toBlock)
    EXPECT_EQ(BlockFromTrackPos(c.trackPos, c.totalBytes), c.block) << c.trackPos << " " << c.totalBytes;

  EXPECT_EQ(TrackPosFromBlock(10, 5120), 32760);
  EXPECT_EQ(TrackPosFromBlock(5, 5120), 16380);
  EXPECT_EQ(TrackPosFromBlock(1, 3 * 512), 10920);
  EXPECT_EQ(TrackPosFromBlock(7, 0), 0);  // no division by an empty total
  EXPECT_EQ(BlockFromTrackPos(1000, 5120, 0), 0);

  // A click puts the thumb at (x - 5) x 140, within the range.
  EXPECT_EQ(TrackPosFromClick(0), 0);
  EXPECT_EQ(TrackPosFromClick(5), 0);
  EXPECT_EQ(TrackPosFromClick(6), 140);
  EXPECT_EQ(TrackPosFromClick(239), 32760);
  EXPECT_EQ(TrackPosFromClick(246), 32760);
}

TEST(Arithmetic, SkipsStopAtBothEnds) {
  EXPECT_EQ(SkipStep(ModeSP), 8);
  EXPECT_EQ(SkipStep(ModeHQ), 10);
  EXPECT_EQ(SkipStep(ModeSHQ), 18);
  EXPECT_EQ(SkipForward(0, 100 * 512, ModeHQ), 10);
  EXPECT_EQ(SkipForward(95, 100 * 512, ModeHQ), 100);     // at the end
  EXPECT_EQ(SkipForward(0, 5 * 512 + 100, ModeSP), 5);   // last whole block
  EXPECT_EQ(SkipForward(0, 0, ModeSHQ), 0);              // empty file
  EXPECT_EQ(SkipBack(5, ModeSP), 0);
  EXPECT_EQ(SkipBack(30, ModeSHQ), 12);
}

TEST(Arithmetic, DigitsAndTexts) {
  const Clock c = SplitSeconds(3 * 3600 + 25 * 60 + 7);
  EXPECT_EQ(c.hours, 3);
  EXPECT_EQ(c.minutes, 25);
  EXPECT_EQ(c.seconds, 7);
  EXPECT_EQ(SplitSeconds(101 * 3600 + 59).hours, 1);  // 100 hours and more: modulo 100
  EXPECT_EQ(Two(7), L"07");
  EXPECT_EQ(Two(42), L"42");
  struct {
    int64_t bytes;
    const wchar_t* text;
  } sizes[] = {{0, L"\xD30C\xC77C \xD06C\xAE30 0KB"},
               {512, L"\xD30C\xC77C \xD06C\xAE30 1KB"},
               {1024, L"\xD30C\xC77C \xD06C\xAE30 1KB"},
               {1025, L"\xD30C\xC77C \xD06C\xAE30 2KB"}};
  for (const auto& s : sizes) EXPECT_EQ(SizeText(s.bytes), s.text);
  EXPECT_EQ(ModeText(0), L"SP");
  EXPECT_EQ(ModeText(1), L"HQ");
  EXPECT_EQ(ModeText(2), L"SHQ");
  EXPECT_EQ(ModeText(7), L"SHQ");
  const std::pair<const wchar_t*, bool> names[] = {{L"", false},         {L"memo.dvf", false},
                                                   {L"memo.exe", true},  {L"MEMO.EXE", true},
                                                   {L"memo.exe.dvf", false}, {L"exe", false}};
  for (const auto& [name, player] : names) EXPECT_EQ(IsPlayerName(name), player) << testing::PrintToString(std::wstring(name));
}

class DocumentFiles : public ::testing::Test {
 protected:
  void SetUp() override { doc.SetFiles(ChooseWorkFiles(tmp.path())); }
  TempDir tmp;
  Document doc;
};

TEST_F(DocumentFiles, CutsKeepWholeBlocks) {
  struct Case {
    bool after;
    int64_t offset;
    std::string kept;
  } cases[] = {
      {true, 2 * 512, Blocks({1, 2})},
      {true, 0, ""},                           // after the start: empties the file
      {true, 4 * 512, Blocks({1, 2, 3, 4})},
      {false, 3 * 512, Blocks({4})},
      {false, 1 * 512, Blocks({2, 3, 4})},
      {false, 9 * 512, ""},                    // past the end: nothing is left
  };
  for (const Case& c : cases) {
    Write(doc.WorkFileName(), Blocks({1, 2, 3, 4}));
    const FileResult r = c.after ? doc.CutAfter(c.offset) : doc.CutBefore(c.offset);
    EXPECT_EQ(r, FileResult::Done);
    EXPECT_EQ(Read(doc.WorkFileName()), c.kept) << c.after << " " << c.offset;
    EXPECT_FALSE(fs::exists(doc.ScratchFileName())) << "the scratch file became the working file";
  }
}

TEST_F(DocumentFiles, RecordingIntoANewDocumentMakesTheWorkingFile) {
  ASSERT_FALSE(doc.WorkFileExists());
  ASSERT_TRUE(doc.PrepareInsertion(0));
  EXPECT_EQ(doc.TailPos, -1);
  ASSERT_TRUE(doc.OpenForRecording());
  const std::string blocks = Blocks({7, 8, 9});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(doc.WriteBlock(blocks.data() + i * kBlockBytes));
  const InsertionResult done = doc.CompleteInsertion();
  EXPECT_TRUE(done.oldWhole);
  EXPECT_EQ(done.oldBytes, 0);
  EXPECT_EQ(done.recorded, 3);
  EXPECT_EQ(done.kept, 3);
  EXPECT_FALSE(doc.IsOpen());
  EXPECT_EQ(Read(doc.WorkFileName()), blocks);
}

TEST_F(DocumentFiles, RecordingInTheMiddleInsertsAndKeepsTheRest) {
  for (int64_t at : {int64_t{0}, int64_t{2}, int64_t{4}}) {
    Write(doc.WorkFileName(), Blocks({1, 2, 3, 4}));
    ASSERT_TRUE(doc.PrepareInsertion(at * kBlockBytes));
    EXPECT_EQ(doc.TailPos, at * kBlockBytes);
    ASSERT_TRUE(doc.OpenForRecording());
    const std::string recorded = Blocks({8, 9});
    ASSERT_TRUE(doc.WriteBlock(recorded.data()));
    ASSERT_TRUE(doc.WriteBlock(recorded.data() + kBlockBytes));
    const InsertionResult done = doc.CompleteInsertion();
    EXPECT_TRUE(done.oldWhole);
    EXPECT_EQ(done.oldBytes, 4 * kBlockBytes);
    EXPECT_EQ(done.kept, 2);
    const std::string old = Blocks({1, 2, 3, 4});
    const size_t cut = static_cast<size_t>(at) * kBlockBytes;
    EXPECT_EQ(Read(doc.WorkFileName()), old.substr(0, cut) + recorded + old.substr(cut)) << at;
  }
}

#ifndef _WIN32
// A recording that does not fit whole (the disk fills up; here through a
// limit on the size of the files this process writes, which fails a write
// as a full disk does) keeps the blocks that fit behind the old ones, in the
// order recorded, and the old recording comes back whole and in order: never
// a tail cut off, never a part of a block.
TEST_F(DocumentFiles, ARecordingThatDoesNotFitKeepsTheOldOneWhole) {
  struct Case {
    const char* what;
    bool existing;  // a working file of blocks 1 to 4; else a new document
    int at;         // the block the recording is inserted at
    int64_t limit;  // the bytes a file may reach
    int written;    // of three new blocks, those that reach the file while recording
    int kept;       // those the document keeps
  } cases[] = {
      {"at the start, room for one block and a part", true, 0, 5 * 512 + 100, 3, 1},
      {"in the middle, room for two", true, 2, 6 * 512, 3, 2},
      {"at the start, no room at all", true, 0, 4 * 512, 3, 0},
      {"at the end, the second block does not fit", true, 4, 5 * 512 + 200, 1, 1},
      {"a new document, the third block does not fit", false, 0, 2 * 512 + 300, 2, 2},
  };
  const std::string old = Blocks({1, 2, 3, 4});
  const std::string recorded = Blocks({20, 21, 22});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc.DeleteFiles();
    if (c.existing) Write(doc.WorkFileName(), old);
    doc.AcceptWorkFile();
    InsertionResult done;
    {
      hosttools::FileSizeLimit disk(static_cast<uint64_t>(c.limit));
      ASSERT_TRUE(disk.Set());
      ASSERT_TRUE(doc.PrepareInsertion(c.at * kBlockBytes));
      ASSERT_TRUE(doc.OpenForRecording());
      int written = 0;
      while (written < 3 && doc.WriteBlock(recorded.data() + written * kBlockBytes)) ++written;
      EXPECT_EQ(written, c.written);
      done = doc.CompleteInsertion();
    }
    EXPECT_FALSE(doc.IsOpen());
    EXPECT_TRUE(done.oldWhole);
    EXPECT_EQ(done.oldBytes, c.existing ? 4 * kBlockBytes : 0);
    EXPECT_EQ(done.recorded, c.written);
    EXPECT_EQ(done.kept, c.kept);
    const std::string before = c.existing ? old : "";
    const size_t cut = static_cast<size_t>(c.at) * kBlockBytes;
    const std::string want = before.substr(0, cut) + recorded.substr(0, static_cast<size_t>(c.kept) * kBlockBytes) +
                             before.substr(cut);
    const std::string got = Read(doc.WorkFileName());
    EXPECT_TRUE(got == want) << "the working file holds " << Numbers(got) << ", not " << Numbers(want);
    EXPECT_EQ(doc.Holds(), static_cast<int64_t>(want.size()));
  }
}
#endif

TEST_F(DocumentFiles, PlaybackReadsBlocksAndAShortLastOne) {
  Write(doc.WorkFileName(), Blocks({1, 2}) + std::string(100, '\3'));
  ASSERT_TRUE(doc.OpenForPlayback(kBlockBytes));
  char block[kBlockBytes];
  EXPECT_EQ(doc.ReadBlock(block), static_cast<size_t>(kBlockBytes));
  EXPECT_EQ(block[0], 2);
  EXPECT_EQ(doc.ReadBlock(block), 100u);
  EXPECT_EQ(doc.ReadBlock(block), 0u);
  ASSERT_TRUE(doc.Seek(0));
  EXPECT_EQ(doc.ReadBlock(block), static_cast<size_t>(kBlockBytes));
  EXPECT_EQ(block[511], 1);
  // A cut is refused while the file is open.
  EXPECT_EQ(doc.CutAfter(0), FileResult::Nothing);
  doc.Close();
  EXPECT_EQ(Read(doc.WorkFileName()).size(), 2u * kBlockBytes + 100);
}

TEST_F(DocumentFiles, NewAndClosingRemoveTheFiles) {
  ASSERT_TRUE(doc.CreateEmptyWorkFile());
  EXPECT_TRUE(doc.WorkFileExists());
  EXPECT_EQ(fs::file_size(doc.WorkFileName()), 0u);
  doc.DeleteWorkFile();
  EXPECT_FALSE(doc.WorkFileExists());
  Write(doc.WorkFileName(), Blocks({1}));
  Write(doc.ScratchFileName(), Blocks({2}));
  doc.DeleteFiles();
  EXPECT_FALSE(fs::exists(doc.WorkFileName()));
  EXPECT_FALSE(fs::exists(doc.ScratchFileName()));
  // Closed: no working file is no empty recording any more; nothing of the
  // document may be saved, whatever stands in its working file's place.
  EXPECT_FALSE(doc.WorkFileWhole());
  Write(doc.WorkFileName(), "");
  EXPECT_FALSE(doc.WorkFileWhole());
}

TEST_F(DocumentFiles, OpeningReplacesTheWorkingFileWithTheWholeSource) {
  const fs::path source = tmp.path() / "memo.dvf";
  Write(source, Blocks({1, 2, 3}));
  ASSERT_TRUE(doc.CreateEmptyWorkFile());
  EXPECT_EQ(doc.Holds(), 0);
  struct Case {
    int64_t offset;
    std::string work;
  } cases[] = {
      {0, Blocks({1, 2, 3})},
      {512, Blocks({2, 3})},  // past a header
      {5000, ""},             // past the end: an empty recording
  };
  for (const Case& c : cases) {
    ASSERT_EQ(doc.Load(source, c.offset), FileResult::Done) << c.offset;
    EXPECT_EQ(Read(doc.WorkFileName()), c.work) << c.offset;
    EXPECT_EQ(doc.Holds(), static_cast<int64_t>(c.work.size())) << c.offset;
    EXPECT_TRUE(doc.WorkFileWhole()) << c.offset;
    EXPECT_FALSE(fs::exists(doc.ScratchFileName())) << "the scratch file became the working file";
  }
  // Loading while the working file is open for playback changes nothing.
  ASSERT_EQ(doc.Load(source, 0), FileResult::Done);
  ASSERT_TRUE(doc.OpenForPlayback(0));
  EXPECT_EQ(doc.Load(source, 512), FileResult::Nothing);
  doc.Close();
  EXPECT_EQ(Read(doc.WorkFileName()), Blocks({1, 2, 3}));
  // A working file that something else cut or removed is no longer whole.
  Write(doc.WorkFileName(), Blocks({1}));
  EXPECT_FALSE(doc.WorkFileWhole());
  fs::remove(doc.WorkFileName());
  EXPECT_FALSE(doc.WorkFileWhole());
  doc.DeleteWorkFile();  // New: no working file is a whole empty document
  EXPECT_EQ(doc.Holds(), 0);
  EXPECT_TRUE(doc.WorkFileWhole());
}

// A copy that cannot be made whole leaves the working file as it was: a
// cut, the tail of an insertion, and an open that would replace it.
TEST(DocumentCopyFailure, FullOrMissingTargetKeepsTheWorkingFile) {
  TempDir tmp;
  const std::string data = Blocks({1, 2, 3, 4});
  const fs::path work = tmp.path() / "vdata1.tmp";
  Write(tmp.path() / "other.dvf", Blocks({7, 8, 9}) + std::string(20000, '\7'));
  const fs::path targets[] = {
      kFullDevice,  // every write fails: the disk is full
      tmp.path() / "no-such-folder" / "rec1.tmp",  // cannot be made
  };
  for (const fs::path& scratch : targets) {
    Document doc;
    doc.SetFiles({1, work, scratch});
    Write(work, data);
    doc.AcceptWorkFile();
    EXPECT_EQ(doc.CutAfter(2 * 512), FileResult::CopyFailed) << scratch;
    EXPECT_EQ(doc.CutBefore(1 * 512), FileResult::CopyFailed) << scratch;
    EXPECT_EQ(Read(work), data) << scratch;
    // Another file cannot be opened into it: the document stays whole.
    EXPECT_EQ(doc.Load(tmp.path() / "other.dvf", 0), FileResult::CopyFailed) << scratch;
    EXPECT_EQ(Read(work), data) << scratch;
    EXPECT_EQ(doc.Holds(), static_cast<int64_t>(data.size())) << scratch;
    // The tail of an insertion cannot be saved: no recording may start.
    EXPECT_FALSE(doc.PrepareInsertion(512)) << scratch;
    EXPECT_EQ(Read(work), data) << scratch;
    EXPECT_FALSE(CopyFileHead(work, scratch, 100)) << scratch;
    EXPECT_FALSE(CopyFileTail(work, scratch, 100)) << scratch;
  }
  // A write that stays in the run-time's buffer fails only when flushed,
  // and some run-times then answer the close with success.
  std::FILE* full = OpenFile(kFullDevice, "wb");
  ASSERT_NE(full, nullptr);
  ASSERT_EQ(std::fwrite("x", 1, 1, full), 1u);
  EXPECT_FALSE(CloseWritten(full));
  EXPECT_FALSE(CloseWritten(nullptr));
  // A recorded block that does not fit is known at once, not at the close.
  Document doc;
  doc.SetFiles({1, kFullDevice, tmp.path() / "rec1.tmp"});
  ASSERT_TRUE(doc.PrepareInsertion(0));
  ASSERT_TRUE(doc.OpenForRecording());
  EXPECT_FALSE(doc.WriteBlock(data.data()));
  doc.Close();
}

TEST(DocumentCopies, HeadAndTailOfShortAndMissingSources) {
  TempDir tmp;
  const fs::path src = tmp.path() / "src", dst = tmp.path() / "dst";
  Write(src, std::string(10000, 'a') + std::string(5000, 'b'));
  int busyCalls = 0;
  const BusyScope busy = [&](bool on) { busyCalls += on ? 1 : 10; };
  ASSERT_TRUE(CopyFileHead(src, dst, 10000, busy));
  EXPECT_EQ(Read(dst), std::string(10000, 'a'));
  EXPECT_EQ(busyCalls, 11);  // on, then off
  ASSERT_TRUE(CopyFileHead(src, dst, 99999));  // shorter source: all of it
  EXPECT_EQ(Read(dst).size(), 15000u);
  ASSERT_TRUE(CopyFileTail(src, dst, 10000));
  EXPECT_EQ(Read(dst), std::string(5000, 'b'));
  ASSERT_TRUE(CopyFileTail(src, dst, 20000));  // past the end: empty
  EXPECT_EQ(Read(dst), "");
  ASSERT_TRUE(CopyFileTail(tmp.path() / "missing", dst, 0));  // no source: empty target
  EXPECT_EQ(Read(dst), "");
}

}  // namespace
}  // namespace pellori
