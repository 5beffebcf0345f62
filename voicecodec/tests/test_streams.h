// Deterministic voice streams for the tests: pseudo-random frames at each
// rate, built into scrambled voice blocks the way an encoder writes them.
#pragma once

#include <stdint.h>
#include <string.h>

#include <array>
#include <vector>

#include "frame_decoder.h"
#include "voicecodec.h"

namespace voicecodec {
namespace streams {

using Block = std::array<uint8_t, VOICE_BLOCK_BYTES>;

class Prng {  // xorshift32
 public:
  explicit Prng(uint32_t seed) : state_(seed ? seed : 1) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  uint32_t state_;
};

inline FrameRate RateOfMode(int mode) {
  return mode == VOICE_MODE_SP ? FrameRate::Low : mode == VOICE_MODE_HQ ? FrameRate::Normal : FrameRate::High;
}

// Frames of random bits, frame after frame.
inline std::vector<uint8_t> RandomFrames(FrameRate rate, int frames, uint32_t seed) {
  Prng prng(seed);
  std::vector<uint8_t> bytes(FrameBytes(rate) * frames);
  for (auto& b : bytes) b = uint8_t(prng.Next() >> 24);
  return bytes;
}

// A mixed-rate frame sequence: the rate of each frame, then its bytes.
struct MixedFrame {
  FrameRate rate;
  std::array<uint8_t, 18> bytes;
};
inline std::vector<MixedFrame> RandomMixedFrames(int frames, uint32_t seed) {
  Prng prng(seed);
  std::vector<MixedFrame> out(frames);
  for (auto& f : out) {
    f.rate = FrameRate(prng.Next() % 3);
    f.bytes.fill(0);
    for (size_t i = 0; i < FrameBytes(f.rate); i++) f.bytes[i] = uint8_t(prng.Next() >> 24);
  }
  return out;
}

inline Block Scramble(const uint8_t* plain) {
  Block b;
  for (int i = 0; i < VOICE_BLOCK_BYTES; i++) b[i] = uint8_t(plain[i] ^ VOICE_BLOCK_MASK);
  return b;
}

// Frames per block of a mode (first: the first block of a stream).
inline int FramesPerBlock(int mode, bool first) {
  if (mode == VOICE_MODE_HQ) return VOICE_HQ_FRAMES;
  if (mode == VOICE_MODE_SHQ) return VOICE_SHQ_FRAMES;
  return first ? VOICE_SP_FIRST_FRAMES : VOICE_SP_FRAMES;
}

// Packs frames into scrambled blocks of one mode, as an encoder would:
// HQ and SHQ blocks carry their tags; the first SP block starts with 8
// bytes that form no tag, and a later SP block whose first frame would look
// like a tag gets bit 7 of its first byte set. Answers the blocks and, in
// frames_used, the frames they hold (with that bit change).
inline std::vector<Block> PackBlocks(int mode, std::vector<uint8_t>* frames) {
  const size_t frame_bytes = FrameBytes(RateOfMode(mode));
  std::vector<Block> blocks;
  size_t at = 0;
  for (bool first = true;; first = false) {
    const int count = FramesPerBlock(mode, first);
    if (at + count * frame_bytes > frames->size()) break;
    uint8_t plain[VOICE_BLOCK_BYTES] = {};
    size_t offset = 0;
    if (mode == VOICE_MODE_HQ) {
      plain[0] = VOICE_HQ_TAG;
      offset = VOICE_HQ_OFFSET;
    } else if (mode == VOICE_MODE_SHQ) {
      plain[0] = VOICE_SHQ_TAG;
      offset = VOICE_SHQ_OFFSET;
    } else if (first) {
      memset(plain, 0xff, VOICE_SP_FIRST_OFFSET);
      offset = VOICE_SP_FIRST_OFFSET;
    } else {
      int t = int(int8_t((*frames)[at])) | int(int8_t((*frames)[at + 1]));
      if (t == VOICE_HQ_TAG || t == VOICE_SHQ_TAG) (*frames)[at] |= 0x80;
    }
    memcpy(plain + offset, frames->data() + at, count * frame_bytes);
    at += count * frame_bytes;
    blocks.push_back(Scramble(plain));
  }
  frames->resize(at);
  return blocks;
}

// FNV-1a over the samples' little-endian bytes.
inline uint64_t Fingerprint(const int16_t* samples, size_t count) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < count; i++) {
    for (int b = 0; b < 2; b++) {
      h ^= uint8_t(uint16_t(samples[i]) >> (8 * b));
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

}  // namespace streams
}  // namespace voicecodec

namespace voicecodec {
namespace streams {

// Blocks of the block-level fixtures: two blocks of one mode.
inline std::vector<Block> FixtureBlocks(int mode, std::vector<uint8_t>* frames_out = nullptr) {
  const uint32_t seeds[3] = {0x5eed0001, 0x5eed0002, 0x5eed0003};
  const int frames = FramesPerBlock(mode, true) + FramesPerBlock(mode, false);
  std::vector<uint8_t> frames_bytes = RandomFrames(RateOfMode(mode), frames, seeds[mode]);
  std::vector<Block> blocks = PackBlocks(mode, &frames_bytes);
  if (frames_out) *frames_out = frames_bytes;
  return blocks;
}

// Fingerprints of the decoded fixtures, recorded after the output of their
// frames matched the ITU-T reference decoder (Annex I) bit for bit; see
// fixture_export.cpp. Block fixtures by mode (SP, HQ, SHQ), then the
// mixed-rate frame fixture.
constexpr uint64_t kBlockFixturePrints[3] = {0x341526787390fe05ull, 0x6c755e2b614e0c18ull, 0xfde19252cd769d55ull};
constexpr uint64_t kMixedFixturePrint = 0x51a4d500b7ce2b3aull;

// Frames of the mixed-rate fixture: the rate changes from frame to frame.
inline std::vector<MixedFrame> FixtureMixedFrames() { return RandomMixedFrames(120, 0x5eed0004); }

// The block fixtures' frames as one frame sequence.
inline std::vector<MixedFrame> AsMixedFrames(int mode, const std::vector<uint8_t>& bytes) {
  const FrameRate rate = RateOfMode(mode);
  const size_t n = FrameBytes(rate);
  std::vector<MixedFrame> out(bytes.size() / n);
  for (size_t k = 0; k < out.size(); k++) {
    out[k].rate = rate;
    out[k].bytes.fill(0);
    memcpy(out[k].bytes.data(), bytes.data() + k * n, n);
  }
  return out;
}

}  // namespace streams
}  // namespace voicecodec
