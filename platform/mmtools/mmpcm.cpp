// Sample-format conversion and volume.
#include "mmtools/mmpcm.h"

#include <algorithm>
#include <cstring>

namespace {

bool Convertible(const TMMWaveFormat* f) {
  return f && f->wFormatTag == kWaveFormatPCM && (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) &&
         (f->nChannels == 1 || f->nChannels == 2);
}

int16_t SampleAt(const TMMWaveFormat& f, const uint8_t* frame, int channel) {
  if (f.wBitsPerSample == 8) return int16_t((int(frame[channel]) - 128) * 256);
  const uint8_t* p = frame + 2 * channel;
  return int16_t(uint16_t(p[0] | p[1] << 8));
}

}  // namespace

int32_t TMMPCMConverter::Convert(const TMMWaveFormat& from, const uint8_t* in, int32_t inBytes,
                                 const TMMWaveFormat& to, uint8_t* out) {
  const int inAlign = from.nChannels * from.wBitsPerSample / 8;
  const int outAlign = to.nChannels * to.wBitsPerSample / 8;
  if (inAlign <= 0 || outAlign <= 0) return 0;
  const int32_t frames = inBytes / inAlign;
  for (int32_t i = 0; i < frames; ++i) {
    const uint8_t* src = in + size_t(i) * inAlign;
    uint8_t* dst = out + size_t(i) * outAlign;
    for (int c = 0; c < to.nChannels; ++c) {
      int16_t s = SampleAt(from, src, std::min<int>(c, from.nChannels - 1));
      if (to.wBitsPerSample == 8) {
        dst[c] = uint8_t((s >> 8) + 128);
      } else {
        dst[2 * c] = uint8_t(s);
        dst[2 * c + 1] = uint8_t(uint16_t(s) >> 8);
      }
    }
  }
  return frames * outAlign;
}

void TMMPCMConverter::InputFormatChanged(const TMMWaveFormat* format) {
  inFormat_ = CopyFormat(format);
  if (!format) {
    SetPWaveFormat(nullptr);
    return;
  }
  inFormat_.resize(std::max(inFormat_.size(), sizeof(TMMWaveFormat)), 0);
  if (!Convertible(format)) {
    SetPWaveFormat(format);  // refused when the chain opens
    return;
  }
  TMMWaveFormat out = *format;
  out.cbSize = 0;
  if (RequiredBits) out.wBitsPerSample = uint16_t(RequiredBits);
  if (RequiredChannels) out.nChannels = uint16_t(RequiredChannels);
  out.nBlockAlign = uint16_t(out.nChannels * out.wBitsPerSample / 8);
  out.nAvgBytesPerSec = out.nBlockAlign * out.nSamplesPerSec;
  SetPWaveFormat(&out);
}

void TMMPCMConverter::Opened() {
  if (InFormat() && !Convertible(InFormat()))
    throw EMMDSPError(L"The wave format " + AnsiToWide(FormatTagName(InFormat()), 1252) + L" (" +
                      std::to_wstring(InFormat()->wBitsPerSample) + L" bits, " +
                      std::to_wstring(InFormat()->nChannels) + (InFormat()->nChannels == 1 ? L" channel" : L" channels") +
                      L") cannot be played");
  TMMDSPComponent::Opened();
}

void TMMPCMConverter::BufferLoad(TMMBuffer& buffer, bool& more) {
  const TMMWaveFormat* in = InFormat();
  const TMMWaveFormat* out = PWaveFormat();
  if (!Input() || !in || !out || !Convertible(in)) {
    TMMDSPComponent::BufferLoad(buffer, more);
    return;
  }
  const int inAlign = in->nBlockAlign, outAlign = out->nBlockAlign;
  if (inAlign == outAlign && in->nChannels == out->nChannels && in->wBitsPerSample == out->wBitsPerSample) {
    TMMDSPComponent::BufferLoad(buffer, more);
    return;
  }
  // Ask the input for as many frames as fit the output buffer.
  const int32_t frames = buffer.Capacity / outAlign;
  scratch_.resize(size_t(std::max(frames, 1)) * inAlign);
  TMMBuffer inBuffer;
  inBuffer.Data = scratch_.data();
  inBuffer.Capacity = frames * inAlign;
  Input()->BufferLoad(inBuffer, more);
  buffer.Count = Convert(*in, scratch_.data(), std::min(inBuffer.Count, inBuffer.Capacity), *out, buffer.Data);
}

void TMMVolume::Apply(int16_t* samples, int32_t count, int32_t gain) {
  for (int32_t i = 0; i < count; ++i) {
    int32_t v = (int32_t(samples[i]) * gain) >> 14;
    samples[i] = int16_t(std::max(-32768, std::min(32767, v)));
  }
}

void TMMVolume::BufferLoad(TMMBuffer& buffer, bool& more) {
  TMMDSPComponent::BufferLoad(buffer, more);
  const TMMWaveFormat* f = PWaveFormat();
  if (!Enabled || !f || f->wBitsPerSample != 16 || Gain == 16384) return;
  // In place, sample by sample, so the buffer's alignment does not matter.
  for (int32_t i = 0; i + 1 < buffer.Count; i += 2) {
    int16_t s;
    std::memcpy(&s, buffer.Data + i, 2);
    Apply(&s, 1, Gain);
    std::memcpy(buffer.Data + i, &s, 2);
  }
}
