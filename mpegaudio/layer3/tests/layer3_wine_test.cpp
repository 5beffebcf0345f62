// Ambrel32.dll under wine, loaded by name and bound with GetProcAddress as
// the explorer binds it (the binding of all 24 functions has its own test):
// files decoded through it and compared with libmpg123's decode of the same
// files, made on the host.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mpegaudio.h"

namespace {

std::string Fixture(const std::string& name) {
  const char* dir = std::getenv("BRINDLE_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/fixtures/layer3-wine/" + name;
}

std::vector<int16_t> ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

class Ambrel32Decoding : public ::testing::Test {
 protected:
  void SetUp() override {
    dll_ = LoadLibraryW(L"Ambrel32.dll");
    ASSERT_NE(dll_, nullptr);
    Init = Bind<PFN_mpeg_Init>("mpeg_Init");
    Done = Bind<PFN_mpeg_Done>("mpeg_Done");
    SetFileName = Bind<PFN_mpeg_SetFileName>("mpeg_SetFileName");
    SetChannelMode = Bind<PFN_mpeg_SetChannelMode>("mpeg_SetChannelMode");
    OpenFile = Bind<PFN_mpeg_OpenFile>("mpeg_OpenFile");
    SetPosition = Bind<PFN_mpeg_SetPosition>("mpeg_SetPosition");
    ReadDataBytes = Bind<PFN_mpeg_ReadDataBytes>("mpeg_ReadDataBytes");
    GetDone = Bind<PFN_mpeg_GetDone>("mpeg_GetDone");
    int32_t error = -1;
    h_ = Init(&error, nullptr, nullptr);
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override {
    if (h_ != nullptr) Done(&h_);
    FreeLibrary(dll_);
  }
  template <typename F>
  F Bind(const char* name) {
    FARPROC proc = GetProcAddress(dll_, name);
    EXPECT_TRUE(proc != nullptr) << name;
    return reinterpret_cast<F>(reinterpret_cast<void*>(proc));
  }
  std::vector<int16_t> Decode(const std::string& file, TChannelMode mode, int32_t frame = 0) {
    EXPECT_EQ(SetFileName(h_, Fixture(file).c_str()), 0);
    SetChannelMode(h_, mode);
    EXPECT_EQ(OpenFile(h_), 0);
    if (frame) EXPECT_EQ(SetPosition(h_, frame), 0);
    std::vector<int16_t> pcm;
    int16_t chunk[4096];
    for (;;) {
      const int32_t n = ReadDataBytes(h_, chunk, sizeof chunk);
      if (n <= 0 || ((GetDone(h_) & 0xFF) && n == 4 && chunk[0] == 0 && chunk[1] == 0)) break;
      pcm.insert(pcm.end(), chunk, chunk + n / 2);
    }
    SetFileName(h_, "");
    return pcm;
  }

  HMODULE dll_ = nullptr;
  HMPEG h_ = nullptr;
  PFN_mpeg_Init Init = nullptr;
  PFN_mpeg_Done Done = nullptr;
  PFN_mpeg_SetFileName SetFileName = nullptr;
  PFN_mpeg_SetChannelMode SetChannelMode = nullptr;
  PFN_mpeg_OpenFile OpenFile = nullptr;
  PFN_mpeg_SetPosition SetPosition = nullptr;
  PFN_mpeg_ReadDataBytes ReadDataBytes = nullptr;
  PFN_mpeg_GetDone GetDone = nullptr;
};

TEST_F(Ambrel32Decoding, MatchesTheReferenceInBothAndMixedModes) {
  for (const std::string file : {"joint44.mp3", "stereo22.mp3", "joint44l2.mp2", "stereo22l2.mp2"}) {
    SCOPED_TRACE(file);
    const std::string name = file.substr(0, file.find('.'));
    const std::vector<int16_t> ref = ReadRaw(Fixture(name + ".raw"));
    ASSERT_FALSE(ref.empty());
    const std::vector<int16_t> both = Decode(file, cmBoth);
    ASSERT_EQ(both.size(), ref.size());
    const std::vector<int16_t> mixed = Decode(file, cmDownMix);
    ASSERT_EQ(mixed.size(), ref.size() / 2);
    int max_both = 0, max_mixed = 0;
    double sum = 0.0;
    for (size_t i = 0; i < ref.size(); ++i) {
      const int d = std::abs(both[i] - ref[i]);
      max_both = std::max(max_both, d);
      sum += double(d) * d;
    }
    for (size_t i = 0; i < mixed.size(); ++i)
      max_mixed = std::max(max_mixed, std::abs(mixed[i] - (ref[2 * i] + ref[2 * i + 1]) / 2));
    std::printf("%-14s both: max %d rms %.3f   downmix: max %d\n", file.c_str(), max_both,
                std::sqrt(sum / ref.size()), max_mixed);
    EXPECT_LE(max_both, 2);
    EXPECT_LE(max_mixed, 2);
  }
}

TEST_F(Ambrel32Decoding, PositionedDecodeEndsAsTheFullOne) {
  const std::vector<int16_t> full = Decode("joint44.mp3", cmBoth);
  const std::vector<int16_t> part = Decode("joint44.mp3", cmBoth, 20);
  ASSERT_GT(part.size(), size_t(4 * 2304));
  const size_t compare = part.size() - 2 * 2304;
  EXPECT_TRUE(std::equal(part.end() - compare, part.end(), full.end() - compare));
}

}  // namespace
