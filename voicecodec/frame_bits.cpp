// Frame bit layout of the three rates and the pitch parity check
// (G.729 main body, Annex D and Annex E forward mode; parity as in 3.7.2).
#include <string.h>

#include "frame_decoder.h"

namespace voicecodec {

namespace {

// Writes bits most significant first into a zeroed byte string.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* bytes) : bytes_(bytes) {}
  void Write(uint16_t value, int width) {
    for (int i = width - 1; i >= 0; i--, position_++) {
      if ((value >> i) & 1) bytes_[position_ >> 3] = uint8_t(bytes_[position_ >> 3] | (0x80 >> (position_ & 7)));
    }
  }

 private:
  uint8_t* bytes_;
  int position_ = 0;
};

// Reads bits most significant first from a byte string.
class BitReader {
 public:
  explicit BitReader(const uint8_t* bytes) : bytes_(bytes) {}
  uint16_t Read(int width) {
    uint16_t value = 0;
    for (int i = 0; i < width; i++, position_++) {
      int bit = (bytes_[position_ >> 3] >> (7 - (position_ & 7))) & 1;
      value = uint16_t((value << 1) | bit);
    }
    return value;
  }

 private:
  const uint8_t* bytes_;
  int position_ = 0;
};

// 3.7.2: the parity bit P0 covers the six most significant bits of P1;
// answers true when the check fails.
bool PitchParityFails(uint16_t p1, uint16_t p0) {
  int sum = 1 + p0;
  for (int bit = 2; bit <= 7; bit++) sum += (p1 >> bit) & 1;
  return (sum & 1) != 0;
}

// The parity bit that makes PitchParityFails answer false for P1.
uint16_t PitchParityBit(uint16_t p1) {
  int sum = 1;
  for (int bit = 2; bit <= 7; bit++) sum += (p1 >> bit) & 1;
  return uint16_t(sum & 1);
}

}  // namespace

size_t FrameBytes(FrameRate rate) {
  switch (rate) {
    case FrameRate::Low: return 8;
    case FrameRate::Normal: return 10;
    case FrameRate::High: return 18;
  }
  return 0;
}

void UnpackFrame(const uint8_t* frame, FrameRate rate, FrameParameters* out) {
  memset(out, 0, sizeof *out);
  out->rate = rate;
  BitReader bits(frame);
  out->lsp[0] = bits.Read(8);
  out->lsp[1] = bits.Read(10);
  for (int s = 0; s < 2; s++) {
    FrameParameters::Subframe& sf = out->subframe[s];
    switch (rate) {
      case FrameRate::Low:  // P 8/4, C 9, S 2, GA+GB 6
        sf.pitch = bits.Read(s == 0 ? 8 : 4);
        sf.code[0] = bits.Read(9);
        sf.code[1] = bits.Read(2);
        sf.gain = bits.Read(6);
        break;
      case FrameRate::Normal: {  // P 8 + P0 1 / 5, C 13, S 4, GA+GB 7
        sf.pitch = bits.Read(s == 0 ? 8 : 5);
        if (s == 0) out->parity_error = PitchParityFails(sf.pitch, bits.Read(1));
        sf.code[0] = bits.Read(13);
        sf.code[1] = bits.Read(4);
        sf.gain = bits.Read(7);
        break;
      }
      case FrameRate::High: {  // P 8 + P0 1 / 5, five track words of 7, GA+GB 7
        sf.pitch = bits.Read(s == 0 ? 8 : 5);
        if (s == 0) {
          // At 11.8 kbit/s bit 1 of P1 takes part in the parity as well.
          uint16_t p0 = uint16_t(bits.Read(1) + ((sf.pitch >> 1) & 1));
          out->parity_error = PitchParityFails(sf.pitch, p0);
        }
        for (int k = 0; k < 5; k++) sf.code[k] = bits.Read(7);
        sf.gain = bits.Read(7);
        break;
      }
    }
  }
}

void PackFrame(const FrameParameters& p, uint8_t* frame) {
  memset(frame, 0, FrameBytes(p.rate));
  BitWriter bits(frame);
  bits.Write(p.lsp[0], 8);
  bits.Write(p.lsp[1], 10);
  for (int s = 0; s < 2; s++) {
    const FrameParameters::Subframe& sf = p.subframe[s];
    switch (p.rate) {
      case FrameRate::Low:
        bits.Write(sf.pitch, s == 0 ? 8 : 4);
        bits.Write(sf.code[0], 9);
        bits.Write(sf.code[1], 2);
        bits.Write(sf.gain, 6);
        break;
      case FrameRate::Normal:
        bits.Write(sf.pitch, s == 0 ? 8 : 5);
        if (s == 0) bits.Write(PitchParityBit(sf.pitch), 1);
        bits.Write(sf.code[0], 13);
        bits.Write(sf.code[1], 4);
        bits.Write(sf.gain, 7);
        break;
      case FrameRate::High:
        bits.Write(sf.pitch, s == 0 ? 8 : 5);
        // Bit 1 of P1 counts in the parity at this rate.
        if (s == 0) bits.Write(uint16_t((PitchParityBit(sf.pitch) + ((sf.pitch >> 1) & 1)) & 1), 1);
        for (int k = 0; k < 5; k++) bits.Write(sf.code[k], 7);
        bits.Write(sf.gain, 7);
        break;
    }
  }
}

}  // namespace voicecodec
