// libFuzzer target: the header walk and a full read over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mmtools/waveio.h"

// Input the header walk rejects ends the run at once, and the memory open leaves no block behind
// in that case.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WaveIOBlock* block = nullptr;
  if (WaveOpenMemory(block, data, int64_t(size)) != kWaveOk) return 0;
  // Reads every INFO text, so each text offset the walk records is followed into the list buffer.
  for (int i = 0; i < kInfoIdCount; ++i) (void)block->info.Text(i);
  // Reads the data in 4096-byte pieces until a read returns 0 or -1.
  if (WaveReopen(block) == kWaveOk) {
    std::vector<uint8_t> buffer(4096);
    while (WaveReadData(block, buffer.data(), int32_t(buffer.size())) > 0) {
    }
    // Seeks to the middle sample and reads 3 bytes, which is less than a block in most formats.
    WaveSeekSample(block, block->totalSamples / 2);
    WaveReadData(block, buffer.data(), 3);
  }
  // Flushing before freeing also covers a block whose reopen failed and left no io open.
  WaveFlushClose(block);
  WaveFreeBlock(block);
  return 0;
}
