// Four single floats side by side: one SSE2 register on every processor we
// build for (the i686 build targets SSE2 too), four plain floats elsewhere.
// The filter banks run four time slots or four subbands at once through code
// that reads like its scalar form; each lane computes exactly what the
// scalar code would (multiplications and additions are not fused).
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define AMBREL_SSE2 1
#include <emmintrin.h>
#endif

namespace ambrel {

#ifdef AMBREL_SSE2

struct Float4 {
  __m128 v;
  Float4() = default;
  Float4(__m128 x) : v(x) {}
  explicit Float4(float x) : v(_mm_set1_ps(x)) {}
  static Float4 Zero() { return _mm_setzero_ps(); }
  static Float4 Load(const float* p) { return _mm_loadu_ps(p); }
  void Store(float* p) const { _mm_storeu_ps(p, v); }
};

inline Float4 operator+(Float4 a, Float4 b) { return _mm_add_ps(a.v, b.v); }
inline Float4 operator-(Float4 a, Float4 b) { return _mm_sub_ps(a.v, b.v); }
inline Float4 operator*(Float4 a, Float4 b) { return _mm_mul_ps(a.v, b.v); }
inline Float4 operator*(Float4 a, float b) { return _mm_mul_ps(a.v, _mm_set1_ps(b)); }
inline Float4 operator-(Float4 a) { return _mm_xor_ps(a.v, _mm_set1_ps(-0.0f)); }
// The lanes in reverse order.
inline Float4 Reversed(Float4 a) { return _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(0, 1, 2, 3)); }
// Rows a..d become columns.
inline void Transpose(Float4& a, Float4& b, Float4& c, Float4& d) { _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v); }

// Eight values truncated toward zero and clipped to -32768..32767 (clipped
// first: converting a float outside the int range gives nothing useful).
inline void StorePcm8(Float4 lo, Float4 hi, int16_t* out) {
  const __m128 top = _mm_set1_ps(32767.0f), bottom = _mm_set1_ps(-32768.0f);
  const __m128i a = _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(lo.v, top), bottom));
  const __m128i b = _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(hi.v, top), bottom));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(a, b));
}

// 8 samples of each of two channels, interleaved left, right, left, ...
inline void Interleave8(const int16_t* left, const int16_t* right, int16_t* out) {
  const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left));
  const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(l, r));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi16(l, r));
}

#else

struct Float4 {
  float v[4];
  Float4() = default;
  explicit Float4(float x) : v{x, x, x, x} {}
  Float4(float a, float b, float c, float d) : v{a, b, c, d} {}
  static Float4 Zero() { return Float4(0.0f); }
  static Float4 Load(const float* p) { return Float4(p[0], p[1], p[2], p[3]); }
  void Store(float* p) const {
    for (int i = 0; i < 4; ++i) p[i] = v[i];
  }
};

#define AMBREL_FLOAT4_OP(op)                                \
  inline Float4 operator op(Float4 a, Float4 b) {           \
    for (int i = 0; i < 4; ++i) a.v[i] = a.v[i] op b.v[i];  \
    return a;                                               \
  }
AMBREL_FLOAT4_OP(+)
AMBREL_FLOAT4_OP(-)
AMBREL_FLOAT4_OP(*)
#undef AMBREL_FLOAT4_OP
inline Float4 operator*(Float4 a, float b) { return a * Float4(b); }
inline Float4 operator-(Float4 a) {
  for (float& x : a.v) x = -x;
  return a;
}
inline Float4 Reversed(Float4 a) { return Float4(a.v[3], a.v[2], a.v[1], a.v[0]); }
inline void Transpose(Float4& a, Float4& b, Float4& c, Float4& d) {
  Float4* rows[4] = {&a, &b, &c, &d};
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      const float t = rows[i]->v[j];
      rows[i]->v[j] = rows[j]->v[i];
      rows[j]->v[i] = t;
    }
}

inline void StorePcm8(Float4 lo, Float4 hi, int16_t* out) {
  for (int i = 0; i < 8; ++i) {
    float v = i < 4 ? lo.v[i] : hi.v[i - 4];
    v = v > 32767.0f ? 32767.0f : v;
    v = v < -32768.0f ? -32768.0f : v;
    out[i] = static_cast<int16_t>(static_cast<int32_t>(v));
  }
}

inline void Interleave8(const int16_t* left, const int16_t* right, int16_t* out) {
  for (int i = 0; i < 8; ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
}

#endif

}  // namespace ambrel
