// The two floating-point processors of voice effects 5 to 16, sharing one
// circular line: a modulated delay with feedback (echo, flangers, choruses,
// robot voice) and a two-head pitch shifter with an equal-power crossfade
// and feedback. Portable: the player program compiles it in.
#pragma once

#include <stdint.h>

namespace waveio {

// One effect's record: five single-precision numbers in the library's order.
struct EffectParams {
  float OutGain;    // gain of the output
  float Feedback;   // share of the output fed back into the line
  float RateShift;  // delay: sweep speed (thousandths of a sample per sample);
                    // pitch: pitch ratio minus 1
  float Range;      // delay: sweep range; pitch: travel of a read head (16 samples)
  float Delay;      // base delay (units of 16 samples)
};
static_assert(sizeof(EffectParams) == 20, "a record is five floats");

// Delay records 0 to 5 (effects 5 to 10) and pitch records 0 to 5 (11 to 16).
extern const EffectParams kDelayRecords[6];
extern const EffectParams kPitchRecords[6];

class DelayPitchProcessor {
 public:
  static constexpr int kLineLength = 8000;
  static constexpr int kFadeLength = 192;

  // Prepare record n (0 to 5) of either processor. Preparing one processor
  // overwrites the other's state. A record number out of range, or one whose
  // lower bound would fall below zero, leaves the processor silent.
  void PrepareDelay(int n);
  void PreparePitch(int n);

  // One 16-bit sample in, one output sample out (truncated towards zero,
  // clamped to the 32-bit range first).
  int32_t DelaySample(int32_t x);
  int32_t PitchSample(int32_t x);

  // Derived values after a preparation (for tests).
  int32_t Step() const { return step_; }
  int32_t LineLength() const { return N_; }
  int32_t Lo() const { return lo_; }
  int32_t Hi() const { return hi_; }
  int32_t Countdown() const { return J_; }
  float GainA() const { return gA_; }
  float GainB() const { return gB_; }
  // Crossfade tables: quarter periods of cosine and sine in 192 steps.
  const float* CosTable() const { return cos_; }
  const float* SinTable() const { return sin_; }

 private:
  void SetUp(const EffectParams& r, float step_scale);
  void Advance(int32_t* i1, int32_t* i2) const;
  void CountDown(int32_t target);

  float line_[kLineLength] = {};
  int32_t N_ = 1;
  int32_t w_ = 0;
  uint32_t acc_ = 0;  // low 16 bits: fraction; high 16 bits: O or the carry word
  int32_t step_ = 0;
  int32_t lo_ = 0;
  int32_t hi_ = 0;
  float G_ = 0.0f;
  float F_ = 0.0f;
  bool silent_ = true;

  // Delay processor.
  int32_t r1_ = 0, r2_ = 0;

  // Pitch processor.
  int32_t a1_ = 0, a2_ = 0, b1_ = 0, b2_ = 0;
  float gA_ = 1.0f, gB_ = 0.0f;
  int32_t c_ = 0;
  const float* fadeA_ = sin_;
  const float* fadeB_ = cos_;
  bool headA_ = true;
  int32_t k_ = 0;
  int32_t J_ = 0;
  bool up_ = false;
  float cos_[kFadeLength] = {};
  float sin_[kFadeLength] = {};
};

}  // namespace waveio
