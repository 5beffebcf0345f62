// Polyphase synthesis filter bank (matrixing, windowing, 16-bit output) and
// the PCM buffer.
#include "synthesis.h"

#include <cmath>
#include <cstring>

#include "float4.h"

namespace ambrel {

const int32_t kSynthesisWindow65536[512] = {
    0, -1, -1, -1, -1, -1, -1, -2, -2, -2,
    -2, -3, -3, -4, -4, -5, -5, -6, -7, -7,
    -8, -9, -10, -11, -13, -14, -16, -17, -19, -21,
    -24, -26, -29, -31, -35, -38, -41, -45, -49, -53,
    -58, -63, -68, -73, -79, -85, -91, -97, -104, -111,
    -117, -125, -132, -139, -147, -154, -161, -169, -176, -183,
    -190, -196, -202, -208, 213, 218, 222, 225, 227, 228,
    228, 227, 224, 221, 215, 208, 200, 189, 177, 163,
    146, 127, 106, 83, 57, 29, -2, -36, -72, -111,
    -153, -197, -244, -294, -347, -401, -459, -519, -581, -645,
    -711, -779, -848, -919, -991, -1064, -1137, -1210, -1283, -1356,
    -1428, -1498, -1567, -1634, -1698, -1759, -1817, -1870, -1919, -1962,
    -2001, -2032, -2057, -2075, -2085, -2087, -2080, -2063, 2037, 2000,
    1952, 1893, 1822, 1739, 1644, 1535, 1414, 1280, 1131, 970,
    794, 605, 402, 185, -45, -288, -545, -814, -1095, -1388,
    -1692, -2006, -2330, -2663, -3004, -3351, -3705, -4063, -4425, -4788,
    -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597, -7910, -8209,
    -8491, -8755, -8998, -9219, -9416, -9585, -9727, -9838, -9916, -9959,
    -9966, -9935, -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092,
    -7640, -7134, 6574, 5959, 5288, 4561, 3776, 2935, 2037, 1082,
    70, -998, -2122, -3300, -4533, -5818, -7154, -8540, -9975, -11455,
    -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289,
    -30112, -31947, -33791, -35640, -37489, -39336, -41176, -43006, -44821, -46617,
    -48390, -50137, -51853, -53534, -55178, -56778, -58333, -59838, -61289, -62684,
    -64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835,
    -73415, -73908, -74313, -74630, -74856, -74992, 75038, 74992, 74856, 74630,
    74313, 73908, 73415, 72835, 72169, 71420, 70590, 69679, 68692, 67629,
    66494, 65290, 64019, 62684, 61289, 59838, 58333, 56778, 55178, 53534,
    51853, 50137, 48390, 46617, 44821, 43006, 41176, 39336, 37489, 35640,
    33791, 31947, 30112, 28289, 26482, 24694, 22929, 21189, 19478, 17799,
    16155, 14548, 12980, 11455, 9975, 8540, 7154, 5818, 4533, 3300,
    2122, 998, -70, -1082, -2037, -2935, -3776, -4561, -5288, -5959,
    6574, 7134, 7640, 8092, 8492, 8840, 9139, 9389, 9592, 9750,
    9863, 9935, 9966, 9959, 9916, 9838, 9727, 9585, 9416, 9219,
    8998, 8755, 8491, 8209, 7910, 7597, 7271, 6935, 6589, 6237,
    5879, 5517, 5153, 4788, 4425, 4063, 3705, 3351, 3004, 2663,
    2330, 2006, 1692, 1388, 1095, 814, 545, 288, 45, -185,
    -402, -605, -794, -970, -1131, -1280, -1414, -1535, -1644, -1739,
    -1822, -1893, -1952, -2000, 2037, 2063, 2080, 2087, 2085, 2075,
    2057, 2032, 2001, 1962, 1919, 1870, 1817, 1759, 1698, 1634,
    1567, 1498, 1428, 1356, 1283, 1210, 1137, 1064, 991, 919,
    848, 779, 711, 645, 581, 519, 459, 401, 347, 294,
    244, 197, 153, 111, 72, 36, 2, -29, -57, -83,
    -106, -127, -146, -163, -177, -189, -200, -208, -215, -221,
    -224, -227, -228, -228, -227, -225, -222, -218, 213, 208,
    202, 196, 190, 183, 176, 169, 161, 154, 147, 139,
    132, 125, 117, 111, 104, 97, 91, 85, 79, 73,
    68, 63, 58, 53, 49, 45, 41, 38, 35, 31,
    29, 26, 24, 21, 19, 17, 16, 14, 13, 11,
    10, 9, 8, 7, 7, 6, 5, 5, 4, 4,
    3, 3, 2, 2, 2, 2, 1, 1, 1, 1,
    1, 1,
};

namespace {

constexpr double kPi = 3.14159265358979323846;

// Both tables are built once while the library is loaded, before any handle
// exists, so no decoding thread ever writes to them.
struct SynthesisTables {
  // window[j][k] = D[32j + k] already multiplied by the PCM scale 32768, so
  // that the windowed sums are PCM values.
  alignas(16) float window[16][32];
  // Constants of the fast 32-point DCT: 1/(2 cos((2n + 1) pi / 2N)) for
  // N = 32, 16, 8, 4, 2 (16 + 8 + 4 + 2 + 1 values).
  float dct[31];

  SynthesisTables() {
    for (int j = 0; j < 16; ++j)
      for (int k = 0; k < 32; ++k)
        window[j][k] = static_cast<float>(kSynthesisWindow65536[32 * j + k] * (32768.0 / 65536.0));
    int at = 0;
    for (int n = 32; n >= 2; n /= 2)
      for (int i = 0; i < n / 2; ++i)
        dct[at++] = static_cast<float>(1.0 / (2.0 * std::cos((2 * i + 1) * kPi / (2.0 * n))));
  }
};

const SynthesisTables kTables;

// Unnormalised DCT-II, X[k] = sum x[n] cos(pi (2n + 1) k / 2N), by halving:
// the even outputs are the DCT of x[n] + x[N-1-n], the odd ones come from the
// DCT of (x[n] - x[N-1-n]) / (2 cos(pi (2n + 1) / 2N)) as B[m] + B[m + 1].
// T is float, or Float4 for four slots at once.
template <int N, typename T>
inline void Dct(const T* in, T* out, const float* constants) {
  if constexpr (N == 1) {
    out[0] = in[0];
  } else {
    T sum[N / 2], diff[N / 2], even[N / 2], odd[N / 2];
    for (int n = 0; n < N / 2; ++n) {
      sum[n] = in[n] + in[N - 1 - n];
      diff[n] = (in[n] - in[N - 1 - n]) * constants[n];
    }
    Dct<N / 2>(sum, even, constants + N / 2);
    Dct<N / 2>(diff, odd, constants + N / 2);
    for (int m = 0; m < N / 2 - 1; ++m) {
      out[2 * m] = even[m];
      out[2 * m + 1] = odd[m] + odd[m + 1];
    }
    out[N - 2] = even[N / 2 - 1];
    out[N - 1] = odd[N / 2 - 1];
  }
}

}  // namespace

void TBuffer::SetChannels(int channels) {
  channels_ = channels == 2 ? 2 : 1;
  capacity_samples_ = channels_ * kSamplesPerChannel;
  Clear();
}

int TBuffer::Read(uint8_t* dest, int count) {
  int n = Waiting();
  if (count < n) n = count;
  if (n <= 0) return 0;
  // Samples are kept in host order; every target of ours is little-endian.
  static_assert(sizeof(int16_t) == 2, "16-bit samples");
  std::memcpy(dest, reinterpret_cast<const uint8_t*>(samples_) + read_, n);
  read_ += n;
  if (read_ >= fill_) Clear();
  return n;
}

void TBuffer::AppendChannel(int channel, const int16_t* pcm, int count) {
  const int step = channels_;
  int index = write_[channel];
  // What does not fit is dropped.
  const int room = (capacity_samples_ - index + step - 1) / step;
  if (count > room) count = room > 0 ? room : 0;
  if (step == 1) {
    std::memcpy(samples_ + index, pcm, count * sizeof(int16_t));
  } else {
    for (int i = 0; i < count; ++i) samples_[index + 2 * i] = pcm[i];
  }
  write_[channel] = index + count * step;
  fill_ += 2 * count;
}

void TBuffer::AppendStereo(const int16_t* left, const int16_t* right, int count) {
  const int index = write_[0];
  if (channels_ != 2 || write_[1] != index + 1 || count % 8 != 0 ||
      index + 2 * count > capacity_samples_) {
    // Channels out of step, or too little room: one channel at a time.
    AppendChannel(0, left, count);
    AppendChannel(1, right, count);
    return;
  }
  for (int i = 0; i < count; i += 8) Interleave8(left + i, right + i, samples_ + index + 2 * i);
  write_[0] = index + 2 * count;
  write_[1] = index + 2 * count + 1;
  fill_ += 4 * count;
}

void TBuffer::Clear() {
  fill_ = 0;
  read_ = 0;
  write_[0] = 0;
  write_[1] = 1;
}

void TSynthesisFilter::Reset() {
  std::memset(ring_, 0, sizeof ring_);
  std::memset(samples_, 0, sizeof samples_);
  actual_ = 0;
  position_ = 15;
}

void TSynthesisFilter::CalculatePcmSamples(TBuffer& buffer) {
  int16_t pcm[32];
  Synthesize(&samples_, 1, pcm);
  buffer.AppendChannel(channel_, pcm, 32);
  std::memset(samples_, 0, sizeof samples_);
}

void TSynthesisFilter::Synthesize(const float (*slots)[32], int count, int16_t* pcm) {
  for (int first = 0; first < count; first += 4) {
    const int n = count - first < 4 ? count - first : 4;
    // Matrixing of four slots side by side, one per lane: V[i] = sum S[k]
    // cos((16 + i)(2k + 1) pi / 64), i = 0..63, from the 32-point DCT X of
    // the samples by the symmetries of the cosine.
    Float4 in[32], x[32];
    for (int k = 0; k < 32; k += 4) {
      Float4 rows[4];
      for (int t = 0; t < 4; ++t) rows[t] = t < n ? Float4::Load(slots[first + t] + k) : Float4::Zero();
      Transpose(rows[0], rows[1], rows[2], rows[3]);
      for (int t = 0; t < 4; ++t) in[k + t] = rows[t];
    }
    Dct<32>(in, x, kTables.dct);
    alignas(16) float matrixed[4][32];
    for (int k = 0; k < 32; k += 4) {
      Float4 rows[4] = {x[k], x[k + 1], x[k + 2], x[k + 3]};
      Transpose(rows[0], rows[1], rows[2], rows[3]);
      for (int t = 0; t < 4; ++t) rows[t].Store(matrixed[t] + k);
    }
    for (int t = 0; t < n; ++t) WindowSlot(matrixed[t], pcm + 32 * (first + t));
  }
}

void TSynthesisFilter::WindowSlot(const float x[32], int16_t* pcm) {
  // V[0..31] goes to the actual ring, V[32..63] to the other one, each at
  // rows p and p + 16: V[0..15] = X[16..31], V[16] = 0, V[16 + m] =
  // -X[32 - m], V[32 + j] = -X[16 - j], V[48 + m] = -X[m]. The reversed
  // runs come from flipped = (0, -X[31], -X[30], ..., -X[0]).
  float flipped[36];
  flipped[0] = 0.0f;
  for (int k = 0; k < 32; k += 4) (-Reversed(Float4::Load(x + 28 - k))).Store(flipped + 1 + k);
  const int p = position_;
  float* first = ring_[actual_][p];
  float* first_copy = ring_[actual_][p + 16];
  float* second = ring_[actual_ ^ 1][p];
  float* second_copy = ring_[actual_ ^ 1][p + 16];
  for (int k = 0; k < 16; k += 4) {
    const Float4 a = Float4::Load(x + 16 + k), b = Float4::Load(flipped + k);
    const Float4 c = Float4::Load(flipped + 16 + k), d = -Float4::Load(x + k);
    a.Store(first + k), a.Store(first_copy + k);
    b.Store(first + 16 + k), b.Store(first_copy + 16 + k);
    c.Store(second + k), c.Store(second_copy + k);
    d.Store(second + 16 + k), d.Store(second_copy + 16 + k);
  }

  // Windowing: output k sums the k-th value of the last 16 time slots (the
  // one j slots back at row p + 16 - j) times D[32j + k].
  Float4 out[8];
  for (int q = 0; q < 8; ++q) out[q] = Float4::Zero();
  for (int j = 0; j < 16; ++j) {
    const float* row = ring_[actual_][p + 16 - j];
    const float* w = kTables.window[j];
    for (int q = 0; q < 8; ++q) out[q] = out[q] + Float4::Load(row + 4 * q) * Float4::Load(w + 4 * q);
  }
  for (int q = 0; q < 8; q += 2) StorePcm8(out[q], out[q + 1], pcm + 4 * q);

  position_ = (p + 1) & 15;
  actual_ ^= 1;
}

void SynthesizeSlots(TSynthesisFilter& filter0, const float (*slots0)[32], TSynthesisFilter* filter1,
                     const float (*slots1)[32], int count, TBuffer& buffer) {
  constexpr int kChunk = 18;
  int16_t pcm0[kChunk * 32], pcm1[kChunk * 32];
  for (int first = 0; first < count; first += kChunk) {
    const int n = count - first < kChunk ? count - first : kChunk;
    filter0.Synthesize(slots0 + first, n, pcm0);
    if (filter1 == nullptr) {
      buffer.AppendChannel(filter0.Channel(), pcm0, 32 * n);
      continue;
    }
    filter1->Synthesize(slots1 + first, n, pcm1);
    if (filter0.Channel() == 0 && filter1->Channel() == 1) {
      buffer.AppendStereo(pcm0, pcm1, 32 * n);
    } else {
      buffer.AppendChannel(filter0.Channel(), pcm0, 32 * n);
      buffer.AppendChannel(filter1->Channel(), pcm1, 32 * n);
    }
  }
}

}  // namespace ambrel
