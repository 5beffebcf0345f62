// The sixteen voice effects as playback applies them: the effect chosen for
// a run, its level, and the mixing of the processed sound with the dry one.
// Portable: the player program compiles it in.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "delay_pitch.h"
#include "reverb.h"

namespace waveio {

// Effect indices shared with the voice mail program and the player.
enum : int8_t {
  kEffectOff = 0,
  kEffectReverbFirst = 1,   // room, stage, hall, stadium
  kEffectReverbLast = 4,
  kEffectDelayFirst = 5,    // echo ... pitch bend chorus
  kEffectDelayLast = 10,
  kEffectPitchFirst = 11,   // Morgrave ... ascending echo
  kEffectPitchLast = 16,
};

class VoiceEffect {
 public:
  // Prepares the effect of a new run: its processor starts from a clean
  // state. Index and level are read as signed 8-bit values; an index outside
  // 1 to 16 leaves the sound untouched.
  void Prepare(int8_t index, int8_t level);

  // Applies the effect in place to count samples. The state runs on from
  // call to call; at level 0 it still advances and the samples stay as they are.
  void Apply(int16_t* samples, size_t count);

  int8_t Index() const { return index_; }
  int8_t Level() const { return level_; }

 private:
  int8_t index_ = kEffectOff;
  int8_t level_ = 0;
  Reverberator reverb_;
  DelayPitchProcessor delay_pitch_;
};

}  // namespace waveio
