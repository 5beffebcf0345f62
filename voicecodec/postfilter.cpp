// Adaptive post-filter (G.729 4.2.1 to 4.2.4, in the form of Annex E) and
// the post-processing high-pass filter with up-scaling (4.2.5).
#include "postfilter.h"

#include <string.h>

#include "fixed_point.h"
#include "g729_tables.h"
#include "lp_filters.h"

namespace voicecodec {

using namespace fx;

namespace {

constexpr int kPhases = 8;              // 1/8 resolution of the fractional delay
constexpr int kShortTaps = 4;           // interpolation filters of the delay search
constexpr int kLongTaps = 16;           // interpolation filter of the chosen delay
constexpr int kUpRow = kSubframeSamples + 1;
constexpr int16_t kMinHarmonicGain = 21845;  // Q15
constexpr int16_t kTiltPositive = 6554;      // 0.2, Q15
constexpr int16_t kTiltNegative = 29491;     // 0.9, Q15
constexpr int16_t kAgcFactor = 32358;        // 0.9875, Q15
constexpr int16_t kAgcComplement = 32768 - kAgcFactor;
constexpr int16_t kGammaHarmNormal = 16384;
constexpr int16_t kGammaHarmHigh = 8192;
constexpr int16_t kGamma1 = 22938;
constexpr int16_t kGamma2Normal = 18022;
constexpr int16_t kGamma2High = 21300;

// Result of the long-term delay search.
struct Delay {
  int16_t delay = 0;    // integer delay, 0 when no harmonic filtering
  int16_t phase = 0;    // fraction in eighths
  int16_t num = 0, den = 1, sh_num = 0, sh_den = 0;  // gain as num/den with shifts
  int16_t offset = 0;   // which end of the interpolated row matched (0 or 1)
};

// Integer delay around t0, then the fractional delay of best normalised
// correlation (4.2.1); y_up receives the seven interpolated rows. Every
// value of sig that is read lies within +-max_sig, which rules out
// saturation in most correlations.
Delay SearchDelay(int16_t t0, const int16_t* sig, int32_t max_sig, int16_t y_up[(kPhases - 1) * kUpRow]) {
  Delay none;
  int32_t acc = L_mac_n_within(0, sig, sig, kSubframeSamples, max_sig, max_sig);
  if (acc == 0) return none;
  int16_t sh_ener = sub(16, norm_l(acc));
  int16_t ener;
  if (sh_ener > 0) {
    ener = extract_l(L_shr(acc, sh_ener));
  } else {
    sh_ener = 0;
    ener = extract_l(acc);
  }

  // Integer delay: best of t0-1, t0, t0+1.
  int16_t lambda = sub(t0, 1);
  int32_t num_int = -1;
  int best = 0;
  for (int i = 0; i < 3; i++) {
    acc = L_mac_n_within(0, sig, sig - lambda - i, kSubframeSamples, max_sig, max_sig);
    if (acc < 0) acc = 0;
    if (L_sub(acc, num_int) > 0) {
      num_int = acc;
      best = i;
    }
  }
  if (num_int == 0) return none;
  lambda = add(lambda, int16_t(best));
  const int16_t* past = sig - lambda;
  acc = L_mac_n_within(0, past, past, kSubframeSamples, max_sig, max_sig);
  if (acc == 0) return none;
  int32_t den_int = acc;

  // Interpolate the 41 samples around the delay at each of the seven
  // fractions; keep both 40-sample windows' energies.
  int32_t den0[kPhases - 1], den1[kPhases - 1], max_y[kPhases - 1];
  int32_t den_max = den_int;
  const int16_t* start = sig - sub(lambda, kShortTaps / 2 - 1);
  for (int phi = 1; phi < kPhases; phi++) {
    const int16_t* h = &kPostUpsampleShort[(phi - 1) * kShortTaps];
    int16_t* y = &y_up[(phi - 1) * kUpRow];
    Convolve(h, kShortTaps, start, y, kSubframeSamples + 1);
    max_y[phi - 1] = MaxAbs(y, kSubframeSamples + 1);
    acc = L_mac_n_within(0, y + 1, y + 1, kSubframeSamples - 1, max_y[phi - 1], max_y[phi - 1]);
    den0[phi - 1] = L_mac(acc, y[0], y[0]);
    den1[phi - 1] = L_mac(acc, y[kSubframeSamples], y[kSubframeSamples]);
    int32_t candidate = abs_s(y[0]) > abs_s(y[kSubframeSamples]) ? den0[phi - 1] : den1[phi - 1];
    if (L_sub(candidate, den_max) > 0) den_max = candidate;
  }
  if (den_max == 0) return none;
  int16_t sh_den = sub(16, norm_l(den_max));
  if (sh_den <= 0) return none;
  int16_t sh_num = sh_den >= sh_ener ? sh_den : sh_ener;

  // Fraction of largest num^2/den, compared as cross products.
  int16_t den_best = extract_l(L_shr(den_int, sh_den));
  int16_t num_best = extract_l(L_shr(num_int, sh_num));
  int16_t hi_best, lo_best;
  L_Extract(L_mult(num_best, num_best), &hi_best, &lo_best);
  int16_t phi_best = 0, offset = 1;
  for (int phi = 1; phi < kPhases; phi++) {
    const int16_t* y = &y_up[(phi - 1) * kUpRow];
    for (int side = 0; side < 2; side++) {
      acc = L_shr(L_mac_n_within(0, sig, y + side, kSubframeSamples, max_sig, max_y[phi - 1]), sh_num);
      int16_t num = acc < 0 ? 0 : extract_l(acc);
      int16_t hi, lo;
      L_Extract(L_mult(num, num), &hi, &lo);
      int16_t den = extract_l(L_shr(side == 0 ? den0[phi - 1] : den1[phi - 1], sh_den));
      if (L_sub(Mpy_32_16(hi, lo, den_best), Mpy_32_16(hi_best, lo_best, den)) > 0) {
        num_best = num;
        hi_best = hi;
        lo_best = lo;
        den_best = den;
        offset = int16_t(side);
        phi_best = int16_t(phi);
      }
    }
  }
  if (num_best == 0 || den_best <= 1) return none;

  // Keep the delay only when the normalised correlation is high enough.
  int32_t lhs = L_Comp(hi_best, lo_best);
  int32_t rhs = L_mult(den_best, ener);
  int16_t shift = add(sub(sub(shl(sh_num, 1), sh_den), sh_ener), 1);
  if (shift < 0) {
    lhs = L_shr(lhs, negate(shift));
  } else if (shift > 0) {
    rhs = L_shr(rhs, shift);
  }
  if (L_sub(lhs, rhs) < 0) return none;
  Delay d;
  d.delay = sub(add(lambda, 1), offset);
  d.offset = offset;
  d.phase = phi_best;
  d.num = num_best;
  d.den = den_best;
  d.sh_den = sh_den;
  d.sh_num = sh_num;
  return d;
}

// Signal at the chosen fractional delay with the long interpolation
// filter, and its gain as num/den with shifts.
void LongInterpolation(const int16_t* sig, const Delay& d, int16_t y[kSubframeSamples], Delay* gain) {
  const int16_t* h = &kPostUpsampleLong[(d.phase - 1) * kLongTaps];
  Convolve(h, kLongTaps, sig + kLongTaps / 2 - d.delay, y, kSubframeSamples);
  int32_t acc = L_mac_n(0, y, sig, kSubframeSamples);
  if (acc < 0) {
    gain->num = 0;
    gain->sh_num = 0;
  } else {
    int16_t sh = sub(16, norm_l(acc));
    if (sh < 0) sh = 0;
    gain->num = extract_l(L_shr(acc, sh));
    gain->sh_num = sh;
  }
  acc = L_mac_n(0, y, y, kSubframeSamples);
  int16_t sh = sub(16, norm_l(acc));
  if (sh < 0) sh = 0;
  gain->den = extract_l(L_shr(acc, sh));
  gain->sh_den = sh;
}

// True when the short-filter candidate a is at least as good as the long-filter one b.
bool PreferFirst(const Delay& a, const Delay& b) {
  if (b.den == 0) return true;
  int16_t hi, lo;
  L_Extract(L_mult(a.num, a.num), &hi, &lo);
  int32_t first = Mpy_32_16(hi, lo, b.den);
  L_Extract(L_mult(b.num, b.num), &hi, &lo);
  int32_t second = Mpy_32_16(hi, lo, a.den);
  int16_t sh1 = add(shl(a.sh_num, 1), b.sh_den);
  int16_t sh2 = add(shl(b.sh_num, 1), a.sh_den);
  if (sh2 > sh1) {
    first = L_shr(first, sub(sh2, sh1));
  } else if (sh1 > sh2) {
    second = L_shr(second, sub(sh1, sh2));
  }
  return L_sub(second, first) <= 0;
}

// 4.2.1: harmonic post-filter on the residual; answers the delay used (or 0).
int16_t HarmonicFilter(int16_t t0, const int16_t* res, int16_t out[kSubframeSamples], int16_t gamma_harm) {
  // Search on a copy scaled to leave three bits of headroom (the scale is
  // taken from the reference's window of kPostResidualHistory samples).
  int16_t bits = 0;
  for (int i = -kPostResidualHistory; i < kSubframeSamples; i++) bits = int16_t(bits | abs_s(res[i]));
  int16_t scale = sub(3, norm_s(bits));
  int16_t scaled_buf[kPostResidualKept + kSubframeSamples];
  for (int i = -kPostResidualKept; i < kSubframeSamples; i++) scaled_buf[i + kPostResidualKept] = shr(res[i], scale);
  const int16_t* scaled = scaled_buf + kPostResidualKept;

  int16_t y_up[(kPhases - 1) * kUpRow];
  Delay d = SearchDelay(t0, scaled, MaxAbs(scaled_buf, kPostResidualKept + kSubframeSamples), y_up);
  if (d.num == 0) {
    memcpy(out, res, kSubframeSamples * sizeof out[0]);
    return d.delay;
  }
  const int16_t* delayed;
  if (d.phase == 0) {
    delayed = res - d.delay;
  } else {
    Delay long_gain;
    LongInterpolation(scaled, d, out, &long_gain);
    int16_t* chosen;
    if (PreferFirst(d, long_gain)) {
      chosen = &y_up[(d.phase - 1) * kUpRow + d.offset];
    } else {
      d.num = long_gain.num;
      d.den = long_gain.den;
      d.sh_num = long_gain.sh_num;
      d.sh_den = long_gain.sh_den;
      chosen = out;
    }
    for (int i = 0; i < kSubframeSamples; i++) chosen[i] = shl(chosen[i], scale);
    delayed = chosen;
  }

  // Gain g = num/den limited by gamma_harm; the filter is
  // (1 / (1 + g gamma)) (1 + g gamma z^-T), written as a mix of the two signals.
  int16_t num = d.num, den = d.den;
  int16_t shift = sub(d.sh_num, d.sh_den);
  if (shift >= 0) {
    den = shr(den, shift);
  } else {
    num = shl(num, shift);
  }
  int16_t mix;
  if (num >= den) {
    if (gamma_harm == kGammaHarmNormal) {
      mix = kMinHarmonicGain;
    } else {
      num = shr(mult_r(den, gamma_harm), 1);
      den = shr(den, 1);
      mix = div_s(den, add(den, num));
    }
  } else {
    num = gamma_harm == kGammaHarmNormal ? shr(num, 2) : shr(mult_r(num, gamma_harm), 1);
    den = shr(den, 1);
    mix = div_s(den, add(den, num));
  }
  int16_t mix_delayed = add(sub(32767, mix), 1);
  for (int n = 0; n < kSubframeSamples; n++) {
    int32_t acc = L_mult(mix, res[n]);
    acc = L_mac(acc, mix_delayed, delayed[n]);
    out[n] = round16(acc);
  }
  return d.delay;
}

// 4.2.2/4.2.3: impulse response of A(z/g2)/A(z/g1), its first reflection
// coefficient, and the gain normalisation of the residual.
int16_t ShortTermGain(const int16_t numerator[], const int16_t denominator[kLpOrder + 1], int taps,
                      int16_t sig[kSubframeSamples]) {
  static const int16_t kZero[kLpOrder] = {};
  int16_t h[kLongImpulse];
  LpSynthesis(denominator, numerator, h, taps, kZero);

  int32_t acc = L_mac_n(0, h, h, taps);
  int16_t norm = norm_l(acc);
  int16_t acf0 = extract_h(L_shl(acc, norm));
  acc = 0;
  for (int i = 0; i < taps - 1; i++) acc = L_mac(acc, h[i], h[i + 1]);
  int16_t acf1 = extract_h(L_shl(acc, norm));
  int16_t rc0 = 0;
  if (acf0 >= abs_s(acf1)) {
    rc0 = div_s(abs_s(acf1), acf0);
    if (acf1 > 0) rc0 = negate(rc0);
  }

  // At most 32 values below 2^15: the sum cannot saturate.
  int32_t sum = 0;
  for (int i = 0; i < taps; i++) sum += abs_s(h[i]);
  int16_t g0 = extract_h(L_shl(sum, 14));
  if (g0 > 1024) {
    int16_t scale = div_s(1024, g0);
    for (int i = 0; i < kSubframeSamples; i++) sig[i] = mult_r(sig[i], scale);
  }
  return rc0;
}

// 4.2.3: tilt compensation 1 + mu z^-1 with mu from the reflection
// coefficient; in[-1] is the previous sample.
void TiltCompensation(const int16_t* in, int16_t out[kSubframeSamples], int16_t rc0) {
  int16_t mu, fact, shift;
  int32_t rounding;
  if (rc0 > 0) {
    mu = mult_r(rc0, kTiltPositive);
    shift = 15;
    fact = 0x4000;
    rounding = 0x4000;
  } else {
    mu = mult_r(rc0, kTiltNegative);
    shift = 12;
    fact = 0x0800;
    rounding = 0x0800;
  }
  int16_t gain = div_s(fact, add(32767, sub(1, abs_s(mu))));  // fact / (1 - |mu|)
  mu = shr(mu, 1);
  for (int n = 0; n < kSubframeSamples; n++) {
    int32_t t = L_mac(L_shl(in[n], 15), mu, in[n - 1]);
    int16_t filtered = extract_l(L_shr(L_add(t, 0x4000), 15));
    out[n] = saturate(L_shr(L_add(L_mult(filtered, gain), rounding), shift));
  }
}

// 4.2.4: adaptive gain control towards the energy of the synthesised speech.
void AdaptiveGain(const int16_t speech[kSubframeSamples], int16_t out[kSubframeSamples], int16_t* gain_state) {
  // Sums of 40 magnitudes of at most 2^15: they cannot saturate.
  int32_t sum_in = 0;
  for (int i = 0; i < kSubframeSamples; i++) sum_in += L_abs(speech[i]);
  int16_t g0 = 0;
  if (sum_in != 0) {
    int16_t scale_in = norm_l(sum_in);
    int16_t level_in = extract_h(L_shl(sum_in, scale_in));
    int32_t sum_out = 0;
    for (int i = 0; i < kSubframeSamples; i++) sum_out += L_abs(out[i]);
    if (sum_out == 0) {
      *gain_state = 0;
      return;
    }
    int16_t scale_out = norm_l(sum_out);
    int16_t level_out = extract_h(L_shl(sum_out, scale_out));
    int16_t shift = sub(add(scale_in, 1), scale_out);
    if (level_in < level_out) {
      g0 = div_s(level_in, level_out);
    } else {
      g0 = add(shr(div_s(sub(level_in, level_out), level_out), 1), 0x4000);
      shift = sub(shift, 1);
    }
    g0 = mult_r(shr(g0, shift), kAgcComplement);
  }
  int16_t gain = *gain_state;
  for (int i = 0; i < kSubframeSamples; i++) {
    gain = add(mult_r(kAgcFactor, gain), g0);
    out[i] = round16(L_shl(L_mult(gain, out[i]), 1));
  }
  *gain_state = gain;
}

}  // namespace

void ResetPostFilter(PostFilterState* s) {
  memset(s, 0, sizeof *s);
  s->gain = 16384;
  s->Gamma1 = kGamma1;
  s->Gamma2 = kGamma2High;
  s->GammaHarm = kGammaHarmHigh;
  s->PostFilterTaps = kLongImpulse;
  s->voicing = 60;
}

void SetPostFilterParameters(PostFilterState* s, FrameRate rate) {
  if (rate != FrameRate::High) {
    s->PostFilterTaps = kShortImpulse;
    s->Gamma1 = kGamma1;
    s->Gamma2 = kGamma2Normal;
    s->GammaHarm = kGammaHarmNormal;
    return;
  }
  // Forward-mode frames at 11.8 kbit/s move back towards the Annex E values.
  s->PostFilterTaps = kLongImpulse;
  s->GammaHarm = add(s->GammaHarm, 410);
  if (s->GammaHarm > kGammaHarmHigh) s->GammaHarm = kGammaHarmHigh;
  s->Gamma1 = add(s->Gamma1, 1147);
  if (s->Gamma1 > kGamma1) s->Gamma1 = kGamma1;
  s->Gamma2 = add(s->Gamma2, 1065);
  if (s->Gamma2 > kGamma2High) s->Gamma2 = kGamma2High;
}

int16_t PostFilterSubframe(PostFilterState* s, int16_t t0, const int16_t* speech, const int16_t a[kLpOrder + 1],
                           int16_t out[kSubframeSamples]) {
  int16_t numerator[kLongImpulse] = {};  // A(z/g2), zero beyond the order
  int16_t denominator[kLpOrder + 1];     // A(z/g1)
  WeightLp(a, s->Gamma1, denominator);
  WeightLp(a, s->Gamma2, numerator);

  int16_t* res = s->residual + kPostResidualKept;
  LpResidual(numerator, speech, res, kSubframeSamples);

  int16_t filtered[1 + kSubframeSamples];  // previous output sample, then this subframe
  int16_t* sig = filtered + 1;
  int16_t voicing = HarmonicFilter(t0, res, sig, s->GammaHarm);
  filtered[0] = s->short_term_memory[kLpOrder - 1];
  int16_t rc0 = ShortTermGain(numerator, denominator, s->PostFilterTaps, sig);
  LpSynthesis(denominator, sig, sig, kSubframeSamples, s->short_term_memory);
  memcpy(s->short_term_memory, sig + kSubframeSamples - kLpOrder, sizeof s->short_term_memory);
  TiltCompensation(sig, out, rc0);
  AdaptiveGain(speech, out, &s->gain);
  memmove(s->residual, s->residual + kSubframeSamples, kPostResidualKept * sizeof s->residual[0]);
  return voicing;
}

void ResetPostProcess(PostProcessState* s) { memset(s, 0, sizeof *s); }

void PostProcess(PostProcessState* s, int16_t signal[kFrameSamples]) {
  // 4.2.5: second-order high-pass at 100 Hz with a gain of 2; past outputs
  // kept in double precision. The memories are held in locals while the
  // frame runs (the samples' stores could otherwise change them, as far as
  // the compiler knows).
  const int32_t a1 = kPostHpDenominator[1], a2 = kPostHpDenominator[2];
  const int32_t b0 = kPostHpNumerator[0], b1 = kPostHpNumerator[1], b2 = kPostHpNumerator[2];
  int16_t x0 = s->x0, x1 = s->x1, y1_hi = s->y1_hi, y1_lo = s->y1_lo, y2_hi = s->y2_hi, y2_lo = s->y2_lo;
  for (int i = 0; i < kFrameSamples; i++) {
    const int16_t x2 = x1;
    x1 = x0;
    x0 = signal[i];
    // The sum cannot saturate unless its terms' magnitudes add up beyond
    // 32 bits (loud signals only): it is then computed plainly, the last
    // output's terms last, so that the next sample waits on them only.
    const int64_t bound = 2 * (int64_t(abs_s(y1_hi)) * abs_s(int16_t(a1)) + abs_s(int16_t(a1)) +
                               int64_t(abs_s(y2_hi)) * abs_s(int16_t(a2)) + abs_s(int16_t(a2)) +
                               int64_t(abs_s(x0)) * abs_s(int16_t(b0)) + int64_t(abs_s(x1)) * abs_s(int16_t(b1)) +
                               int64_t(abs_s(x2)) * abs_s(int16_t(b2)) + 4);
    int32_t t;
    if (bound <= kMax32) {
      const int32_t older = y2_hi * a2 + ((y2_lo * a2) >> 15) + x0 * b0 + x1 * b1 + x2 * b2;
      t = 2 * (older + y1_hi * a1 + ((y1_lo * a1) >> 15));
    } else {
      t = Mpy_32_16(y1_hi, y1_lo, kPostHpDenominator[1]);
      t = L_add(t, Mpy_32_16(y2_hi, y2_lo, kPostHpDenominator[2]));
      t = L_mac(t, x0, kPostHpNumerator[0]);
      t = L_mac(t, x1, kPostHpNumerator[1]);
      t = L_mac(t, x2, kPostHpNumerator[2]);
    }
    t = L_shl(t, 2);  // Q13 coefficients: the sum in Q16; the next shift doubles it
    signal[i] = round16(L_shl(t, 1));
    y2_hi = y1_hi;
    y2_lo = y1_lo;
    L_Extract(t, &y1_hi, &y1_lo);
  }
  s->x0 = x0;
  s->x1 = x1;
  s->y1_hi = y1_hi;
  s->y1_lo = y1_lo;
  s->y2_hi = y2_hi;
  s->y2_lo = y2_lo;
}

}  // namespace voicecodec
