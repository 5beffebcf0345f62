// The scan-file fuzzer's entry over hand-made scan files that lie: too
// short, negative or huge totals and frame lengths, more or fewer entries
// than the stream has frames. Each must load, open, seek and read safely.
#include <gtest/gtest.h>

#include <vector>

#include "synthetic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(ScanFileReplay, LyingScanFiles) {
  const std::vector<std::vector<uint32_t>> scans = {
      {},                                   // only the total is missing
      {1000},                               // a total and no frames
      {0xFFFFFFFFu, 417, 417, 417},         // a negative total
      {26, 0, 0, 0, 0, 0, 0, 0, 0},         // frames of no length
      {26, 0x7FFFFFFF, 0x80000000u, 417},   // lengths past any file
      {10000, 417, 417},                    // fewer frames than the stream
  };
  for (uint8_t flags : {0, 1, 2, 3, 13}) {
    for (uint8_t frames : {0, 9, 63}) {
      for (const auto& scan : scans) {
        std::vector<uint8_t> in = {flags, frames, uint8_t(frames / 2)};
        for (uint32_t v : scan) mpegtest::AppendLe32(in, v);
        LLVMFuzzerTestOneInput(in.data(), in.size());
        in.push_back(0x41);  // and one odd byte more
        LLVMFuzzerTestOneInput(in.data(), in.size());
      }
      // Many more entries than frames.
      std::vector<uint8_t> in = {flags, frames, 200};
      for (int i = 0; i < 5000; ++i) mpegtest::AppendLe32(in, i == 0 ? 130000 : 417);
      LLVMFuzzerTestOneInput(in.data(), in.size());
    }
  }
}

}  // namespace
