// Excitation of one subframe: pitch delay, adaptive codebook, fixed
// codebook at the three rates, gains, and the Annex D anti-sparseness
// processing (G.729 clauses 3.7 to 3.9 and 4.1.2 to 4.1.4; Annexes D and E).
#include "excitation.h"

#include <string.h>

#include "fixed_point.h"
#include "g729_tables.h"

namespace voicecodec {

using namespace fx;

void DecodePitchDelay(uint16_t index, int subframe, FrameRate rate, int16_t* delay, int16_t* fraction) {
  if (subframe == 0) {
    // 1/3 resolution below 85, integer steps above (3.7.2).
    int16_t i = int16_t(index & 255);
    if (i < 197) {
      *delay = add(mult(add(i, 2), 10923), 19);
      *fraction = add(sub(i, int16_t(3 * *delay)), 58);
    } else {
      *delay = sub(i, 112);
      *fraction = 0;
    }
    return;
  }
  // Second subframe: relative to the first subframe's integer delay.
  int16_t t_min = sub(*delay, 5);
  if (t_min < kPitchMin) t_min = kPitchMin;
  int16_t t_max = add(t_min, 9);
  if (t_max > kPitchMax) {
    t_max = kPitchMax;
    t_min = sub(t_max, 9);
  }
  if (rate == FrameRate::Low) {
    // Annex D: 4 bits, integer steps at the edges, 1/3 steps in the middle.
    static const int16_t kThirds[8] = {1, 2, 0, 1, 2, 0, 1, 2};
    int16_t i = int16_t(index & 15);
    if (i <= 3) {
      *delay = add(t_min, i);
      *fraction = 0;
    } else if (i < 12) {
      *fraction = kThirds[i - 4];
      *delay = add(add(mult(sub(i, *fraction), 10923), t_min), 2);
      if (*fraction == 2) {
        *fraction = -1;
        *delay = add(*delay, 1);
      }
    } else {
      *delay = add(t_min, sub(i, 6));
      *fraction = 0;
    }
  } else {
    // 5 bits, 1/3 resolution around the first delay (3.7.2).
    int16_t i = int16_t(index & 31);
    int16_t steps = sub(mult(add(i, 2), 10923), 1);
    *delay = add(steps, t_min);
    *fraction = sub(sub(i, 2), int16_t(3 * steps));
  }
}

void AdaptiveCodebook(int16_t* exc, int16_t delay, int16_t fraction) {
  // 3.7.1/4.1.2: interpolate the past excitation at delay - fraction/3.
  const int16_t* x0 = exc - delay;
  int16_t frac = negate(fraction);
  if (frac < 0) {
    frac = add(frac, 3);
    x0--;
  }
  const int16_t* c1 = &kPitchInterpolation[frac];
  const int16_t* c2 = &kPitchInterpolation[3 - frac];
  // Where the subframe reads only past excitation and no sum can leave 32
  // bits (the usual case), the saturation cannot act: plain sums give the
  // same result.
  if (delay > kSubframeSamples + 10) {
    int32_t peak = 0;
    for (const int16_t* x = x0 - 9; x < x0 + kSubframeSamples + 10; x++) {
      const int32_t v = *x < 0 ? -int32_t(*x) : *x;
      peak = v > peak ? v : peak;
    }
    int32_t taps = 0;
    for (int k = 0; k < 30; k += 3) taps += (c1[k] < 0 ? -c1[k] : c1[k]) + (c2[k] < 0 ? -c2[k] : c2[k]);
    if (2 * int64_t(taps) * peak + 0x8000 <= kMax32) {
      // Tap by tap over the whole subframe (this loop vectorises); integer
      // sums do not depend on their order.
      int32_t s[kSubframeSamples] = {};
      for (int i = 0, k = 0; i < 10; i++, k += 3) {
        const int32_t a = c1[k], b = c2[k];
        for (int j = 0; j < kSubframeSamples; j++) s[j] += int32_t(x0[j - i]) * a + int32_t(x0[j + 1 + i]) * b;
      }
      for (int j = 0; j < kSubframeSamples; j++) exc[j] = int16_t((2 * s[j] + 0x8000) >> 16);
      return;
    }
  }
  // Short delays read the subframe being written: sample by sample, each
  // summed plainly while no sum can saturate by the largest value read or
  // written so far.
  int32_t taps = 0;
  for (int k = 0; k < 30; k += 3) taps += (c1[k] < 0 ? -c1[k] : c1[k]) + (c2[k] < 0 ? -c2[k] : c2[k]);
  int32_t peak = 0;
  for (const int16_t* x = x0 - 9; x < exc; x++) {
    const int32_t v = *x < 0 ? -int32_t(*x) : *x;
    peak = v > peak ? v : peak;
  }
  for (int j = 0; j < kSubframeSamples; j++, x0++) {
    const int16_t* x1 = x0;
    const int16_t* x2 = x0 + 1;
    if (2 * int64_t(taps) * peak + 0x8000 <= kMax32) {
      int32_t s = 0;
      for (int i = 0, k = 0; i < 10; i++, k += 3) s += int32_t(x1[-i]) * c1[k] + int32_t(x2[i]) * c2[k];
      exc[j] = int16_t((2 * s + 0x8000) >> 16);
    } else {
      int32_t s = 0;
      for (int i = 0, k = 0; i < 10; i++, k += 3) {
        s = L_mac(s, x1[-i], c1[k]);
        s = L_mac(s, x2[i], c2[k]);
      }
      exc[j] = round16(s);
    }
    const int32_t v = exc[j] < 0 ? -int32_t(exc[j]) : exc[j];
    peak = v > peak ? v : peak;
  }
}

namespace {

// Two pulses on one Annex E track of eight positions (forward mode): each
// 7-bit word holds the first position (3 bits), its sign and the second
// position; the second pulse carries the opposite sign when it lies after the first.
void PlaceTrackPulses(uint16_t word, int track, int16_t code[kSubframeSamples]) {
  int pos1 = (word & 7) * 5 + track;
  int16_t sign = ((word >> 3) & 1) ? -4096 : 4096;
  code[pos1] = sign;
  int pos2 = ((word >> 4) & 7) * 5 + track;
  if (pos2 > pos1) sign = negate(sign);
  code[pos2] = add(code[pos2], sign);
}

}  // namespace

void FixedCodebook(const uint16_t words[5], FrameRate rate, int16_t code[kSubframeSamples]) {
  memset(code, 0, kSubframeSamples * sizeof code[0]);
  switch (rate) {
    case FrameRate::Normal: {
      // 3.8: four pulses, 3 position bits each (4 for the last
      // track, whose low bit picks track 3 or 4); signs in S.
      uint16_t index = words[0] & 0x1fff;
      uint16_t signs = words[1];
      int pos[4];
      for (int t = 0; t < 3; t++) pos[t] = (index >> (3 * t) & 7) * 5 + t;
      pos[3] = ((index >> 10) & 7) * 5 + 3 + ((index >> 9) & 1);
      for (int t = 0; t < 4; t++) code[pos[t]] = ((signs >> t) & 1) ? 8191 : -8192;
      break;
    }
    case FrameRate::Low: {
      // Annex D: two pulses, Gray-coded positions on two tracks.
      uint16_t index = words[0];
      uint16_t signs = words[1];
      int pos[2] = {kLowRateTrack0[kGrayDecode[index & 15]], kLowRateTrack1[kGrayDecode[(index >> 4) & 31]]};
      for (int t = 0; t < 2; t++) {
        code[pos[t]] = ((signs >> t) & 1) ? add(code[pos[t]], 8191) : sub(code[pos[t]], 8192);
      }
      break;
    }
    case FrameRate::High:
      // Annex E forward mode: two pulses on each of the five tracks.
      for (int t = 0; t < 5; t++) PlaceTrackPulses(words[t], t, code);
      break;
  }
}

void SharpenFixedVector(int16_t code[kSubframeSamples], int16_t delay, int16_t sharpening) {
  // 3.8/4.1.3: the fixed vector passes through 1 / (1 - beta z^-T).
  int16_t beta = shl(sharpening, 1);  // Q14 -> Q15
  for (int i = delay; i < kSubframeSamples; i++) code[i] = add(code[i], mult(code[i - delay], beta));
}

void DecodeGains(uint16_t index, FrameRate rate, const int16_t code[kSubframeSamples], int16_t past_energy[4],
                 int16_t* gain_pitch, int16_t* gain_code) {
  // 3.9.1: predicted fixed-codebook gain from the vector's energy and the
  // four past quantised energies.
  int32_t energy = 0;
  for (int i = 0; i < kSubframeSamples; i++) energy = L_mac(energy, code[i], code[i]);
  int16_t exp, frac;
  Log2(energy, &exp, &frac);
  int32_t t = Mpy_32_16(exp, frac, -24660);  // -3.0103 log2 -> dB, Q13
  t = L_mac(t, 32588, 32);                   // + 30 - mean energy, Q13
  t = L_shl(t, 10);                          // Q23
  for (int i = 0; i < 4; i++) t = L_mac(t, kGainPredictor[i], past_energy[i]);
  int16_t predicted_db = extract_h(t);       // Q7
  t = L_shr(L_mult(predicted_db, 5439), 8);  // * log2(10)/20, Q16
  L_Extract(t, &exp, &frac);
  int16_t gcode0 = extract_l(Pow2(14, frac));  // predicted gain, scaled by 2^gcode0_exp
  int16_t gcode0_exp = sub(14, exp);

  // 3.9.2: conjugate-structure codebooks GA and GB (3+4 bits; 3+3 at 6.4 kbit/s).
  int32_t factor;  // gamma, the correction of the predicted gain
  int16_t g0;
  if (rate == FrameRate::Low) {
    int i1 = kGainMap1Low[(index >> 3) & 7];
    int i2 = kGainMap2Low[index & 7];
    *gain_pitch = add(kGainBook1Low[i1][0], kGainBook2Low[i2][0]);
    factor = L_shr(L_add(kGainBook1Low[i1][1], kGainBook2Low[i2][1]), 1);
    g0 = extract_l(factor);
    t = L_shl(L_mult(g0, gcode0), add(negate(gcode0_exp), -13 - 1 + 1 + 16));
  } else {
    int i1 = kGainMap1[(index >> 4) & 7];
    int i2 = kGainMap2[index & 15];
    *gain_pitch = add(kGainBook1[i1][0], kGainBook2[i2][0]);
    factor = L_add(kGainBook1[i1][1], kGainBook2[i2][1]);
    g0 = extract_l(L_shr(factor, 1));
    t = L_shl(L_mult(g0, gcode0), add(negate(gcode0_exp), -12 - 1 + 1 + 16));
  }
  *gain_code = extract_h(t);

  // Quantised energy 20 log10(gamma) for the next predictions (3.9.1).
  memmove(&past_energy[1], &past_energy[0], 3 * sizeof past_energy[0]);
  Log2(factor, &exp, &frac);
  int32_t log_factor = L_Comp(sub(exp, 13), frac);
  past_energy[0] = mult(extract_h(L_shl(log_factor, 13)), 24660);
}

void TrackPitch(PitchTrackerState* s, int16_t* delay, int16_t* fraction) {
  // Annex E: a delay close to the previous one (or to a multiple of
  // it) counts as stable; an outlier after a stable run is replaced by the
  // last stable delay.
  int16_t dist = sub(*delay, s->previous_pitch);
  bool longer = dist >= 0;
  if (!longer) dist = negate(dist);
  if (dist < 5) {
    s->stable_count++;
    if (s->stable_count > 7) s->stable_count = 7;
    s->stable_pitch = *delay;
    s->stable_fraction = *fraction;
  } else {
    int16_t dist_min = dist;
    int16_t base = longer ? s->previous_pitch : *delay;
    int16_t other = longer ? *delay : s->previous_pitch;
    int16_t multiple = add(base, base);
    for (int j = 2; j < 5; j++) {
      dist = abs_s(sub(multiple, other));
      if (sub(dist, dist_min) <= 0) dist_min = dist;
      multiple = add(base, multiple);
    }
    if (dist_min < 5) {
      if (s->stable_count > 0) {
        *delay = s->stable_pitch;
        *fraction = s->stable_fraction;
      }
      s->stable_count--;
      if (s->stable_count < 0) s->stable_count = 0;
    } else {
      s->stable_count = 0;
      s->stable_pitch = *delay;
      s->stable_fraction = *fraction;
    }
  }
  s->previous_pitch = *delay;
}

void NoteGainsForDispersion(PhaseDispersionState* s, int16_t gain_pitch, int16_t gain_code) {
  memmove(&s->gain_history[1], &s->gain_history[0], 5 * sizeof s->gain_history[0]);
  s->gain_history[0] = gain_pitch;
  s->previous_state = 2;
  s->previous_code_gain = gain_code;
  s->onset = 0;
}

void DisperseExcitation(PhaseDispersionState* s, const int16_t exc[kSubframeSamples], int16_t code[kSubframeSamples],
                        int16_t gain_code, int16_t gain_pitch, int16_t out[kSubframeSamples]) {
  // Annex D: the fixed-codebook part of the excitation is convolved
  // (circularly) with an all-pass impulse response chosen by the pitch gain.
  int16_t pitch_part[kSubframeSamples];
  int16_t pulses[kSubframeSamples];
  int pulse_pos[kSubframeSamples];
  int pulse_count = 0;
  for (int i = 0; i < kSubframeSamples; i++) {
    pitch_part[i] = sub(exc[i], round16(L_shl(L_mult(gain_code, code[i]), 1)));
    pulses[i] = code[i];
    code[i] = 0;
    if (pulses[i] != 0) pulse_pos[pulse_count++] = i;
  }

  int16_t state = gain_pitch < 14745 ? (gain_pitch > 9830 ? 1 : 0) : 2;  // 0.9 and 0.6 in Q14
  memmove(&s->gain_history[1], &s->gain_history[0], 5 * sizeof s->gain_history[0]);
  s->gain_history[0] = gain_pitch;
  if (sub(shr(gain_code, 1), s->previous_code_gain) > 0) {
    s->onset = 2;
  } else if (--s->onset < 0) {
    s->onset = 0;
  }
  int low_gains = 0;
  for (int i = 0; i < 6; i++) low_gains += s->gain_history[i] < 9830;
  if (low_gains > 2 && !s->onset) state = 0;
  if (state > s->previous_state + 1 && !s->onset) state--;
  if (s->onset && state < 2) state++;
  s->previous_state = state;
  s->previous_code_gain = gain_code;

  if (state == 2) {
    // No dispersion: the impulse response is a unit pulse (32767).
    for (int n = 0; n < pulse_count; n++) {
      int p = pulse_pos[n];
      code[p] = add(code[p], mult(pulses[p], 32767));
    }
  } else {
    const int16_t* response = state == 1 ? kDispersionMid : kDispersionLow;
    for (int n = 0; n < pulse_count; n++) {
      int p = pulse_pos[n];
      for (int i = 0; i < kSubframeSamples; i++) {
        int k = i >= p ? i - p : kSubframeSamples - p + i;
        code[i] = add(code[i], mult(pulses[p], response[k]));
      }
    }
  }
  for (int i = 0; i < kSubframeSamples; i++) {
    out[i] = add(pitch_part[i], round16(L_shl(L_mult(gain_code, code[i]), 1)));
  }
}

}  // namespace voicecodec
