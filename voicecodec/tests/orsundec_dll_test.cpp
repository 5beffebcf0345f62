// Orsundec.dll as its callers see it: loaded by name, three cdecl exports
// bound by name, decoding the block fixtures.
#include <gtest/gtest.h>
#include <windows.h>

#include "test_streams.h"
#include "voicecodec.h"

namespace voicecodec {
namespace {

using namespace streams;

// The exports' signatures as callers declare them, all cdecl: the decoder takes a scrambled block,
// a sample buffer and a place for the sample count, and answers the block's mode or
// VOICE_BAD_BLOCK.
typedef int(__cdecl* InitDecoder)(void);
typedef int(__cdecl* VoiceDecoder)(const void*, int16_t*, int32_t*);
typedef int(__cdecl* Test9)(void);

template <typename Fn>
Fn Bind(HMODULE module, const char* name) {
  // GetProcAddress answers a generic function pointer, or null for a missing export; passing it
  // through a plain function-pointer type keeps the cast a function-to-function one, and SetUp
  // asserts each result is non-null.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class OrsundecDll : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(L"Orsundec.dll");
    ASSERT_NE(module_, nullptr);
    init_ = Bind<InitDecoder>(module_, "Quenta_initDecoder");
    decode_ = Bind<VoiceDecoder>(module_, "Quenta_VoiceDecoder");
    test9_ = Bind<Test9>(module_, "test9");
    ASSERT_NE(init_, nullptr);
    ASSERT_NE(decode_, nullptr);
    ASSERT_NE(test9_, nullptr);
  }
  void TearDown() override {
    // SetUp can stop at its first assertion, so the library is freed only if it was loaded.
    if (module_) FreeLibrary(module_);
  }

  HMODULE module_ = nullptr;
  InitDecoder init_ = nullptr;
  VoiceDecoder decode_ = nullptr;
  Test9 test9_ = nullptr;
};

TEST_F(OrsundecDll, DecodesTheFixturesOfEveryMode) {
  std::vector<int16_t> samples(VOICE_MAX_BLOCK_SAMPLES);
  for (int mode = 0; mode < 3; mode++) {
    // Each mode starts from a reset, so the first fixture block decodes as the first block of a
    // stream, as the recorded fingerprints require.
    init_();
    std::vector<int16_t> out;
    for (const Block& b : FixtureBlocks(mode)) {
      int32_t count = 0;
      ASSERT_EQ(decode_(b.data(), samples.data(), &count), mode);
      out.insert(out.end(), samples.begin(), samples.begin() + count);
    }
    EXPECT_EQ(Fingerprint(out.data(), out.size()), kBlockFixturePrints[mode]) << "mode " << mode;
  }
}

TEST_F(OrsundecDll, KeepsOneStreamPerProcess) {
  std::vector<int16_t> samples(VOICE_MAX_BLOCK_SAMPLES);
  std::vector<Block> hq = FixtureBlocks(VOICE_MODE_HQ);
  std::vector<Block> sp = FixtureBlocks(VOICE_MODE_SP);
  int32_t count = 0;
  init_();
  EXPECT_EQ(decode_(hq[0].data(), samples.data(), &count), VOICE_MODE_HQ);
  EXPECT_EQ(count, VOICE_HQ_SAMPLES);
  EXPECT_EQ(decode_(sp[1].data(), samples.data(), &count), VOICE_MODE_SP);
  EXPECT_EQ(count, VOICE_SP_SAMPLES);
  // A sentinel: the bad block must leave the count unwritten.
  count = 77;
  EXPECT_EQ(decode_(hq[1].data(), samples.data(), &count), VOICE_BAD_BLOCK);
  EXPECT_EQ(count, 77);
  // test9 resets the frames only: the stream goes on.
  EXPECT_EQ(test9_(), 0);
  EXPECT_EQ(decode_(hq[1].data(), samples.data(), &count), VOICE_BAD_BLOCK);
  // The stream is not restarted, so this block yields the later-block count, not the first-block
  // one.
  EXPECT_EQ(decode_(sp[0].data(), samples.data(), &count), VOICE_MODE_SP);
  EXPECT_EQ(count, VOICE_SP_SAMPLES);
  // A reset makes the next block a first block again.
  init_();
  EXPECT_EQ(decode_(sp[0].data(), samples.data(), &count), VOICE_MODE_SP);
  EXPECT_EQ(count, VOICE_SP_FIRST_SAMPLES);
}

}  // namespace
}  // namespace voicecodec
