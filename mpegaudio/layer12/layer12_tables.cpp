#include "layer12_tables.h"

#include <cmath>

namespace ambrel {
namespace layer12 {
namespace {

// Classes of quantisation, ISO/IEC 11172-3 Table 3-B.4: number of steps,
// C, D, grouping and bits per code word. mul and add fold C and D into one
// multiply-add on the code (see QuantClass).
struct ClassSpec {
  int steps;
  double c;
  double d;
  bool grouped;
  int bits;
};
constexpr ClassSpec kClassSpecs[17] = {
    {3, 1.33333333333, 0.50000000000, true, 5},
    {5, 1.60000000000, 0.50000000000, true, 7},
    {7, 1.14285714286, 0.25000000000, false, 3},
    {9, 1.77777777777, 0.50000000000, true, 10},
    {15, 1.06666666666, 0.12500000000, false, 4},
    {31, 1.03225806452, 0.06250000000, false, 5},
    {63, 1.01587301587, 0.03125000000, false, 6},
    {127, 1.00787401575, 0.01562500000, false, 7},
    {255, 1.00392156863, 0.00781250000, false, 8},
    {511, 1.00195694716, 0.00390625000, false, 9},
    {1023, 1.00097751711, 0.00195312500, false, 10},
    {2047, 1.00048851979, 0.00097656250, false, 11},
    {4095, 1.00024420024, 0.00048828125, false, 12},
    {8191, 1.00012208522, 0.00024414063, false, 13},
    {16383, 1.00006103888, 0.00012207031, false, 14},
    {32767, 1.00003051851, 0.00006103516, false, 15},
    {65535, 1.00001525902, 0.00003051758, false, 16},
};

// Bits of one sample (one digit of a grouped code) of a class.
int SampleBits(const ClassSpec& s) {
  if (!s.grouped) return s.bits;
  return s.steps == 3 ? 2 : s.steps == 5 ? 3 : 4;
}

QuantClass MakeClass(const ClassSpec& s) {
  const double unit = std::ldexp(1.0, -(SampleBits(s) - 1));
  return QuantClass{s.steps, s.bits, s.grouped ? s.steps : 0, static_cast<float>(s.c * unit),
                    static_cast<float>(s.c * (s.d - 1.0))};
}

const QuantClass kClasses[17] = {
    MakeClass(kClassSpecs[0]),  MakeClass(kClassSpecs[1]),  MakeClass(kClassSpecs[2]),
    MakeClass(kClassSpecs[3]),  MakeClass(kClassSpecs[4]),  MakeClass(kClassSpecs[5]),
    MakeClass(kClassSpecs[6]),  MakeClass(kClassSpecs[7]),  MakeClass(kClassSpecs[8]),
    MakeClass(kClassSpecs[9]),  MakeClass(kClassSpecs[10]), MakeClass(kClassSpecs[11]),
    MakeClass(kClassSpecs[12]), MakeClass(kClassSpecs[13]), MakeClass(kClassSpecs[14]),
    MakeClass(kClassSpecs[15]), MakeClass(kClassSpecs[16]),
};

// Short names for the class rows below: Q3 is the class of 3 steps, and so on.
constexpr const QuantClass* Q3 = &kClasses[0];
constexpr const QuantClass* Q5 = &kClasses[1];
constexpr const QuantClass* Q7 = &kClasses[2];
constexpr const QuantClass* Q9 = &kClasses[3];
constexpr const QuantClass* Q15 = &kClasses[4];
constexpr const QuantClass* Q31 = &kClasses[5];
constexpr const QuantClass* Q63 = &kClasses[6];
constexpr const QuantClass* Q127 = &kClasses[7];
constexpr const QuantClass* Q255 = &kClasses[8];
constexpr const QuantClass* Q511 = &kClasses[9];
constexpr const QuantClass* Q1023 = &kClasses[10];
constexpr const QuantClass* Q2047 = &kClasses[11];
constexpr const QuantClass* Q4095 = &kClasses[12];
constexpr const QuantClass* Q8191 = &kClasses[13];
constexpr const QuantClass* Q16383 = &kClasses[14];
constexpr const QuantClass* Q32767 = &kClasses[15];
constexpr const QuantClass* Q65535 = &kClasses[16];

// The rows of the allocation tables: the steps of each allocation value.
// ISO/IEC 11172-3 Tables 3-B.2a and 3-B.2b, subbands 0-2.
const QuantClass* const kRowAB0[16] = {nullptr, Q3,    Q7,    Q15,    Q31,    Q63,    Q127,   Q255,
                                       Q511,    Q1023, Q2047, Q4095, Q8191, Q16383, Q32767, Q65535};
// Tables 3-B.2a and 3-B.2b, subbands 3-10.
const QuantClass* const kRowAB1[16] = {nullptr, Q3,   Q5,    Q7,    Q9,    Q15,   Q31,   Q63,
                                       Q127,    Q255, Q511, Q1023, Q2047, Q4095, Q8191, Q65535};
// Tables 3-B.2a and 3-B.2b, subbands 11-22.
const QuantClass* const kRowAB2[8] = {nullptr, Q3, Q5, Q7, Q9, Q15, Q31, Q65535};
// Tables 3-B.2a (subbands 23-26) and 3-B.2b (subbands 23-29).
const QuantClass* const kRowAB3[4] = {nullptr, Q3, Q5, Q65535};
// Tables 3-B.2c and 3-B.2d, subbands 0 and 1.
const QuantClass* const kRowCD0[16] = {nullptr, Q3,    Q5,    Q9,    Q15,   Q31,    Q63,    Q127,
                                       Q255,    Q511, Q1023, Q2047, Q4095, Q8191, Q16383, Q32767};
// Tables 3-B.2c (subbands 2-7) and 3-B.2d (subbands 2-11).
const QuantClass* const kRowCD1[8] = {nullptr, Q3, Q5, Q9, Q15, Q31, Q63, Q127};
// ISO/IEC 13818-3 Table B.1 (the half rates), subbands 0-3.
const QuantClass* const kRowLsf0[16] = {nullptr, Q3,   Q5,   Q7,    Q9,    Q15,   Q31,   Q63,
                                        Q127,    Q255, Q511, Q1023, Q2047, Q4095, Q8191, Q16383};
// Table B.1, subbands 4-10.
const QuantClass* const kRowLsf1[8] = {nullptr, Q3, Q5, Q9, Q15, Q31, Q63, Q127};
// Table B.1, subbands 11-29.
const QuantClass* const kRowLsf2[4] = {nullptr, Q3, Q5, Q9};

constexpr AllocationRow kAB0{4, kRowAB0}, kAB1{4, kRowAB1}, kAB2{3, kRowAB2}, kAB3{2, kRowAB3};
constexpr AllocationRow kCD0{4, kRowCD0}, kCD1{3, kRowCD1};
constexpr AllocationRow kLsf0{4, kRowLsf0}, kLsf1{3, kRowLsf1}, kLsf2{2, kRowLsf2};

// Tables 3-B.2a (27 subbands) and 3-B.2b (30 subbands).
const AllocationRow kRowsAB[30] = {kAB0, kAB0, kAB0, kAB1, kAB1, kAB1, kAB1, kAB1, kAB1, kAB1,
                                   kAB1, kAB2, kAB2, kAB2, kAB2, kAB2, kAB2, kAB2, kAB2, kAB2,
                                   kAB2, kAB2, kAB2, kAB3, kAB3, kAB3, kAB3, kAB3, kAB3, kAB3};
// Tables 3-B.2c (8 subbands) and 3-B.2d (12 subbands).
const AllocationRow kRowsCD[12] = {kCD0, kCD0, kCD1, kCD1, kCD1, kCD1,
                                   kCD1, kCD1, kCD1, kCD1, kCD1, kCD1};
// ISO/IEC 13818-3 Table B.1 (30 subbands).
const AllocationRow kRowsLsf[30] = {kLsf0, kLsf0, kLsf0, kLsf0, kLsf1, kLsf1, kLsf1, kLsf1, kLsf1, kLsf1,
                                    kLsf1, kLsf2, kLsf2, kLsf2, kLsf2, kLsf2, kLsf2, kLsf2, kLsf2, kLsf2,
                                    kLsf2, kLsf2, kLsf2, kLsf2, kLsf2, kLsf2, kLsf2, kLsf2, kLsf2, kLsf2};

const AllocationTable kTableA{27, kRowsAB};
const AllocationTable kTableB{30, kRowsAB};
const AllocationTable kTableC{8, kRowsCD};
const AllocationTable kTableD{12, kRowsCD};
const AllocationTable kTableLsf{30, kRowsLsf};

// The triplets of the grouped classes: 27, 125 and 729 codes, then zeros
// up to the largest code the field can hold (5, 7 and 10 bits).
struct Groups {
  float three[32][3];
  float five[128][3];
  float nine[1024][3];
  Groups() : three(), five(), nine() {
    Fill(kClasses[0], three);
    Fill(kClasses[1], five);
    Fill(kClasses[3], nine);
  }
  template <size_t N>
  static void Fill(const QuantClass& cls, float (&out)[N][3]) {
    const int steps = cls.steps;
    for (int code = 0; code < steps * steps * steps; ++code) {
      int rest = code;
      for (int i = 0; i < 3; ++i) {
        out[code][i] = static_cast<float>(rest % steps) * cls.mul + cls.add;
        rest /= steps;
      }
    }
  }
};
const Groups kGroups;

struct Layer1Tables {
  float mul[16];
  float add[16];
  float scale[64];
  Layer1Tables() : mul(), add(), scale() {
    // ISO/IEC 11172-3 2.4.3.2: an nb-bit sample s stands for the fraction
    // (2s + 2 - 2^nb) / (2^nb - 1).
    for (int nb = 2; nb < 16; ++nb) {
      const double levels = std::ldexp(1.0, nb) - 1.0;
      mul[nb] = static_cast<float>(2.0 / levels);
      add[nb] = static_cast<float>((2.0 - std::ldexp(1.0, nb)) / levels);
    }
    // Table 3-B.1: the scale factor of index i is 2^(1 - i/3).
    for (int i = 0; i < 63; ++i) scale[i] = static_cast<float>(std::pow(2.0, 1.0 - i / 3.0));
  }
};
const Layer1Tables kLayer1;

}  // namespace

const AllocationTable& Mpeg1AllocationTable(char letter) {
  switch (letter) {
    case 'a': return kTableA;
    case 'b': return kTableB;
    case 'c': return kTableC;
    default: return kTableD;
  }
}

const AllocationTable& HalfRateAllocationTable() { return kTableLsf; }

const AllocationTable& Layer2AllocationTable(bool mpeg1, int sample_rate_index, int bitrate_index,
                                             bool single_channel) {
  if (!mpeg1) return kTableLsf;
  int d = bitrate_index;
  if (!single_channel) d = d <= 4 ? 1 : d - 4;
  if (d == 1 || d == 2) return sample_rate_index == 2 ? kTableD : kTableC;
  if (sample_rate_index == 1 || (d >= 3 && d <= 5)) return kTableA;
  return kTableB;
}

const float* GroupedValues(const QuantClass& cls, unsigned code) {
  switch (cls.steps) {
    case 3: return kGroups.three[code & 31];
    case 5: return kGroups.five[code & 127];
    default: return kGroups.nine[code & 1023];
  }
}

const float* ScaleFactors() { return kLayer1.scale; }
const float* Layer1Mul() { return kLayer1.mul; }
const float* Layer1Add() { return kLayer1.add; }

}  // namespace layer12
}  // namespace ambrel
