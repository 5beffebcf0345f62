// Sample-format conversion and volume in the chain.
#pragma once

#include <vector>

#include "mmtools/mmobject.h"

// Converts 8-bit PCM to 16 bits and mono to stereo, so that everything
// behind it sees 16-bit stereo at the source's rate. Formats other than
// 8- or 16-bit PCM with one or two channels are refused when the chain opens.
class TMMPCMConverter : public TMMDSPComponent {
 public:
  explicit TMMPCMConverter(TComponent* owner) : TMMDSPComponent(owner) {}

  // What the output must have; 0 keeps the input's.
  int RequiredBits = 16;
  int RequiredChannels = 2;

  void Opened() override;
  void BufferLoad(TMMBuffer& buffer, bool& more) override;

  // The conversion itself: in bytes of `from` to out bytes of `to`; returns
  // the bytes written (whole output blocks; `out` must hold them).
  static int32_t Convert(const TMMWaveFormat& from, const uint8_t* in, int32_t inBytes, const TMMWaveFormat& to,
                         uint8_t* out);

 protected:
  void InputFormatChanged(const TMMWaveFormat* format) override;

 private:
  std::vector<uint8_t> inFormat_;
  std::vector<uint8_t> scratch_;
  const TMMWaveFormat* InFormat() const {
    return inFormat_.empty() ? nullptr : reinterpret_cast<const TMMWaveFormat*>(inFormat_.data());
  }
};

// Scales 16-bit PCM by a gain; does nothing while disabled.
class TMMVolume : public TMMDSPComponent {
 public:
  explicit TMMVolume(TComponent* owner) : TMMDSPComponent(owner) { Enabled = false; }
  int32_t Gain = 16384;  // 16384 = unity, per channel
  void BufferLoad(TMMBuffer& buffer, bool& more) override;
  static void Apply(int16_t* samples, int32_t count, int32_t gain);
};
