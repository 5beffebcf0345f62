// The tables of Layer I and Layer II decoding: scale factors, the Layer II
// quantisation classes and bit allocation tables, and the grouping of 3, 5
// and 9 step codes.
#pragma once

#include <cstdint>

namespace ambrel {
namespace layer12 {

// A Layer II quantisation class: the requantised value of a code v of
// `bits` bits (or of one digit v of a grouped code) is v * mul + add, which
// is C * (v / 2^(bits - 1) - 1 + D) with the class's constants C and D.
struct QuantClass {
  int steps;
  int bits;     // bits per code word: for grouped classes, per three samples
  int grouped;  // 0, or the steps whose three digits share one code word
  float mul;
  float add;
};

// Per subband of an allocation table: the width of its allocation field and
// the class of each allocation value (null for value 0, not allocated).
struct AllocationRow {
  int width;
  const QuantClass* const* classes;
};

struct AllocationTable {
  int subbands;  // the subband limit of the table
  const AllocationRow* rows;
};

// MPEG-1 tables by their letter (ISO/IEC 11172-3 Tables 3-B.2a to 3-B.2d),
// and the half-rate table of ISO/IEC 13818-3 (Table B.1).
const AllocationTable& Mpeg1AllocationTable(char letter);
const AllocationTable& HalfRateAllocationTable();

// The table of a Layer II frame. MPEG-1 chooses by sampling frequency and
// bit rate per channel: a two-channel bit-rate index is brought to the
// single-channel index of half its rate (80 and 96 kbit/s count as 32 and
// 48 per channel).
const AllocationTable& Layer2AllocationTable(bool mpeg1, int sample_rate_index, int bitrate_index,
                                             bool single_channel);

// 2^(1 - i/3) for the 63 valid indices, 0 for the forbidden index 63.
const float* ScaleFactors();

// Layer I: the requantised value of an n-bit sample s (n = 2..15) is
// s * Layer1Mul()[n] + Layer1Add()[n].
const float* Layer1Mul();
const float* Layer1Add();

// The three requantised values of every grouped code, first sample first;
// codes past the last triplet (27-31, 125-127, 729-1023) give zeros.
const float* GroupedValues(const QuantClass& cls, unsigned code);

}  // namespace layer12
}  // namespace ambrel
