// Test support: one decoder handle opened on a file through the mpeg_*
// interface, read to its end the way a player reads it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame_walker.h"
#include "mpegaudio.h"

namespace ambrel {
namespace testing {

class DecoderHandle {
 public:
  explicit DecoderHandle(const std::string& path, TChannelMode mode = cmBoth, bool exact = false) {
    int32_t error = 0;
    h_ = mpeg_Init(&error, nullptr, nullptr);
    EXPECT_NE(h_, nullptr);
    mpeg_SetChannelMode(h_, mode);
    mpeg_SetExactPosition(h_, exact);
    load_ = mpeg_SetFileName(h_, path.c_str());
    open_ = load_ == 0 ? mpeg_OpenFile(h_) : load_;
  }
  ~DecoderHandle() { mpeg_Done(&h_); }
  DecoderHandle(const DecoderHandle&) = delete;
  DecoderHandle& operator=(const DecoderHandle&) = delete;

  HMPEG handle() const { return h_; }
  int32_t load() const { return load_; }
  int32_t open() const { return open_; }

  // Reads in pieces of `piece` bytes until the handle says the data is done
  // (or `limit` samples are in). The call that reaches the end returns the
  // rest; from then on every call gives 4 zero bytes, which are not data.
  std::vector<int16_t> ReadAll(int piece = 8192, size_t limit = SIZE_MAX) {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> chunk(size_t(piece) + 4);
    for (int guard = 0; guard < 1000000 && bytes.size() / 2 < limit; ++guard) {
      const int32_t n = mpeg_ReadDataBytes(h_, chunk.data(), piece);
      EXPECT_GT(n, 0);
      if (n <= 0) break;
      const bool done = (mpeg_GetDone(h_) & 0xFF) != 0;
      if (done && n == 4 && std::memcmp(chunk.data(), "\0\0\0\0", 4) == 0) break;
      bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

 private:
  HMPEG h_ = nullptr;
  int32_t load_ = -1;
  int32_t open_ = -1;
};

inline Pcm AsPcm(std::vector<int16_t> samples, int channels) {
  Pcm pcm;
  pcm.channels = channels;
  pcm.samples = std::move(samples);
  return pcm;
}

}  // namespace testing
}  // namespace ambrel
