// The ISO/IEC 11172-4 and 13818-4 Layer III compliance streams with their
// reference outputs. The streams are not part of our tree: set
// BRINDLE_MPEG_VECTORS to a folder holding <name>.bit and <name>.pcm to run
// this test; without it the test is skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "reference.h"

namespace ambrel {
namespace testing {
namespace {

const char* const kStreams[] = {
    "l3-compl",  "l3-he_32khz", "l3-he_44khz", "l3-he_48khz",         "l3-he_mode",
    "l3-hecommon", "l3-si",     "l3-si_block", "l3-si_huff",          "l3-sin1k0db",
    "l3-test45", "l3-test46",   "M2L3_bitrate_16_all", "M2L3_bitrate_22_all",
    "M2L3_bitrate_24_all", "M2L3_compl24", "M2L3_noise",
};

TEST(Layer3Vectors, ComplianceStreams) {
  const char* dir = std::getenv("BRINDLE_MPEG_VECTORS");
  if (!dir) GTEST_SKIP() << "BRINDLE_MPEG_VECTORS not set";
  std::printf("%-22s %9s %6s %8s\n", "stream", "samples", "max", "rms");
  for (const char* name : kStreams) {
    SCOPED_TRACE(name);
    const std::string base = std::string(dir) + "/" + name;
    const std::vector<uint8_t> bit = ReadFile(base + ".bit");
    const std::vector<uint8_t> raw = ReadFile(base + ".pcm");
    if (bit.empty() || raw.empty()) {
      std::printf("%-22s missing\n", name);
      continue;
    }
    Pcm expected;
    expected.samples.resize(raw.size() / 2);
    for (size_t i = 0; i < expected.samples.size(); ++i)
      expected.samples[i] = static_cast<int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    const Pcm ours = DecodeWithCore(bit, ChannelSelect::Both, true);
    const Difference d = Compare(ours, expected);
    const long extra = static_cast<long>(ours.samples.size()) - static_cast<long>(expected.samples.size());
    std::printf("%-22s %9zu %6d %8.3f", name, d.compared, d.max, d.rms);
    if (extra) std::printf("  (%+ld samples)", extra);
    std::printf("\n");
    // Some references leave out the stream's last frame, which we decode.
    EXPECT_GE(extra, 0);
    EXPECT_LE(extra, 2 * 1152);
    EXPECT_LE(d.max, 2);
    EXPECT_LT(d.rms, 1.0);
  }
}

}  // namespace
}  // namespace testing
}  // namespace ambrel
