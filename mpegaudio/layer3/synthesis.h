// Polyphase synthesis filter bank and the interleaved 16-bit PCM buffer.
//
// Every layer ends here: 32 subband samples per time slot and channel go into
// a TSynthesisFilter, which turns them into 32 PCM samples and appends them,
// clipped to 16 bits, to its channel of a TBuffer. Nothing here knows about
// the layers; all storage is fixed, nothing is allocated.
#pragma once

#include <cstdint>

namespace ambrel {

// Interleaved signed 16-bit little-endian PCM, one or two channels.
class TBuffer {
 public:
  // 73728 bytes per channel: 32 frames of 1152 samples, 64 of 576, 96 of 384.
  static constexpr int kBytesPerChannel = 73728;
  static constexpr int kSamplesPerChannel = kBytesPerChannel / 2;

  explicit TBuffer(int channels = 1) { SetChannels(channels); }

  // Empties the buffer and sets its channel count (1 or 2).
  void SetChannels(int channels);
  int Channels() const { return channels_; }

  // Stores Value clamped to -32768..32767 as the channel's next sample. A
  // sample that does not fit any more is dropped: the buffer never overflows.
  void Append(int channel, int32_t value) {
    int index = write_[channel];
    if (index >= capacity_samples_) return;
    if (value > 32767) value = 32767;
    if (value < -32768) value = -32768;
    samples_[index] = static_cast<int16_t>(value);
    write_[channel] = index + channels_;
    fill_ += 2;
  }

  // Appends count samples of one channel.
  void AppendChannel(int channel, const int16_t* pcm, int count);
  // Appends count samples of each channel of a two-channel buffer,
  // interleaved.
  void AppendStereo(const int16_t* left, const int16_t* right, int count);

  // Copies up to Count waiting bytes to Dest; returns how many. When every
  // byte has been read the buffer is cleared.
  int Read(uint8_t* dest, int count);
  void Clear();

  int Waiting() const { return fill_ - read_; }
  int Capacity() const { return capacity_samples_ * 2; }
  // Bytes that can still be appended before the buffer is full.
  int Free() const { return Capacity() - fill_; }

 private:
  int channels_ = 1;
  int capacity_samples_ = 0;
  int write_[2] = {0, 1};
  int fill_ = 0;  // bytes appended since the last clear, all channels together
  int read_ = 0;  // bytes already handed out
  int16_t samples_[2 * kSamplesPerChannel] = {};
};

// The synthesis filter of one channel: time slots of 32 subband samples go
// in, 32 PCM samples per slot come out. Synthesize takes many slots at once
// (the filter bank then works on four of them side by side); InputSample and
// CalculatePcmSamples take one.
class TSynthesisFilter {
 public:
  explicit TSynthesisFilter(int channel = 0) : channel_(channel) { Reset(); }

  void Reset();
  void SetChannel(int channel) { channel_ = channel; }
  int Channel() const { return channel_; }

  void InputSample(float value, int subband) { samples_[subband] = value; }
  float* Samples() { return samples_; }

  // Matrixing, windowing and output of the current time slot; the subband
  // samples are cleared afterwards.
  void CalculatePcmSamples(TBuffer& buffer);

  // Matrixing and windowing of count time slots: writes 32 PCM samples per
  // slot to pcm, truncated toward zero and clipped to 16 bits.
  void Synthesize(const float (*slots)[32], int count, int16_t* pcm);

 private:
  // Stores the matrixed values x of one slot in the ring, windows the last
  // 16 slots into 32 PCM samples and moves on to the next position.
  void WindowSlot(const float x[32], int16_t* pcm);

  // For each of the 16 write positions p, rows p and p + 16 of a ring hold
  // the same 32 values, so that the 16 taps of one output read 16 rows in a
  // row. Ring 0 and 1 take turns as the "actual" one.
  alignas(16) float ring_[2][32][32];
  alignas(16) float samples_[32];
  int actual_ = 0;
  int position_ = 15;
  int channel_ = 0;
};

// The synthesis window D[i] of the standard times 65536 (every entry is a
// whole multiple of 2^-16), i = 0..511.
extern const int32_t kSynthesisWindow65536[512];

// Runs count time slots of subband samples through filter0 (slots0) and,
// when filter1 is given, filter1 (slots1), and appends the PCM to each
// filter's channel of the buffer: interleaved in one pass when the two feed
// the two channels of a stereo buffer.
void SynthesizeSlots(TSynthesisFilter& filter0, const float (*slots0)[32], TSynthesisFilter* filter1,
                     const float (*slots1)[32], int count, TBuffer& buffer);

}  // namespace ambrel
