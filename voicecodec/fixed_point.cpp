// Out-of-line fixed-point operators: the Q15 division and the table-based
// power of two and logarithm (ITU-T G.729, basic operators and 3.9).
#include "fixed_point.h"

#include <stdio.h>

#include "g729_tables.h"

namespace voicecodec {
namespace fx {

int16_t div_s(int16_t num, int16_t den) {
  if (num > den || num < 0 || den < 0) {
    // Out of range (also a zero denominator with a non-zero numerator):
    // report it as the reference does, then go on with a bounded answer.
    printf("Division Error var1=%d  var2=%d\n", num, den);
    return (num <= 0 || den <= 0) ? 0 : kMax16;
  }
  if (den == 0) {
    printf("Division by 0, Fatal error \n");
    return 0;
  }
  if (num == 0) return 0;
  if (num == den) return kMax16;
  // Fifteen steps of restoring division give the quotient's fifteen bits,
  // floor(num 2^15 / den), which one integer division computes at once.
  return int16_t((int32_t(num) << 15) / den);
}

// 2^(exponent + fraction/32768), fraction in Q15, result >> (30 - exponent)
// with rounding: the top five bits of the fraction pick the table interval,
// the next ten interpolate linearly.
int32_t Pow2(int16_t exponent, int16_t fraction) {
  int32_t x = L_mult(fraction, 32);
  int16_t i = extract_h(x);
  int16_t a = int16_t(extract_l(L_shr(x, 1)) & 0x7fff);
  x = L_deposit_h(kPow2Table[i]);
  x = L_msu(x, sub(kPow2Table[i], kPow2Table[i + 1]), a);
  return L_shr_r(x, sub(30, exponent));
}

// log2(x) for x > 0 as an integer exponent and a Q15 fraction; 0 and
// negative values give 0, 0.
void Log2(int32_t x, int16_t* exponent, int16_t* fraction) {
  if (x <= 0) {
    *exponent = 0;
    *fraction = 0;
    return;
  }
  int16_t shift = norm_l(x);
  x = L_shl(x, shift);
  *exponent = sub(30, shift);
  x = L_shr(x, 9);
  int16_t i = sub(extract_h(x), 32);  // bits 25..30 of the normalised value
  int16_t a = int16_t(extract_l(L_shr(x, 1)) & 0x7fff);
  int32_t y = L_deposit_h(kLog2Table[i]);
  y = L_msu(y, sub(kLog2Table[i], kLog2Table[i + 1]), a);
  *fraction = extract_h(y);
}

}  // namespace fx
}  // namespace voicecodec
