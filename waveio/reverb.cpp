#include "reverb.h"

#include <string.h>

namespace waveio {

const ReverbPreset kReverbPresets[4] = {
    // room
    {{239, 71, 103, 127, 113, 157, 173}, 6656, -24832, 9984, 66,
     {1117, 1193, 1283, 1327, 1409, 1499}, 63, 3072},
    // stage
    {{263, 73, 113, 149, 127, 179, 193}, 7168, -26624, 9472, 68,
     {1231, 1319, 1447, 1499, 1571, 1693}, 63, 4096},
    // hall
    {{293, 89, 131, 157, 139, 197, 211}, 7680, -29696, 8960, 88,
     {1381, 1471, 1559, 1653, 1733, 1823}, 63, 10240},
    // stadium
    {{331, 97, 147, 179, 163, 223, 239}, 8192, -31488, 8192, 102,
     {1511, 1657, 1741, 1847, 1931, 2029}, 63, 12288},
};

const int32_t kEarlyReflectionGains[8] = {5632, 5120, 4864, 4352, 4608, 4096, 1536, 1664};

namespace {

// Arithmetic shift right by 15 of a 64-bit value (rounds towards minus infinity).
inline int64_t Q15(int64_t v) { return v >> 15; }

// The lines hold 32-bit values; the reverberator is stable, so this only
// guards against a wrap on input no caller can produce.
inline int32_t Store(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

void Reverberator::LoadReverbPreset(int index) {
  memset(input_, 0, sizeof input_);
  memset(final_, 0, sizeof final_);
  w_ = 0;
  z_ = 0;
  for (Comb& c : comb_) {
    memset(&c, 0, sizeof c);
    c.length = 1;
  }
  memset(taps_, 0, sizeof taps_);
  A_ = C_ = K_ = 0;
  L_ = 1;
  if (index < 1 || index > 4) return;

  const ReverbPreset& p = kReverbPresets[index - 1];
  memcpy(taps_, p.T, sizeof taps_);
  L_ = p.L;
  K_ = p.K;
  A_ = p.A;
  C_ = p.C;
  for (int i = 0; i < kCombCount; ++i) {
    // The gains spread by D from the longest decay down.
    const int64_t g = Q15(int64_t(p.B) * (32767 - p.C) - int64_t(i) * p.B * p.D);
    comb_[i].g = static_cast<int32_t>(g);
    comb_[i].length = p.N[i];
  }
}

int32_t Reverberator::Reverb(int32_t s) {
  // The input line is written downwards: X[w] is then the oldest entry and
  // X[w + j] was written j - 1 samples ago.
  input_[w_] = s;
  if (--w_ < 0) w_ += kInputLength;

  int32_t p = w_;
  int64_t E = int64_t(kEarlyReflectionGains[0]) * input_[p];
  for (int k = 0; k < 7; ++k) {
    p += taps_[k];
    if (p >= kInputLength) p -= kInputLength;
    E += int64_t(kEarlyReflectionGains[k + 1]) * input_[p];
  }
  const int64_t R = Q15(E);

  int64_t S = 0;
  for (Comb& c : comb_) {
    const int32_t y = c.line[c.index];
    S += y;
    const int64_t a = int64_t(c.g) * y + int64_t(C_) * c.F;
    c.F = Store(Q15(a));
    c.line[c.index] = Store(Q15(int64_t(A_) * R + a));
    if (--c.index < 0) c.index += c.length;
  }

  const int64_t d = final_[z_];
  const int64_t t = Q15((S - d) * K_);
  final_[z_] = Store(t + S);
  if (++z_ >= L_) z_ -= L_;
  return Store(t + d);
}

}  // namespace waveio
