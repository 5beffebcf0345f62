/*
 * Keeps one effect's index and level and applies the effect in place to 16-bit samples. Prepare
 * resets only the chosen processor. Apply then mixes that processor's output with the dry sample,
 * weighted by level out of 128.
 */
#include "voice_effect.h"

namespace waveio {

namespace {

// Saturates a 64-bit mix to the int16 range; e.g. 40000 becomes 32767.
inline int16_t Clip16(int64_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

}  // namespace

void VoiceEffect::Prepare(int8_t index, int8_t level) {
  if (index >= kEffectReverbFirst && index <= kEffectReverbLast) {
    reverb_.LoadReverbPreset(index);
  } else if (index >= kEffectDelayFirst && index <= kEffectDelayLast) {
    delay_pitch_.PrepareDelay(index - kEffectDelayFirst);
  } else if (index >= kEffectPitchFirst && index <= kEffectPitchLast) {
    delay_pitch_.PreparePitch(index - kEffectPitchFirst);
  }
  index_ = index;
  level_ = level;
}

void VoiceEffect::Apply(int16_t* samples, size_t count) {
  if (samples == nullptr) return;
  const int64_t L = level_;
  if (index_ >= kEffectReverbFirst && index_ <= kEffectReverbLast) {
    // The reverberator takes a quarter of the sample; its output is mixed in
    // twelve times over.
    for (size_t i = 0; i < count; ++i) {
      const int64_t x = samples[i];
      const int64_t r = reverb_.Reverb(static_cast<int32_t>(x / 4));
      // At level 0 this gives x exactly; at level 127 with x = 2000 and r = 0 it gives 2000 / 128
      // = 15, because integer division truncates.
      samples[i] = Clip16(((128 - L) * x + 12 * L * r) / 128);
    }
  } else if (index_ >= kEffectDelayFirst && index_ <= kEffectPitchLast) {
    // Indices 5 to 10 take the delay path and 11 to 16 the pitch path; any other index leaves the
    // samples as they are.
    const bool delay = index_ <= kEffectDelayLast;
    for (size_t i = 0; i < count; ++i) {
      const int64_t x = samples[i];
      const int64_t e = delay ? delay_pitch_.DelaySample(static_cast<int32_t>(x))
                              : delay_pitch_.PitchSample(static_cast<int32_t>(x));
      samples[i] = Clip16((L * e + (128 - L) * x) / 128);
    }
  }
}

}  // namespace waveio
