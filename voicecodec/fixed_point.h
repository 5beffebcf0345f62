// Saturating 16/32-bit fixed-point arithmetic of the G.729 decoder.
//
// Every operator behaves as the basic operators that ITU-T publishes with
// G.729 (ITU-T G.191 STL 2000): results that do not fit saturate. Operators
// that can clip take an optional overflow flag; when one is given it is set
// on clipping (and the 16-bit saturation also clears it when it does not
// clip), which is how the synthesis filter finds out that it must rescale.
// Without a flag the operators compile to plain saturating arithmetic.
#pragma once

#include <stdint.h>

namespace voicecodec {
namespace fx {

constexpr int16_t kMax16 = 32767;
constexpr int16_t kMin16 = -32768;
constexpr int32_t kMax32 = 2147483647;
constexpr int32_t kMin32 = -2147483647 - 1;

inline void raise(bool* overflow) {
  if (overflow) *overflow = true;
}

// 32 -> 16 bit with saturation; sets the flag when it clips, clears it otherwise.
inline int16_t saturate(int32_t x, bool* overflow = nullptr) {
  if (x > kMax16) { raise(overflow); return kMax16; }
  if (x < kMin16) { raise(overflow); return kMin16; }
  if (overflow) *overflow = false;
  return static_cast<int16_t>(x);
}

inline int16_t add(int16_t a, int16_t b, bool* overflow = nullptr) {
  return saturate(int32_t(a) + b, overflow);
}
inline int16_t sub(int16_t a, int16_t b, bool* overflow = nullptr) {
  return saturate(int32_t(a) - b, overflow);
}
inline int16_t abs_s(int16_t a) { return a == kMin16 ? kMax16 : (a < 0 ? int16_t(-a) : a); }
inline int16_t negate(int16_t a) { return a == kMin16 ? kMax16 : int16_t(-a); }

int16_t shl(int16_t a, int16_t n, bool* overflow = nullptr);

// Arithmetic right shift; a negative count shifts left.
inline int16_t shr(int16_t a, int16_t n, bool* overflow = nullptr) {
  if (n < 0) return shl(a, int16_t(-n), overflow);
  if (n >= 15) return a < 0 ? -1 : 0;
  return int16_t(a >> n);
}

// Left shift with saturation; a negative count shifts right.
inline int16_t shl(int16_t a, int16_t n, bool* overflow) {
  if (n < 0) return shr(a, int16_t(-n), overflow);
  int32_t r = int32_t(a) * (int32_t(1) << (n > 16 ? 16 : n));
  if ((n > 15 && a != 0) || r != int16_t(r)) {
    raise(overflow);
    return a > 0 ? kMax16 : kMin16;
  }
  return int16_t(r);
}

// Right shift with rounding: adds the last bit shifted out.
inline int16_t shr_r(int16_t a, int16_t n) {
  if (n > 15) return 0;
  int16_t r = shr(a, n);
  if (n > 0 && (a & (1 << (n - 1)))) r++;
  return r;
}

// Q15 product.
inline int16_t mult(int16_t a, int16_t b, bool* overflow = nullptr) {
  return saturate((int32_t(a) * b) >> 15, overflow);
}
// Q15 product with rounding.
inline int16_t mult_r(int16_t a, int16_t b, bool* overflow = nullptr) {
  return saturate((int32_t(a) * b + 16384) >> 15, overflow);
}

inline int32_t L_add(int32_t a, int32_t b, bool* overflow = nullptr) {
  int64_t s = int64_t(a) + b;
  if (s > kMax32) { raise(overflow); return kMax32; }
  if (s < kMin32) { raise(overflow); return kMin32; }
  return int32_t(s);
}
inline int32_t L_sub(int32_t a, int32_t b, bool* overflow = nullptr) {
  int64_t s = int64_t(a) - b;
  if (s > kMax32) { raise(overflow); return kMax32; }
  if (s < kMin32) { raise(overflow); return kMin32; }
  return int32_t(s);
}

// 2 * a * b; the one product that does not fit (-32768 squared) saturates.
inline int32_t L_mult(int16_t a, int16_t b, bool* overflow = nullptr) {
  int32_t p = int32_t(a) * b;
  if (p == 0x40000000) { raise(overflow); return kMax32; }
  return p * 2;
}
inline int32_t L_mac(int32_t acc, int16_t a, int16_t b, bool* overflow = nullptr) {
  return L_add(acc, L_mult(a, b, overflow), overflow);
}
inline int32_t L_msu(int32_t acc, int16_t a, int16_t b, bool* overflow = nullptr) {
  return L_sub(acc, L_mult(a, b, overflow), overflow);
}

inline int32_t L_negate(int32_t a) { return a == kMin32 ? kMax32 : -a; }
inline int32_t L_abs(int32_t a) { return a == kMin32 ? kMax32 : (a < 0 ? -a : a); }

int32_t L_shl(int32_t a, int16_t n, bool* overflow = nullptr);

// Arithmetic right shift; a negative count shifts left.
inline int32_t L_shr(int32_t a, int16_t n, bool* overflow = nullptr) {
  if (n < 0) return L_shl(a, int16_t(-n), overflow);
  if (n >= 31) return a < 0 ? -1 : 0;
  return a >> n;
}

// Left shift with saturation; a negative count shifts right.
inline int32_t L_shl(int32_t a, int16_t n, bool* overflow) {
  if (n <= 0) return L_shr(a, int16_t(-n), overflow);
  if (n >= 31) {
    if (a == 0) return 0;
    raise(overflow);
    return a > 0 ? kMax32 : kMin32;
  }
  int64_t r = int64_t(a) * (int64_t(1) << n);
  if (r > kMax32) { raise(overflow); return kMax32; }
  if (r < kMin32) { raise(overflow); return kMin32; }
  return int32_t(r);
}

// Right shift with rounding; counts of 32 and more give 0.
inline int32_t L_shr_r(int32_t a, int16_t n) {
  if (n > 31) return 0;
  int32_t r = L_shr(a, n);
  if (n > 0 && (a & (int32_t(1) << (n - 1)))) r++;
  return r;
}

inline int16_t extract_h(int32_t a) { return int16_t(a >> 16); }
inline int16_t extract_l(int32_t a) { return int16_t(a); }
inline int32_t L_deposit_h(int16_t a) { return int32_t(uint32_t(uint16_t(a)) << 16); }
inline int32_t L_deposit_l(int16_t a) { return a; }

// Rounds a 32-bit value to its high half (adds 2^15 with saturation first).
inline int16_t round16(int32_t a, bool* overflow = nullptr) {
  return extract_h(L_add(a, 0x8000, overflow));
}

// Left shifts that normalise a value; 0 gives 0, -1 gives 15 or 31.
inline int16_t norm_s(int16_t a) {
  if (a == 0) return 0;
  if (a == -1) return 15;
  int32_t v = a < 0 ? ~int32_t(a) : a;
  return int16_t(__builtin_clz(uint32_t(v)) - 17);
}
inline int16_t norm_l(int32_t a) {
  if (a == 0) return 0;
  if (a == -1) return 31;
  uint32_t v = a < 0 ? ~uint32_t(a) : uint32_t(a);
  return int16_t(__builtin_clz(v) - 1);
}

// Largest magnitude among n values (32768 for -32768).
inline int32_t MaxAbs(const int16_t* a, int n) {
  int32_t m = 0;
  for (int i = 0; i < n; i++) {
    const int32_t v = a[i] < 0 ? -int32_t(a[i]) : a[i];
    m = v > m ? v : m;
  }
  return m;
}

// acc + sum of 2 a[i] b[i], exactly as n repeated L_mac would give it, for
// values known to lie within |a[i]| <= max_a and |b[i]| <= max_b. When no
// partial sum can then leave 32 bits (the usual case), the saturation
// cannot act and a plain sum of products is computed, in a loop that
// compiles to multiply-add pairs (pmaddwd).
inline int32_t L_mac_n_within(int32_t acc, const int16_t* a, const int16_t* b, int n, int32_t max_a, int32_t max_b) {
  const int64_t bound = int64_t(max_a) * max_b * 2 * n + (acc < 0 ? -int64_t(acc) : int64_t(acc));
  if (bound <= kMax32) {
    int32_t sum = 0;
    for (int i = 0; i < n; i++) sum += int32_t(a[i]) * b[i];
    return acc + 2 * sum;
  }
  for (int i = 0; i < n; i++) acc = L_mac(acc, a[i], b[i]);
  return acc;
}

// The same for values of no known bound.
inline int32_t L_mac_n(int32_t acc, const int16_t* a, const int16_t* b, int n) {
  return L_mac_n_within(acc, a, b, n, MaxAbs(a, n), MaxAbs(b, n));
}

// FIR filter: y[k] = round16(sum over i < taps of 2 h[i] x[k - i]) for
// k < n <= 48, exactly as repeated L_mac would give it; x[-(taps-1) .. n-1]
// is read. Plain arithmetic when the sums cannot saturate, tap by tap over
// all outputs (a loop that vectorises).
inline void Convolve(const int16_t* h, int taps, const int16_t* x, int16_t* y, int n) {
  int64_t gain = 0;
  for (int i = 0; i < taps; i++) gain += h[i] < 0 ? -int32_t(h[i]) : h[i];
  const int32_t max_x = MaxAbs(x - (taps - 1), n + taps - 1);
  if (2 * gain * max_x + 0x8000 <= kMax32) {
    int32_t acc[48] = {};
    for (int i = 0; i < taps; i++) {
      const int32_t hi = h[i];
      const int16_t* xi = x - i;
      for (int k = 0; k < n; k++) acc[k] += hi * xi[k];
    }
    for (int k = 0; k < n; k++) y[k] = int16_t((2 * acc[k] + 0x8000) >> 16);
    return;
  }
  for (int k = 0; k < n; k++) {
    int32_t s = 0;
    for (int i = 0; i < taps; i++) s = L_mac(s, h[i], x[k - i]);
    y[k] = round16(s);
  }
}

// Q15 division of 0 <= num <= den, den > 0 (restoring division, 15 steps).
// Arguments outside that range print the reference's message and answer a
// bounded value instead of ending the process: 0 for a non-positive
// numerator or denominator, 32767 when the numerator is not below the
// denominator.
int16_t div_s(int16_t num, int16_t den);

// Double precision: a 32-bit value as hi (Q31 high half) and lo (15 bits).
inline void L_Extract(int32_t x, int16_t* hi, int16_t* lo) {
  *hi = extract_h(x);
  *lo = extract_l(L_msu(L_shr(x, 1), *hi, 16384));
}
inline int32_t L_Comp(int16_t hi, int16_t lo) { return L_mac(L_deposit_h(hi), lo, 1); }
inline int32_t Mpy_32(int16_t hi1, int16_t lo1, int16_t hi2, int16_t lo2) {
  int32_t r = L_mult(hi1, hi2);
  r = L_mac(r, mult(hi1, lo2), 1);
  return L_mac(r, mult(lo1, hi2), 1);
}
inline int32_t Mpy_32_16(int16_t hi, int16_t lo, int16_t n) {
  return L_mac(L_mult(hi, n), mult(lo, n), 1);
}
// 2^(exponent.fraction) and the base-2 logarithm, by table interpolation.
int32_t Pow2(int16_t exponent, int16_t fraction);
void Log2(int32_t x, int16_t* exponent, int16_t* fraction);

}  // namespace fx
}  // namespace voicecodec
