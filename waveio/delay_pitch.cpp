#include "delay_pitch.h"

#include <math.h>
#include <string.h>

namespace waveio {

const EffectParams kDelayRecords[6] = {
    {1.3f, 0.7f, 0.0f, 0.0f, 250.0f},      // echo
    {1.8f, 0.0f, 2.0f, 6.0f, 0.0f},        // flange
    {-1.8f, -0.7f, 2.0f, 6.0f, 0.0f},      // invert flange
    {2.0f, 0.0f, 11.0f, 20.0f, 20.0f},     // chorus
    {0.8f, 0.75f, 0.0f, 0.0f, 12.5f},      // robot voice
    {1.85f, 0.3f, 150.0f, 40.0f, 40.0f},   // pitch bend chorus
};

const EffectParams kPitchRecords[6] = {
    {1.2f, 0.0f, -0.35f, 25.0f, 0.0f},     // Morgrave
    {1.7f, 0.0f, 0.2599f, 35.0f, 0.0f},    // third up
    {1.5f, 0.0f, 1.0f, 40.0f, 0.0f},       // octave up
    {1.0f, 0.4f, 0.3348f, 35.0f, 0.0f},    // helium voice
    {1.1f, 0.5f, -0.2f, 35.0f, 120.0f},    // descending echo
    {1.0f, 0.4f, 0.2599f, 35.0f, 120.0f},  // ascending echo
};

namespace {

// Truncation towards zero of a product of two floats, as the records' derived
// values are defined (the product is rounded to single precision first).
inline int32_t Truncate(float a, float b) {
  const float p = a * b;
  return static_cast<int32_t>(p);
}

// A float sample to a 32-bit integer: truncated towards zero after clamping,
// so that no value (however loud) converts out of range.
inline int32_t ToInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

inline int32_t Fraction(uint32_t acc) { return static_cast<int32_t>(acc & 0xFFFFu); }
inline int32_t HighWord(uint32_t acc) { return static_cast<int32_t>(acc >> 16); }

}  // namespace

// What both processors derive from a record: gains, step, the line's length
// (cleared) and the bounds of the travel.
void DelayPitchProcessor::SetUp(const EffectParams& r, float step_scale) {
  G_ = r.OutGain;
  F_ = r.Feedback;
  step_ = Truncate(r.RateShift, step_scale);
  const int32_t D = Truncate(r.Range, 16.0f);
  const int32_t M = Truncate(r.Delay, 16.0f);
  N_ = 2 * (D + M);
  memset(line_, 0, sizeof(float) * N_);
  w_ = 0;
  acc_ = 0;
  hi_ = N_ - M - 2;
  lo_ = hi_ - D;
}

void DelayPitchProcessor::PrepareDelay(int n) {
  silent_ = true;
  if (n < 0 || n > 5) return;
  SetUp(kDelayRecords[n], 65.536f);
  if (lo_ < 0) return;
  // Start in the middle of the sweep.
  acc_ = static_cast<uint32_t>((lo_ + hi_) / 2) << 16;
  r1_ = r2_ = 0;
  silent_ = false;
}

int32_t DelayPitchProcessor::DelaySample(int32_t x) {
  if (silent_) return 0;
  const int32_t s = Fraction(acc_);
  const float y = (static_cast<float>(65536 - s) * line_[r1_] +
                   static_cast<float>(s) * line_[r2_]) / 65536.0f;
  line_[w_] = y * F_ + static_cast<float>(x);
  const float out = y * G_;

  acc_ += static_cast<uint32_t>(step_);
  const int32_t O = HighWord(acc_);
  w_ = (w_ + 1) % N_;
  r2_ = (O + w_) % N_;
  r1_ = r2_ - 1;
  if (r1_ < 0) r1_ += N_;
  if (O > hi_ || O < lo_) step_ = -step_;
  return ToInt(out);
}

void DelayPitchProcessor::PreparePitch(int n) {
  silent_ = true;
  if (n < 0 || n > 5) return;
  const EffectParams& r = kPitchRecords[n];
  SetUp(r, 65535.0f);
  up_ = r.RateShift > 0.0f;
  const int32_t X = Truncate(r.RateShift, 192.0f);
  J_ = hi_ - X - lo_ - 2;
  if (lo_ < 0) return;

  // Equal-power crossfade tables over a quarter period.
  const double pi = 3.14159265358979323846;
  for (int j = 0; j < kFadeLength; ++j) {
    cos_[j] = static_cast<float>(cos(j * pi / 384.0));
    sin_[j] = static_cast<float>(sin(j * pi / 384.0));
  }
  c_ = 0;
  b1_ = b2_ = 0;
  a1_ = a2_ = up_ ? lo_ : hi_;
  k_ = J_;
  gA_ = 1.0f;
  gB_ = 0.0f;
  headA_ = true;
  fadeA_ = sin_;
  fadeB_ = cos_;
  silent_ = false;
}

void DelayPitchProcessor::Advance(int32_t* i1, int32_t* i2) const {
  *i1 = *i2;
  *i2 = (*i2 + 1) % N_;
}

void DelayPitchProcessor::CountDown(int32_t target) {
  if (k_-- != 0) return;
  c_ = kFadeLength;
  k_ = J_;
  if (headA_) {
    // Head B jumps to the far end of its travel and fades in.
    headA_ = false;
    b2_ = (target + w_) % N_;
    fadeA_ = sin_;
    fadeB_ = cos_;
  } else {
    headA_ = true;
    a2_ = (target + w_) % N_;
    fadeA_ = cos_;
    fadeB_ = sin_;
  }
}

int32_t DelayPitchProcessor::PitchSample(int32_t x) {
  if (silent_) return 0;
  const int32_t s = Fraction(acc_);
  const float u = static_cast<float>(65536 - s);
  const float fs = static_cast<float>(s);
  const float y = (gA_ * (u * line_[a1_] + fs * line_[a2_]) +
                   gB_ * (u * line_[b1_] + fs * line_[b2_])) / 65536.0f;
  line_[w_] = y * F_ + static_cast<float>(x);
  const float out = y * G_;

  if (c_ != 0) {
    --c_;
    gA_ = fadeA_[c_];
    gB_ = fadeB_[c_];
  }
  w_ = (w_ + 1) % N_;

  acc_ += static_cast<uint32_t>(step_);
  const bool carry = HighWord(acc_) != 0;
  if (up_) {
    // Rising pitch: the heads move one entry per sample and one more at
    // each carry of the fraction.
    Advance(&a1_, &a2_);
    Advance(&b1_, &b2_);
    if (carry) {
      Advance(&a1_, &a2_);
      Advance(&b1_, &b2_);
      acc_ &= 0xFFFFu;
      CountDown(lo_);
    }
  } else if (!carry) {
    Advance(&a1_, &a2_);
    Advance(&b1_, &b2_);
  } else {
    // Falling pitch: at each borrow the heads stay put for one sample.
    acc_ &= 0xFFFFu;
    CountDown(hi_);
  }
  return ToInt(out);
}

}  // namespace waveio
