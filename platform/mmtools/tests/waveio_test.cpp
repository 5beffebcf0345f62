// The RIFF/WAVE reader and writer: files made by sox and read back against
// sox's own raw output and soxi's sample count, byte-built damaged files,
// the conversions and the writer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "file_size_limit.h"
#include "mmtools/waveio.h"
#include "vcl/sysutils.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Creates the directory once per process and returns the same path on every call. If mkdtemp
// fails, the tests write into /tmp itself.
std::string TempDir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/mmtools-waveio-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return dir;
}

// Returns the command's standard output and nothing of its standard error. When popen fails the
// result is empty, so a comparison against it fails the test rather than crashing it.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

Bytes ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // Returns an empty vector for a file that cannot be opened.
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void WriteAll(const std::string& path, const Bytes& b) {
  // Truncates any earlier contents, so the tests that share one path all start from exactly the
  // bytes they build.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

std::wstring W(const std::string& s) { return Utf8ToWide(s); }

// Reads all sample data through a reopened block.
Bytes ReadData(WaveIOBlock* block, int32_t piece = 1000) {
  Bytes out;
  EXPECT_EQ(WaveReopen(block), kWaveOk);
  Bytes buf(static_cast<size_t>(piece), 0);
  int32_t n;
  while ((n = WaveReadData(block, buf.data(), piece)) > 0) out.insert(out.end(), buf.begin(), buf.begin() + n);
  return out;
}

// ---- A small RIFF builder ------------------------------------------------------------

void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void PutId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// claimedSize lets a case declare a size the body does not have. A body of odd length gets one
// zero pad byte, but the declared size still counts only the body, as RIFF sizes do.
Bytes Chunk(const char* id, const Bytes& body, int64_t claimedSize = -1) {
  Bytes b;
  PutId(b, id);
  Put32(b, claimedSize < 0 ? uint32_t(body.size()) : uint32_t(claimedSize));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
  return b;
}

// With extra left at -1 the body is the 16-byte form. Any extra value of 0 or more appends a
// cbSize field and makes it 18 bytes.
Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avg, uint16_t align, uint16_t bits,
          int extra = -1) {
  Bytes b;
  Put16(b, tag);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, avg);
  Put16(b, align);
  Put16(b, bits);
  if (extra >= 0) Put16(b, uint16_t(extra));
  return b;
}

// Four bytes a block: 2 channels of 2 bytes, so the byte rate is rate * 4, e.g. 176400 at 44100.
Bytes Pcm16Stereo(uint32_t rate = 44100) { return Fmt(1, 2, rate, rate * 4, 4, 16); }

Bytes Samples(size_t n) {
  Bytes b(n);
  // Byte i is (i*7+3) mod 256. Since 7 is odd the pattern repeats only every 256 bytes, so a read
  // from the wrong place shows up as a mismatch.
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 3);
  return b;
}

// The RIFF size counts the form type plus every chunk; claimedSize replaces it when a case needs a
// header that lies.
Bytes Riff(const std::vector<Bytes>& chunks, int64_t claimedSize = -1) {
  Bytes body;
  PutId(body, "WAVE");
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b;
  PutId(b, "RIFF");
  Put32(b, claimedSize < 0 ? uint32_t(body.size()) : uint32_t(claimedSize));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes List(const char* type, const std::vector<Bytes>& items) {
  Bytes body;
  PutId(body, type);
  for (const Bytes& c : items) body.insert(body.end(), c.begin(), c.end());
  return Chunk("LIST", body);
}

// The bytes carry no terminating zero, for cases where an INFO text must be rejected.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end() + 0); }
Bytes TextZ(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

// ---- Files made by sox, read back against sox --------------------------------------------

TEST(WaveReader, SoxFilesReadLikeSoxReadsThem) {
  // Each case pairs the options sox writes the file with and the format fields the reader must
  // report for it.
  struct Case {
    const char* sox;  // format options for the file sox writes
    uint16_t channels, bits;
    uint32_t rate;
  } cases[] = {
      {"-r 44100 -c 2 -b 16 -e signed", 2, 16, 44100},
      {"-r 22050 -c 1 -b 16 -e signed", 1, 16, 22050},
      {"-r 8000 -c 1 -b 8 -e unsigned", 1, 8, 8000},
      {"-r 11025 -c 2 -b 8 -e unsigned", 2, 8, 11025},
      {"-r 48000 -c 2 -b 24 -e signed", 2, 24, 48000},
      {"-r 32000 -c 1 -b 32 -e signed", 1, 32, 32000},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sox);
    std::string path = TempDir() + "/sox" + std::to_string(i++) + ".wav";
    // An odd length and a comment, so sox writes a LIST chunk after the data.
    ASSERT_EQ(std::system(("sox -n " + std::string(c.sox) + " --comment 'made by sox' " + path +
                           " synth 0.3137 sine 440 sine 660 2>/dev/null").c_str()), 0);
    // Starting from null matches how the open functions are called everywhere else.
    WaveIOBlock* block = nullptr;
    ASSERT_EQ(WaveOpenFile(block, W(path)), kWaveOk);
    const TMMWaveFormat* f = block->Format();
    EXPECT_EQ(f->nChannels, c.channels);
    EXPECT_EQ(f->wBitsPerSample, c.bits);
    EXPECT_EQ(f->nSamplesPerSec, c.rate);
    // soxi -s prints the file's sample count; the header walk must arrive at the same number.
    EXPECT_EQ(block->totalSamples, std::stol(Shell("soxi -s " + path)));
    EXPECT_EQ(block->fileSize, int32_t(ReadAll(path).size()));
    // Reads in pieces of 777 bytes, an odd size that is not a multiple of any block size here.
    // Pieces therefore end partway through a sample frame.
    Bytes raw = ReadData(block, 777);
    std::string soxRaw = Shell("sox " + path + " -t raw - 2>/dev/null");
    EXPECT_EQ(raw, Bytes(soxRaw.begin(), soxRaw.end()));
    // Once the data is used up, currentSample has counted up to the total.
    EXPECT_EQ(block->currentSample, block->totalSamples);
    WaveFlushClose(block);
    EXPECT_EQ(WaveFreeBlock(block), kWaveOk);
    // WaveFreeBlock takes the pointer by reference and nulls it.
    EXPECT_EQ(block, nullptr);
    EXPECT_TRUE(CheckWaveFile(W(path)));
  }
}

// Opening for reading only asks for read access, so a file with mode 0444 still opens and reads.
TEST(WaveReader, ReadOnlyFileOpensAndPlays) {
  std::string path = TempDir() + "/readonly.wav";
  WriteAll(path, Riff({Chunk("fmt ", Pcm16Stereo()), Chunk("data", Samples(400))}));
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_TRUE(CheckWaveFile(W(path)));
  WaveIOBlock* block = nullptr;
  ASSERT_EQ(WaveOpenFile(block, W(path)), kWaveOk);
  EXPECT_EQ(ReadData(block), Samples(400));
  WaveFreeBlock(block);
}

// ---- Byte-built files -------------------------------------------------------------------

TEST(WaveReader, ChunkWalkOnBuiltFiles) {
  // Each case gives the open's expected code and, when that code is kWaveOk, the data length left
  // after rounding down to whole blocks.
  const Bytes data = Samples(400);  // 100 blocks of 16-bit stereo
  struct Case {
    const char* what;
    Bytes file;
    int code;
    int32_t dataBytes;  // when the open succeeds
  } cases[] = {
      {"plain", Riff({Chunk("fmt ", Pcm16Stereo()), Chunk("data", data)}), kWaveOk, 400},
      {"18-byte format, chunks in another order", Riff({Chunk("fact", {1, 0, 0, 0}),
                                                       Chunk("fmt ", Fmt(1, 2, 44100, 176400, 4, 16, 0)),
                                                       Chunk("data", data)}), kWaveOk, 400},
      {"RIFF claims more than the file holds", Riff({Chunk("fmt ", Pcm16Stereo()), Chunk("data", data)}, 100000),
       kWaveOk, 400},
      {"a tag after the last chunk", [&] {
         Bytes b = Riff({Chunk("fmt ", Pcm16Stereo()), Chunk("data", data)});
         b.insert(b.end(), 128, 'T');
         return b;
       }(), kWaveOk, 400},
      {"data declares 0: reaches to the end of the file", [&] {
         // The data chunk declares 0, so its length comes from the file. The RIFF size ends at
         // byte 444 and the file at 450. The next header is read from the samples, runs past the
         // RIFF end, and stops the walk with format and data found. That leaves the end at the
         // file end: 450 - 44 = 406 bytes, rounded down to 404.
         Bytes b = Riff({Chunk("fmt ", Pcm16Stereo()), Chunk("data", data, 0)});
         // Six bytes past the declared RIFF end; 404 of the resulting 406 data bytes survive the
         // rounding to whole blocks.
         b.insert(b.end(), 6, 0);
         return b;
       }(), kWaveOk, 404},
      {"data declares less than the file holds", Riff({Chunk("fmt ", Pcm16Stereo()), Chunk("data", data, 200)}),
       kWaveOk, 200},
      {"data declares more than the file: a cut recording",
       Riff({Chunk("fmt ", Pcm16Stereo()), Chunk("data", data, 0x7ffffff0)}), kWaveOk, 400},
      {"odd data length rounds down to blocks", Riff({Chunk("fmt ", Pcm16Stereo()), Chunk("data", Samples(403))}),
       kWaveOk, 400},
      {"no format", Riff({Chunk("data", data)}), kWaveNoFormat, 0},
      {"not RIFF", [&] {
         Bytes b = Riff({Chunk("fmt ", Pcm16Stereo()), Chunk("data", data)});
         // Breaks the chunk id "RIFF", so the first descent fails.
         b[0] = 'X';
         return b;
       }(), kWaveFileError, 0},
      {"RIFF but not WAVE", [&] {
         Bytes b = Riff({Chunk("fmt ", Pcm16Stereo()), Chunk("data", data)});
         // Byte 8 is the first byte of the form type, which no longer matches "WAVE".
         b[8] = 'A';
         return b;
       }(), kWaveFileError, 0},
      {"truncated header", Bytes{'R', 'I', 'F', 'F', 4, 0}, kWaveFileError, 0},
      {"empty file", Bytes{}, kWaveFileError, 0},
      {"format chunk too short", Riff({Chunk("fmt ", Bytes(10, 1)), Chunk("data", data)}), kWaveFileError, 0},
      {"format chunk cut by the end of the file", [&] {
         Bytes b = Riff({Chunk("fmt ", Pcm16Stereo())});
         // Drops the last 4 bytes of the 16-byte format body, so its declared size runs past the
         // end of the file.
         b.resize(b.size() - 4);
         return b;
       }(), kWaveFileError, 0},
      {"block alignment 0", Riff({Chunk("fmt ", Fmt(1, 2, 44100, 176400, 0, 16)), Chunk("data", data)}),
       kWaveFileError, 0},

      {"no channels", Riff({Chunk("fmt ", Fmt(1, 0, 44100, 176400, 4, 16)), Chunk("data", data)}),
       kWaveFileError, 0},
      {"non-PCM without a byte rate", Riff({Chunk("fmt ", Fmt(6, 1, 8000, 0, 1, 8, 0)), Chunk("data", data)}),
       kWaveFileError, 0},
      {"PCM without a byte rate gets one", Riff({Chunk("fmt ", Fmt(1, 2, 44100, 0, 4, 16)), Chunk("data", data)}),
       kWaveOk, 400},
      {"a chunk past the file before any data", Riff({Chunk("fmt ", Pcm16Stereo()), Chunk("junk", Bytes(8), 5000)}),
       kWaveFileError, 0},
      {"a chunk past the file after format and data",
       Riff({Chunk("fmt ", Pcm16Stereo()), Chunk("data", data), Chunk("junk", Bytes(8), 5000)}), kWaveOk, 400},
      {"format but no data", Riff({Chunk("fmt ", Pcm16Stereo())}), kWaveOk, 0},
      {"huge INFO item sizes", Riff({Chunk("fmt ", Pcm16Stereo()), Chunk("data", data),
                                     List("INFO", {Chunk("INAM", TextZ("x"), 0xfffffff0)})}), kWaveOk, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = TempDir() + "/built.wav";
    WriteAll(path, c.file);
    // A non-null start value shows that a failing open resets the caller's pointer to null.
    WaveIOBlock* block = reinterpret_cast<WaveIOBlock*>(1);
    int code = WaveOpenFile(block, W(path));
    EXPECT_EQ(code, c.code);
    if (code != kWaveOk) {
      EXPECT_EQ(block, nullptr);
      EXPECT_FALSE(CheckWaveFile(W(path)));
      continue;
    }
    EXPECT_EQ(block->dataBytes, c.dataBytes);
    EXPECT_EQ(block->fileSize, int32_t(c.file.size()));
    const TMMWaveFormat* f = block->Format();
    EXPECT_NE(f->nAvgBytesPerSec, 0u);
    EXPECT_EQ(block->totalSamples, BytesToSamples(f, block->dataBytes));
    // A file with no data chunk has 0 data bytes, and the other branch checks that reopening it
    // fails.
    if (c.dataBytes > 0) {
      Bytes read = ReadData(block, 64);
      ASSERT_EQ(read.size(), size_t(c.dataBytes));
      // Only the first 400 bytes come from data; in the case that reaches 404 bytes, the last 4
      // are the appended zeros.
      EXPECT_TRUE(std::equal(read.begin(), read.begin() + std::min<size_t>(read.size(), 400), data.begin()));
    } else {
      // Without a data chunk there is nothing to find again.
      EXPECT_EQ(WaveReopen(block), kWaveFileError);
    }
    WaveFreeBlock(block);
    // The same bytes as a memory image give the same answer.
    ASSERT_EQ(WaveOpenMemory(block, c.file.data(), int64_t(c.file.size())), kWaveOk);
    // The memory open runs the same walk, so its data length must match the file open's.
    EXPECT_EQ(block->dataBytes, c.dataBytes);
    WaveFreeBlock(block);
  }
}

// Rates no sound card plays still make WAV files, which the player refuses
// by their rate: 0 Hz, and rates whose bytes a second do not fit their
// field (they get none). Their lengths come to less than a millisecond.
TEST(WaveReader, RatesNoCardPlaysStillMakeWavFiles) {
  // Each case gives the rate, channels and bits to write, and the byte rate and sample count the
  // reader must work out.
  const struct {
    uint32_t rate;
    uint16_t channels, bits;
    uint32_t byteRate;
    int32_t samples;
  } cases[] = {
      {0, 2, 16, 0, 0},
      {1u << 30, 2, 16, 0, 0},  // 4 GiB a second
      {4000000000u, 1, 8, 4000000000u, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string path = TempDir() + "/rate.wav";
    // Matches the block size the reader works out for PCM, so the check on a zero block size does
    // not reject these files.
    const uint16_t align = uint16_t(c.channels * c.bits / 8);
    // The written byte rate 12345 is always wrong, because for PCM the reader replaces it with
    // block size times rate. At 2^30 Hz with 4-byte blocks that is 2^32, which does not fit, so it
    // becomes 0 and the sample count is 0 too.
    WriteAll(path, Riff({Chunk("fmt ", Fmt(1, c.channels, c.rate, 12345, align, c.bits)), Chunk("data", Samples(400))}));
    EXPECT_TRUE(CheckWaveFile(W(path)));
    WaveIOBlock* block = nullptr;
    ASSERT_EQ(WaveOpenFile(block, W(path)), kWaveOk);
    const TMMWaveFormat* f = block->Format();
    EXPECT_EQ(std::make_tuple(f->nSamplesPerSec, f->nAvgBytesPerSec, block->totalSamples),
              std::make_tuple(c.rate, c.byteRate, c.samples));
    // 400 samples at 4,000,000,000 Hz come to 0.0001 ms, which rounds to 0.
    EXPECT_EQ(SamplesToMs(f, block->totalSamples), 0) << "less than a millisecond";
    WaveFreeBlock(block);
  }
}

TEST(WaveReader, FormatExtraSizeIsClampedToTheChunk) {
  // An A-law format claiming 60000 extra bytes in a chunk that has 2.
  Bytes file = Riff({Chunk("fmt ", Fmt(6, 1, 8000, 8000, 1, 8, 60000)), Chunk("data", Samples(80))});
  // A memory image is enough here, since only the format record is checked.
  WaveIOBlock* block = nullptr;
  ASSERT_EQ(WaveOpenMemory(block, file.data(), int64_t(file.size())), kWaveOk);
  // The chunk is 18 bytes, so the extra size is cut to 18 - 18 = 0.
  EXPECT_EQ(block->Format()->cbSize, 0);
  EXPECT_EQ(FormatSize(block->Format()), 18);
  EXPECT_EQ(CopyFormat(block->Format()).size(), 18u);
  EXPECT_STREQ(FormatTagName(block->Format()), "CCITT A-Law");
  WaveFreeBlock(block);
}

// Each INFO item tests one rule of the list walk. DISP holds a 4-byte clipboard format followed by
// its data.
TEST(WaveReader, InfoAndDisplayChunks) {
  Bytes file = Riff({Chunk("fmt ", Pcm16Stereo()),
                     List("INFO", {Chunk("INAM", TextZ("Title")), Chunk("IART", TextZ("Odd")),
                                   Chunk("ICMT", Text("no terminator")), Chunk("XXXX", TextZ("ignored")),
                                   Chunk("ISFT", TextZ("cut"), 400)}),
                     Chunk("DISP", [] {
                       Bytes b;
                       Put32(b, 1);
                       Bytes t = TextZ("shown");
                       b.insert(b.end(), t.begin(), t.end());
                       return b;
                     }()),
                     Chunk("data", Samples(40))});
  WaveIOBlock* block = nullptr;
  ASSERT_EQ(WaveOpenMemory(block, file.data(), int64_t(file.size())), kWaveOk);
  // Maps an id to its index in kInfoIds, or to -1; Text returns an empty string for -1.
  auto index = [](const char* id) {
    for (int i = 0; i < kInfoIdCount; ++i)
      if (std::string(kInfoIds[i]) == id) return i;
    return -1;
  };
  EXPECT_EQ(block->info.Text(index("INAM")), "Title");
  EXPECT_EQ(block->info.Text(index("IART")), "Odd");
  EXPECT_EQ(block->info.Text(index("ICMT")), "");  // no terminating zero: not taken
  EXPECT_EQ(block->info.Text(index("ISFT")), "");  // reaches past the list
  ASSERT_EQ(block->disp.size(), 1u);
  EXPECT_EQ(block->disp[0].clipboardFormat, 1u);
  // The DISP data keeps its zero terminator, so it can be read as a C string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->disp[0].data.data())), "shown");
  // Reading the INFO and DISP chunks does not disturb the search for the data chunk that follows
  // them.
  EXPECT_EQ(block->dataBytes, 40);
  WaveFreeBlock(block);
}

TEST(WaveReader, SeekingAndReading) {
  std::string path = TempDir() + "/seek.wav";
  Bytes data = Samples(4000);  // 1000 blocks
  WriteAll(path, Riff({Chunk("fmt ", Pcm16Stereo()), Chunk("data", data)}));
  WaveIOBlock* block = nullptr;
  ASSERT_EQ(WaveOpenFile(block, W(path)), kWaveOk);
  // WaveOpenFile does not keep the file open for reads; only WaveReopen opens it.
  EXPECT_EQ(WaveReadData(block, nullptr, 4), -1);  // not open
  ASSERT_EQ(WaveReopen(block), kWaveOk);
  EXPECT_EQ(WaveSetBuffer(block, 8192), kWaveOk);
  // A negative size is refused with kWaveNoFormat, not kWaveFileError.
  EXPECT_EQ(WaveSetBuffer(block, -1), kWaveNoFormat);

  EXPECT_EQ(WaveSeekSample(block, -1), kWaveFileError);
  // Sample 250 of 16-bit stereo starts at byte 1000, and the 4000 - 1000 = 3000 bytes after it are
  // left.
  ASSERT_EQ(WaveSeekSample(block, 250), kWaveOk);
  EXPECT_EQ(block->currentSample, 250);
  EXPECT_EQ(block->bytesLeft, 3000);
  uint8_t four[4];
  ASSERT_EQ(WaveReadData(block, four, 4), 4);
  EXPECT_TRUE(std::equal(four, four + 4, data.begin() + 1000));
  // After one 4-byte block, 2996 bytes are left: 1000 - 749 = 251.
  EXPECT_EQ(block->currentSample, 251);

  // 5000 is clamped to the last of the 1000 samples, 999, which begins 4 bytes before the end.
  ASSERT_EQ(WaveSeekSample(block, 5000), kWaveOk);  // beyond the end: the last sample
  EXPECT_EQ(block->currentSample, 999);
  uint8_t buf[64];
  // Only those 4 bytes remain, so a 64-byte read returns 4 and ends the data.
  EXPECT_EQ(WaveReadData(block, buf, 64), 4);
  EXPECT_TRUE(std::equal(buf, buf + 4, data.end() - 4));
  EXPECT_EQ(WaveReadData(block, buf, 64), -1);  // nothing left
  EXPECT_EQ(WaveFlushClose(block), kWaveOk);
  // A flush of a block that was only read writes nothing, but it still drops the io.
  EXPECT_EQ(block->io, nullptr);
  WaveFreeBlock(block);
  // The first free nulled the pointer, so the second is refused.
  EXPECT_EQ(WaveFreeBlock(block), kWaveBadArgument);
}

TEST(WaveFormat, Conversions) {
  // The fields are tag, channels, rate, byte rate, block size, bits and extra size; the ADPCM
  // record has 512-byte blocks and 32 extra bytes.
  TMMWaveFormat st16{1, 2, 44100, 176400, 4, 16, 0};
  TMMWaveFormat mono16{1, 1, 44100, 88200, 2, 16, 0};
  TMMWaveFormat alaw{6, 1, 8000, 8000, 1, 8, 0};
  TMMWaveFormat adpcm{2, 1, 22050, 11155, 512, 4, 32};
  struct Case {
    const char* what;
    int32_t got, want;
  } cases[] = {
      {"3 bytes of 16-bit mono: 1.5 rounds up", BytesToSamples(&mono16, 3), 2},
      {"3 samples of 16-bit stereo", SamplesToBytes(&st16, 3), 12},
      {"a second of bytes", BytesToMs(&st16, 176400), 1000},
      {"half a millisecond rounds away from zero", BytesToMs(&alaw, 4), 1},
      {"samples to ms", SamplesToMs(&st16, 441000), 10000},
      {"ms to samples", MsToSamples(&st16, 10000), 441000},
      {"negative halves away from zero", BytesToMs(&alaw, -4), -1},
      {"ADPCM bytes round up to whole blocks", SamplesToBytes(&adpcm, 100), 512},
      {"ADPCM whole block", SamplesToBytes(&adpcm, 1017), 1024},
      {"no format", SamplesToBytes(nullptr, 100), 0},
      {"large values stay in range", MsToSamples(&st16, 2000000000), INT32_MAX},
  };
  // Each case was computed when the array was built; here they are only compared.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(SamplesToBytes64(&mono16, 3), 6);
  // 44099 samples at 44100 Hz is 999.98 ms, which the 64-bit form truncates to 999.
  EXPECT_EQ(SamplesToMs64(&st16, 44099), 999);  // truncating
  // 2^33 samples times 4 bytes does not fit in 32 bits, so only the 64-bit form can hold it.
  EXPECT_EQ(SamplesToBytes64(&st16, int64_t(1) << 33), (int64_t(1) << 33) * 4);

  struct Tag {
    uint16_t tag;
    const char* name;
  } tags[] = {{0x0209, "Dolby AC2"}, {0x0011, "IMA ADPCM"}, {0x0099, "Unknown"}, {0x0001, "PCM"},
              {0x0055, "MPEG Layer-3"}, {0xFFFF, "*DEVELOPMENT ONLY TAG*"}, {0x020C, "PCM 32"},
              {0x0003, "IEEE Float"}};
  // Tag 0x0011 has two rows in the name table and the first, "IMA ADPCM", is returned; 0x0099 has
  // no row and gets "Unknown".
  for (const Tag& t : tags) EXPECT_STREQ(FormatTagName(t.tag), t.name);
  EXPECT_STREQ(FormatTagName(static_cast<const TMMWaveFormat*>(nullptr)), "Unknown");
  EXPECT_EQ(FormatSize(nullptr), 0);
  // A non-PCM format's size counts its extra bytes: 18 + 32 = 50.
  EXPECT_EQ(FormatSize(&adpcm), 50);
  TMMWaveFormat pcmWithExtra{1, 2, 44100, 176400, 4, 16, 22};
  Bytes copy = CopyFormat(&pcmWithExtra);
  // A PCM copy is always the 18-byte record, whatever extra size the source claims.
  ASSERT_EQ(copy.size(), 18u);
  EXPECT_EQ(reinterpret_cast<TMMWaveFormat*>(copy.data())->cbSize, 0);
}

TEST(WaveWriter, WrittenFileReadsBackInSox) {
  std::string path = TempDir() + "/written.wav";
  TMMWaveFormat f{1, 2, 22050, 88200, 4, 16, 0};
  WaveIOBlock* block = nullptr;
  // Without a format there is nothing to write a header from.
  EXPECT_EQ(WaveAllocBlock(block, nullptr), kWaveBadArgument);
  ASSERT_EQ(WaveAllocBlock(block, &f), kWaveOk);
  // Index 14 in kInfoIds is INAM. ownText takes precedence over any text read from a file.
  block->info.items[14].ownText = "Written";  // INAM
  ASSERT_EQ(WaveCreateFile(block, W(path)), kWaveOk);
  // Samples(882) then cut to 880 gives 220 whole 4-byte blocks.
  Bytes data = Samples(882);  // an odd count of blocks' worth: 220.5 blocks -> padded by the writer
  data.resize(880);
  EXPECT_EQ(WaveWriteData(block, data.data(), 500), 500);
  EXPECT_EQ(WaveWriteData(block, data.data() + 500, 380), 380);
  // 880 bytes at 88200 bytes and 22050 samples a second make 220 samples.
  EXPECT_EQ(block->totalSamples, 220);
  ASSERT_EQ(WaveFlushClose(block), kWaveOk);
  WaveFreeBlock(block);

  // soxi reads the count from the header the close wrote, so it shows the data length was finished
  // correctly.
  EXPECT_EQ(Shell("soxi -s " + path), "220\n");
  std::string raw = Shell("sox " + path + " -t raw - 2>/dev/null");
  EXPECT_EQ(Bytes(raw.begin(), raw.end()), data);
  ASSERT_EQ(WaveOpenFile(block, W(path)), kWaveOk);
  // The INFO list written on closing is read back as an ordinary text.
  EXPECT_EQ(block->info.Text(14), "Written");
  EXPECT_EQ(block->dataBytes, 880);
  EXPECT_EQ(block->fileSize, int32_t(ReadAll(path).size()));
  WaveFreeBlock(block);

  // A name that cannot be created leaves nothing behind.
  ASSERT_EQ(WaveAllocBlock(block, &f), kWaveOk);
  // The create fails before the file exists, so nothing has to be removed.
  EXPECT_EQ(WaveCreateFile(block, W(TempDir() + "/no/such/folder.wav")), kWaveFileError);
  WaveFreeBlock(block);
}

}  // namespace

// A recording whose end does not fit on the disk is reported by the close
// that finishes it, wherever the data stopped fitting.
TEST(WaveWriter, AFileThatDoesNotFitIsAnErrorOnClosing) {
  const std::string path = TempDir() + "/full.wav";
  TMMWaveFormat f{1, 1, 8000, 16000, 2, 16, 0};
  const Bytes data = Samples(8000);
  // With 4096 bytes of room the data itself is cut. With 8000 bytes of room the samples fit, but
  // the header and the chunks written on closing do not.
  for (uint64_t room : {uint64_t(4096), uint64_t(data.size())}) {
    SCOPED_TRACE(room);
    WaveIOBlock* block = nullptr;
    ASSERT_EQ(WaveAllocBlock(block, &f), kWaveOk);
    ASSERT_EQ(WaveCreateFile(block, W(path)), kWaveOk);
    int code;
    {
      // The limit object lives only for this block, so the free and the next pass run after it is
      // gone.
      hosttools::FileSizeLimit disk(room);
      ASSERT_TRUE(disk.Set());
      // The write's result is not checked: the error has to come from the close.
      WaveWriteData(block, data.data(), int32_t(data.size()));
      code = WaveFlushClose(block);
    }
    // The code from WaveFlushClose is the one that has to report the failure.
    EXPECT_EQ(code, kWaveFileError);
    WaveFreeBlock(block);
  }
}
