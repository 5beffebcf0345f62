// The integer reverberator of voice effects 1 to 4: a tapped delay line for
// the early reflections, six damped comb filters for the tail and one
// diffusing stage at the end. Portable: the player program compiles it in.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace waveio {

// One preset: nineteen signed 32-bit words in the library's order.
struct ReverbPreset {
  int32_t T[7];   // spacings between the eight early-reflection taps (samples)
  int32_t A;      // comb input gain (Q15)
  int32_t B;      // comb feedback gain (Q15, negative)
  int32_t C;      // damping coefficient of each comb's one-pole filter (Q15)
  int32_t D;      // step that spreads the six combs' feedback gains
  int32_t N[6];   // comb line lengths (samples, at most 2048)
  int32_t L;      // length of the final stage (samples, at most 64)
  int32_t K;      // coefficient of the final stage (Q15)
};
static_assert(sizeof(ReverbPreset) == 19 * 4, "a preset is nineteen words");

// Presets 1 to 4: room, stage, hall, stadium.
extern const ReverbPreset kReverbPresets[4];

// Gains of the eight early-reflection taps (Q15), the same for every preset.
extern const int32_t kEarlyReflectionGains[8];

class Reverberator {
 public:
  static constexpr int kInputLength = 4096;
  static constexpr int kCombCount = 6;
  static constexpr int kCombMax = 2048;
  static constexpr int kFinalMax = 64;

  // Clears every line and takes the preset 1 to 4; any other index leaves
  // the reverberator silent (all lines zero, output zero).
  void LoadReverbPreset(int index);

  // One sample in, one out. Products and sums are held in 64 bits: with
  // loud low-frequency input the comb products exceed 32 bits.
  int32_t Reverb(int32_t s);

  // The comb feedback gain of comb i after the last load (for tests).
  int32_t CombGain(int i) const { return comb_[i].g; }

 private:
  struct Comb {
    int32_t line[kCombMax];
    int32_t index;
    int32_t length;
    int32_t g;   // feedback gain (Q15)
    int32_t F;   // damping filter state
  };

  int32_t input_[kInputLength] = {};
  int32_t w_ = 0;
  int32_t taps_[7] = {};
  int32_t A_ = 0;
  int32_t C_ = 0;
  Comb comb_[kCombCount] = {};
  int32_t final_[kFinalMax] = {};
  int32_t z_ = 0;
  int32_t L_ = 1;
  int32_t K_ = 0;
};

}  // namespace waveio
