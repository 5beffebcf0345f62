// The wave-file library against sox: files of many shapes made by sox are
// read as sox reads them, and what we write is read back by sox and soxi.
#include <gtest/gtest.h>

#include "host_tools.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Sorbin.h"

namespace {

// The folder name is static, so TempFolder is called only on the first use and every test in the
// process then shares that folder; each test reuses fixed file names in it, overwriting what an
// earlier case left.
std::string Folder() {
  static const std::string folder = hosttools::TempFolder("sorbin-test");
  return folder;
}

using hosttools::Shell;

// A missing or unreadable file gives an empty vector, since the failed stream makes the iterator
// range empty.
std::vector<unsigned char> Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

void Put(const std::string& path, const std::vector<unsigned char>& bytes) {
  // The temporary stream flushes and closes at the end of the statement; a failed write is not
  // reported.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Appends the low n bytes of x, least significant first: x = 0x1234, n = 2 gives 0x34, 0x12.
void Le(std::vector<unsigned char>& v, uint32_t x, int n) {
  for (int i = 0; i < n; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// A RIFF file put together chunk by chunk.
std::vector<unsigned char> Riff(const std::vector<std::pair<std::string, std::vector<unsigned char>>>& chunks,
                                uint32_t dataSizeOverride = 0) {
  // Each chunk is its id, a 4-byte size and its bytes, then one zero pad after odd-sized data so
  // the next chunk starts on an even offset. The pad is left out of the chunk's size but counted
  // in the RIFF size. A nonzero dataSizeOverride changes only the size declared for "data", not
  // the bytes written.
  std::vector<unsigned char> body{'W', 'A', 'V', 'E'};
  for (auto& [id, data] : chunks) {
    body.insert(body.end(), id.begin(), id.end());
    Le(body, id == "data" && dataSizeOverride ? dataSizeOverride : uint32_t(data.size()), 4);
    body.insert(body.end(), data.begin(), data.end());
    if (data.size() & 1) body.push_back(0);
  }
  std::vector<unsigned char> file{'R', 'I', 'F', 'F'};
  // The RIFF size counts everything after this field: for one 16-byte "fmt " chunk it is 4 + 8 +
  // 16 = 28.
  Le(file, uint32_t(body.size()), 4);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

std::vector<unsigned char> Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int size = 16) {
  std::vector<unsigned char> f;
  Le(f, tag, 2);
  Le(f, channels, 2);
  Le(f, rate, 4);
  // Byte rate is rate * channels * bits / 8, for example 8000 * 1 * 16 / 8 = 16000; block align is
  // channels * bits / 8.
  Le(f, rate * channels * bits / 8, 4);
  Le(f, channels * bits / 8, 2);
  Le(f, bits, 2);
  // A size of 14 cuts off the bits field; 18 adds a zero extension-size field, so a 0xFFFE tag is
  // left with no sub-format.
  f.resize(size_t(size));
  return f;
}

// Opens the reader on construction and closes in the destructor, but only a nonzero handle, so
// failed opens are never closed; Header(path).h destroys the temporary at the end of the
// expression.
struct Header {
  SorbinHandle h = 0;
  uint16_t bits = 0, channels = 0, tag = 0;
  uint32_t rate = 0;
  int32_t dataBytes = 0;
  explicit Header(const std::string& path) {
    h = ReadWaveHeader(path.c_str(), &bits, &channels, &rate, &dataBytes, &tag);
  }
  ~Header() {
    if (h) CloseReadWaveFile(h);
  }
};

TEST(Sorbin, ReadsEveryShapeSoxWrites) {
  struct Shape {
    const char* options;  // sox output options
    uint16_t bits, channels, tag;
    uint32_t rate;
  } shapes[] = {
      {"-r 8000 -b 16 -c 1", 16, 1, 1, 8000},     {"-r 11025 -b 8 -c 2", 8, 2, 1, 11025},
      {"-r 44100 -b 16 -c 2", 16, 2, 1, 44100},   {"-r 48000 -b 24 -c 1", 24, 1, 1, 48000},
      {"-r 22050 -b 16 -c 6", 16, 6, 1, 22050},   {"-r 8000 -e a-law -c 1", 8, 1, 6, 8000},
      {"-r 16000 -e floating-point -b 32 -c 1", 32, 1, 3, 16000},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.options);
    const std::string wav = Folder() + "/shape.wav", raw = Folder() + "/shape.raw";
    // The echo runs only after both sox commands succeed, so a failure in either one makes the
    // comparison with "ok" fail.
    ASSERT_EQ(Shell("sox -n " + std::string(s.options) + " " + wav +
                  " synth 0.3013 sine 440 2>&1 && sox " + wav + " -t raw " + raw + " && echo ok"),
              "ok");
    Header h(wav);
    ASSERT_NE(h.h, 0);
    EXPECT_EQ(h.bits, s.bits);
    EXPECT_EQ(h.channels, s.channels);
    EXPECT_EQ(h.rate, s.rate);
    EXPECT_EQ(h.tag, s.tag);
    const std::vector<unsigned char> expected = Bytes(raw);
    ASSERT_EQ(h.dataBytes, int32_t(expected.size()));
    // The buffer is 7 bytes longer than the data, so the second read can ask past the end. With
    // 9000 data bytes, first is 3000, the second read asks for 6007 and must return 6000, and a
    // further read must return 0.
    std::vector<unsigned char> got(expected.size() + 7, 0xAA);
    // In two pieces, then past the end: the reader stops at the data's end.
    const int32_t first = h.dataBytes / 3;
    EXPECT_EQ(ReadWaveFile(h.h, got.data(), first), first);
    EXPECT_EQ(ReadWaveFile(h.h, got.data() + first, h.dataBytes + 7 - first), h.dataBytes - first);
    EXPECT_EQ(ReadWaveFile(h.h, got.data(), 1), 0);
    got.resize(expected.size());
    EXPECT_EQ(got, expected);
  }
}

TEST(Sorbin, RefusesWhatItCannotRead) {
  const std::vector<unsigned char> pcm = {1, 2, 3, 4};
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"empty", {}},
      {"RIFF only", {'R', 'I', 'F', 'F'}},
      {"not WAVE", [] { auto v = Riff({{"fmt ", Fmt(1, 1, 8000, 16)}}); v[8] = 'X'; return v; }()},
      {"fmt too short", Riff({{"fmt ", Fmt(1, 1, 8000, 16, 14)}, {"data", {1, 2}}})},
      {"data before fmt", Riff({{"data", {1, 2}}, {"fmt ", Fmt(1, 1, 8000, 16)}})},
      {"no data", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}})},
      {"extensible without sub-format", Riff({{"fmt ", Fmt(0xFFFE, 1, 8000, 16, 18)}, {"data", {1, 2}}})},
      {"fmt larger than the file", [] {
         auto v = Riff({{"fmt ", Fmt(1, 1, 8000, 16)}});
         // Offset 16 is the low byte of the fmt chunk's size (after "RIFF", the size, "WAVE" and
         // "fmt "), so the chunk now claims 200 bytes when the file holds 16.
         v[16] = 200;
         return v;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Folder() + "/bad.wav";
    Put(path, c.bytes);
    EXPECT_EQ(Header(path).h, 0);
  }
  EXPECT_EQ(Header(Folder() + "/no such file.wav").h, 0);
  // A zero handle reads as -1 but closes as 0.
  EXPECT_EQ(ReadWaveFile(0, nullptr, 4), -1);
  EXPECT_EQ(CloseReadWaveFile(0), 0);
  (void)pcm;
}

TEST(Sorbin, FindsDataAfterOtherChunksAndCutsItsSizeToTheFile) {
  const std::string path = Folder() + "/chunks.wav";
  std::vector<unsigned char> data = {10, 0, 20, 0, 30, 0};
  // An odd-sized chunk before "fmt " and a "LIST" between: both padded.
  Put(path, Riff({{"junk", {1, 2, 3}}, {"fmt ", Fmt(1, 1, 11025, 16)}, {"LIST", {7}}, {"data", data}}));
  {
    Header h(path);
    ASSERT_NE(h.h, 0);
    EXPECT_EQ(h.rate, 11025u);
    EXPECT_EQ(h.dataBytes, 6);
    unsigned char got[6];
    EXPECT_EQ(ReadWaveFile(h.h, got, 6), 6);
    EXPECT_EQ(std::vector<unsigned char>(got, got + 6), data);
  }
  // A stream-written header claims far more data than there is, or none at
  // all ("-1"): the count is what the file holds, never beyond it.
  for (uint32_t claim : {0xFFFFFFFFu, 0x7FFFFFF0u, 1000u}) {
    Put(path, Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", data}}, claim));
    Header h(path);
    ASSERT_NE(h.h, 0);
    EXPECT_EQ(h.dataBytes, 6);
  }
}

TEST(Sorbin, WritesAFileSoxReadsWithItsSizesPatched) {
  const std::string path = Folder() + "/written.wav";
  std::vector<int16_t> samples(12345);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i * 37);
  SorbinHandle w = WriteWaveHeader(path.c_str(), 16, 1, 8000);
  ASSERT_NE(w, 0);
  // In uneven pieces, an empty one included.
  const size_t pieces[] = {0, 1000, 0, 9000, 14690};
  size_t at = 0;
  for (size_t bytes : pieces) {
    EXPECT_EQ(WriteWaveFile(w, reinterpret_cast<const char*>(samples.data()) + at, int32_t(bytes)), int32_t(bytes));
    at += bytes;
  }
  ASSERT_EQ(at, samples.size() * 2);
  EXPECT_EQ(CloseWriteWaveFile(w), 1);
  EXPECT_EQ(Shell("soxi -s " + path), "12345");
  EXPECT_EQ(Shell("soxi -r " + path), "8000");
  EXPECT_EQ(Shell("soxi -c " + path), "1");
  EXPECT_EQ(Shell("soxi -b " + path), "16");
  const std::vector<unsigned char> file = Bytes(path);
  // A 44-byte header, then the data with no further chunks.
  ASSERT_EQ(file.size(), 44 + samples.size() * 2);
  // Only three bytes are compared, since the fourth byte of the RIFF size is zero for a file this
  // small.
  EXPECT_EQ(file[4] | file[5] << 8 | file[6] << 16, int(file.size() - 8));
  Shell("sox " + path + " -t raw " + Folder() + "/written.raw");
  const std::vector<unsigned char> raw = Bytes(Folder() + "/written.raw");
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), reinterpret_cast<const unsigned char*>(samples.data())));

  // An empty file is a complete WAV file too; an odd byte count is padded.
  w = WriteWaveHeader(path.c_str(), 16, 1, 8000);
  EXPECT_EQ(CloseWriteWaveFile(w), 1);
  EXPECT_EQ(Shell("soxi -s " + path), "0");
  w = WriteWaveHeader(path.c_str(), 8, 1, 8000);
  EXPECT_EQ(WriteWaveFile(w, "abc", 3), 3);
  EXPECT_EQ(CloseWriteWaveFile(w), 1);
  // The 3 data bytes are followed by one pad byte, and soxi still counts 3 samples, so the pad is
  // not part of the declared data size.
  EXPECT_EQ(Bytes(path).size(), 44u + 4u);
  EXPECT_EQ(Shell("soxi -s " + path), "3");
}

TEST(Sorbin, WriteFailuresAreReported) {
  // A missing folder, a rate of 0 and 12 bits per sample each make the writer refuse with 0.
  EXPECT_EQ(WriteWaveHeader((Folder() + "/no folder/x.wav").c_str(), 16, 1, 8000), 0);
  EXPECT_EQ(WriteWaveHeader((Folder() + "/x.wav").c_str(), 16, 1, 0), 0);
  EXPECT_EQ(WriteWaveHeader((Folder() + "/x.wav").c_str(), 12, 1, 8000), 0);
  // A full disc: the bytes cannot reach the file, and closing says so.
  SorbinHandle w = WriteWaveHeader("/dev/full", 16, 1, 8000);
  // Only where /dev/full can be opened: writes to it fail, and only the close result is checked.
  if (w) {
    std::vector<char> block(100000);
    WriteWaveFile(w, block.data(), int32_t(block.size()));
    EXPECT_EQ(CloseWriteWaveFile(w), 0);
  }
  EXPECT_EQ(WriteWaveFile(0, "ab", 2), 0);
  EXPECT_EQ(CloseWriteWaveFile(0), 0);
}

}  // namespace
