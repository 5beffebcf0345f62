// Runs the fuzz entry natively, under the sanitizers, over the encoded
// fixtures and over damaged copies of them: truncated, with bytes flipped,
// with false syncs sprinkled in.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using namespace mpegtest;

const char* const kFixtures[] = {"cbr44.mp3",     "vbr44.mp3",     "stereo48.mp3", "mono22.mp3",
                                 "mono11.mp3",    "layer2_44.mp2", "layer2_22.mp2", "tagged.mp3",
                                 "riff.wav"};

void Feed(uint8_t flags, uint8_t key, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> input{flags, key};
  input.insert(input.end(), data.begin(), data.end());
  LLVMFuzzerTestOneInput(input.data(), input.size());
}

TEST(FuzzReplay, FixturesWithEverySetting) {
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    const auto data = ReadAll(Fixture(name));
    ASSERT_FALSE(data.empty());
    for (uint8_t flags : {0x00, 0x01, 0x03, 0x05, 0x0B, 0x41}) Feed(flags, 0, data);
  }
}

TEST(FuzzReplay, DamagedFixtures) {
  std::mt19937 random(20240607);
  for (const char* name : kFixtures) {
    const auto original = ReadAll(Fixture(name));
    for (int round = 0; round < 40; ++round) {
      auto data = original;
      std::uniform_int_distribution<size_t> at(0, data.size() - 1);
      switch (round % 4) {
        case 0:  // truncated anywhere
          data.resize(at(random));
          break;
        case 1:  // flipped bytes
          for (int i = 0; i < 50; ++i) data[at(random)] ^= uint8_t(1 + random() % 255);
          break;
        case 2:  // false syncs of every kind
          for (int i = 0; i < 100; ++i) {
            size_t p = at(random) & ~size_t{1};
            if (p + 4 > data.size()) continue;
            data[p] = 0xFF;
            data[p + 1] = uint8_t(0xE0 | (random() & 0x1F));
            data[p + 2] = uint8_t(random());
          }
          break;
        case 3:  // a window of the data on its own
          data.assign(data.begin() + ptrdiff_t(at(random) / 2), data.end());
          break;
      }
      Feed(uint8_t(random()), uint8_t(random()), data);
    }
  }
}

}  // namespace
