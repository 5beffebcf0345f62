// A WAV file whose chunks lie past 2 GiB: a 2.5 GiB "JUNK" chunk (a hole in
// the file, so it costs no disk) before "fmt " and "data". The reader must
// find both and read the samples from there, on Windows too, where a
// `long` file position stops at 2 GiB.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Sorbin.h"

namespace {

bool SeekTo(std::FILE* f, int64_t pos) {
#ifdef _WIN32
  return _fseeki64(f, pos, SEEK_SET) == 0;
#else
  return fseeko(f, off_t(pos), SEEK_SET) == 0;
#endif
}

void Le(std::string& s, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
}

TEST(SorbinLarge, ChunksPast2GiBAreFound) {
#ifdef _WIN32
  const char* tmp = std::getenv("TEMP");
#else
  const char* tmp = std::getenv("TMPDIR");
#endif
  const std::string path = std::string(tmp ? tmp : ".") + "/sorbin-large-test.wav";
  const uint32_t junk = 0xA0000000u;  // 2.5 GiB
  std::string data;
  for (int i = 0; i < 1000; ++i) data += char(i * 7);
  std::string tail = "fmt ";
  Le(tail, 16, 4);
  Le(tail, 1, 2), Le(tail, 1, 2), Le(tail, 22050, 4), Le(tail, 44100, 4), Le(tail, 2, 2), Le(tail, 16, 2);
  tail += "data";
  Le(tail, uint32_t(data.size()), 4);
  tail += data;
  std::string head = "RIFF";
  Le(head, uint32_t(4 + 8 + junk + tail.size()), 4);
  head += "WAVEJUNK";
  Le(head, junk, 4);

  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const bool written = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
                       SeekTo(f, int64_t(head.size()) + junk) &&
                       std::fwrite(tail.data(), 1, tail.size(), f) == tail.size();
  ASSERT_EQ(std::fclose(f), 0);
  ASSERT_TRUE(written) << "this file system cannot hold a 2.5 GiB file";

  uint16_t bits = 0, channels = 0, tag = 0;
  uint32_t rate = 0;
  int32_t bytes = 0;
  SorbinHandle h = ReadWaveHeader(path.c_str(), &bits, &channels, &rate, &bytes, &tag);
  ASSERT_NE(h, 0);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(rate, 22050u);
  EXPECT_EQ(tag, 1);
  EXPECT_EQ(bytes, 1000);
  std::string got(1000, '\0');
  EXPECT_EQ(ReadWaveFile(h, &got[0], 1000), 1000);
  EXPECT_EQ(got, data);
  EXPECT_EQ(CloseReadWaveFile(h), 1);
  std::remove(path.c_str());
}

}  // namespace
