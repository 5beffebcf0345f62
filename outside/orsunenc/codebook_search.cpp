// Fixed-codebook searches. Each pulse takes the sign of the backward-
// filtered target at its position; the positions then maximise the squared
// correlation over the energy (3.8.1, Eq. 50), searched exhaustively at 6.4
// and 8 kbit/s and track by track at 11.8 kbit/s.
#include "codebook_search.h"

#include <math.h>
#include <xmmintrin.h>
#include <string.h>

#include "g729_tables.h"

namespace orsunenc {

using namespace voicecodec;

namespace {

constexpr int N = kSubframeSamples;

struct Correlations {
  float d[N];       // |backward-filtered target|
  float sign[N];    // its sign, +1 or -1
  float phi[N][N];  // sign-folded correlations of h
};

// phi(i, j) = sum over m <= 39 - max(i, j) of h[m] h[m + |j - i|], row by
// row from the last: phi(i, j) = phi(i + 1, j + 1) + h[39 - i] h[39 - j] on
// both sides of the diagonal (phi(40, .) and phi(., 40) being 0), so that
// each row is the next one shifted by a place plus one product per entry,
// in loops of fixed length that vectorise; every entry sums its products
// in the order of m, so both halves come out equal.
void CorrelateResponse(const float h[N], ResponseCorrelations* r) {
  memcpy(r->h, h, sizeof r->h);
  r->valid = true;
  float h_reversed[N];
  for (int j = 0; j < N; j++) h_reversed[j] = h[N - 1 - j];
  float next[N + 1] = {};
  for (int i = N - 1; i >= 0; i--) {
    const float hi = h_reversed[i];
    float* row = r->phi[i];
    for (int j = 0; j < N; j++) row[j] = next[j + 1] + h_reversed[j] * hi;
    memcpy(next, row, N * sizeof row[0]);
  }
}

void Correlate(const float x[N], const float h[N], ResponseCorrelations* response, Correlations* c) {
  // d[n] = sum over i >= n of x[i] h[i - n], accumulated input by input
  // against h reversed behind zeros, so that the loop over n runs the whole
  // subframe (and vectorises); each d[n] adds its terms in the same order
  // as the plain sum, the zeros changing nothing.
  float h_reversed[2 * N] = {};
  for (int m = 0; m < N; m++) h_reversed[N - 1 - m] = h[m];
  float d[N] = {};
  for (int i = 0; i < N; i++) {
    const float xi = x[i];
    const float* hr = h_reversed + N - 1 - i;
    for (int n = 0; n < N; n++) d[n] += xi * hr[n];
  }
  for (int n = 0; n < N; n++) {
    c->sign[n] = d[n] >= 0 ? 1.0f : -1.0f;
    c->d[n] = fabsf(d[n]);
  }
  // The response's correlations serve every target searched with it.
  if (!response->valid || memcmp(response->h, h, sizeof response->h) != 0) CorrelateResponse(h, response);
  for (int i = 0; i < N; i++) {
    const float si = c->sign[i];
    for (int j = 0; j < N; j++) c->phi[i][j] = response->phi[i][j] * si * c->sign[j];
  }
}

// Better when num^2 / energy is larger.
inline bool Better(float num, float energy, float best_num, float best_energy) {
  return num * num * best_energy > best_num * best_num * energy;
}

// 8 kbit/s: tracks of 8 positions (t, t + 5, ...), the fourth of 16 (3 and
// 4 modulo 5); every combination is tried, the fourth pulse's 16 positions
// at once from rows of correlations laid out for it.
// Where between the mean and the best correlation of three pulses the
// search of the fourth starts (G.729 itself uses 0.4).
constexpr float kFourthPulseThreshold = 0.2f;

// Four lanes of single-precision values (SSE in every build of ours).
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

void SearchFourPulses(const Correlations& c, uint16_t words[5]) {
  // The fourth pulse's sixteen positions in four lanes of four.
  int track3[16];
  for (int k = 0; k < 8; k++) {
    track3[2 * k] = 5 * k + 3;
    track3[2 * k + 1] = 5 * k + 4;
  }
  Float4 d2[2];  // the third pulse's eight positions
  for (int k = 0; k < 8; k++) d2[k / 4][k % 4] = c.d[2 + 5 * k];
  Float4 d3[4], diag3[4];
  Float4 rows3[N][4];  // 2 phi(i, fourth), for the first three tracks' positions i
  for (int k = 0; k < 16; k++) {
    d3[k / 4][k % 4] = c.d[track3[k]];
    diag3[k / 4][k % 4] = c.phi[track3[k]][track3[k]];
  }
  for (int i = 0; i < N; i++) {
    if (i % 5 > 2) continue;
    for (int k = 0; k < 16; k++) rows3[i][k / 4][k % 4] = 2 * c.phi[i][track3[k]];
  }
  // The fourth pulse is searched only behind three pulses whose correlation
  // reaches a threshold between the tracks' mean and their best (3.8.1):
  // the combinations skipped rarely hold the best, and they are most of them.
  float best3 = 0, mean3 = 0;
  for (int t = 0; t < 3; t++) {
    float top = 0, sum = 0;
    for (int p = t; p < N; p += 5) {
      top = c.d[p] > top ? c.d[p] : top;
      sum += c.d[p];
    }
    best3 += top;
    mean3 += sum / 8;
  }
  const float threshold = mean3 + kFourthPulseThreshold * (best3 - mean3);
  // A combination beats the best so far when n^2 / e > best_n^2 / best_e,
  // compared as cross products (both energies are positive): no division.
  float best_num2 = 0, best_energy = 1;
  int best[4] = {0, 1, 2, 3};
  for (int i0 = 0; i0 < N; i0 += 5) {
    const float n0 = c.d[i0], e0 = c.phi[i0][i0];
    for (int i1 = 1; i1 < N; i1 += 5) {
      const float n1 = n0 + c.d[i1], e1 = e0 + c.phi[i1][i1] + 2 * c.phi[i0][i1];
      Float4 base[4];
      for (int q = 0; q < 4; q++) base[q] = diag3[q] + rows3[i0][q] + rows3[i1][q];
      // The third pulse's positions that reach the threshold, found eight
      // at once; the loop visits only those (fewer mispredicted branches).
      unsigned reaching = 0;
      for (int q = 0; q < 2; q++) reaching |= unsigned(_mm_movemask_ps(__m128(n1 + d2[q] >= threshold))) << (4 * q);
      while (reaching != 0) {
        const int i2 = 2 + 5 * __builtin_ctz(reaching);
        reaching &= reaching - 1;
        const float n2 = n1 + c.d[i2];
        const float e2 = e1 + c.phi[i2][i2] + 2 * (c.phi[i0][i2] + c.phi[i1][i2]);
        // The sixteen fourth pulses at once; only when one of them may beat
        // the best are they looked at one by one, their sums formed again
        // (the same operations give the same values). The energy's lower
        // bound is left to that second look: without it the test here only
        // passes more often.
        Int4 better = {};
        for (int q = 0; q < 4; q++) {
          const Float4 n = n2 + d3[q];
          const Float4 e = e2 + base[q] + rows3[i2][q];
          better |= n * n * best_energy > best_num2 * e;
        }
        if (_mm_movemask_ps(__m128(better)) == 0) continue;
        for (int k = 0; k < 16; k++) {
          const float n = n2 + d3[k / 4][k % 4];
          const float e = e2 + base[k / 4][k % 4] + rows3[i2][k / 4][k % 4];
          const float n2k = n * n, ek = e > 1e-12f ? e : 1e-12f;
          if (n2k * best_energy > best_num2 * ek) {
            best_num2 = n2k;
            best_energy = ek;
            best[0] = i0;
            best[1] = i1;
            best[2] = i2;
            best[3] = track3[k];
          }
        }
      }
    }
  }
  uint16_t index = uint16_t((best[0] / 5) | ((best[1] / 5) << 3) | ((best[2] / 5) << 6));
  index = uint16_t(index | ((best[3] % 5 == 4) << 9) | ((best[3] / 5) << 10));
  uint16_t signs = 0;
  for (int t = 0; t < 4; t++) {
    if (c.sign[best[t]] > 0) signs = uint16_t(signs | (1 << t));
  }
  words[0] = index;
  words[1] = signs;
}

// 6.4 kbit/s: one pulse from each of two position tables, each picked by
// its Gray-coded index; every pair is tried.
void SearchTwoPulses(const Correlations& c, uint16_t words[5]) {
  float best_num = 0, best_energy = 1;
  int best[2] = {0, 0};
  for (int g0 = 0; g0 < 16; g0++) {
    const int p0 = kLowRateTrack0[kGrayDecode[g0]];
    for (int g1 = 0; g1 < 32; g1++) {
      const int p1 = kLowRateTrack1[kGrayDecode[g1]];
      const float num = c.d[p0] + c.d[p1];
      const float energy = c.phi[p0][p0] + c.phi[p1][p1] + 2 * c.phi[p0][p1];
      if (Better(num, energy, best_num, best_energy)) {
        best_num = num;
        best_energy = energy;
        best[0] = g0;
        best[1] = g1;
      }
    }
  }
  const int p0 = kLowRateTrack0[kGrayDecode[best[0]]];
  const int p1 = kLowRateTrack1[kGrayDecode[best[1]]];
  words[0] = uint16_t(best[0] | (best[1] << 4));
  words[1] = uint16_t((c.sign[p0] > 0 ? 1 : 0) | (c.sign[p1] > 0 ? 2 : 0));
}

// 11.8 kbit/s: two pulses on each of the five tracks (t, t + 5, ...).
// Starting from the two strongest positions of each track, each track's
// pair is chosen again with the other eight pulses fixed, for a few rounds.
void SearchTenPulses(const Correlations& c, uint16_t words[5]) {
  int pos[5][2];
  for (int t = 0; t < 5; t++) {
    int a = t, b = t + 5;
    if (c.d[b] > c.d[a]) {
      a = t + 5;
      b = t;
    }
    for (int p = t + 10; p < N; p += 5) {
      if (c.d[p] > c.d[a]) {
        b = a;
        a = p;
      } else if (c.d[p] > c.d[b]) {
        b = p;
      }
    }
    pos[t][0] = a < b ? a : b;
    pos[t][1] = a < b ? b : a;
  }
  for (int round = 0; round < 3; round++) {
    bool changed = false;
    for (int t = 0; t < 5; t++) {
      // Correlation and energy of the eight other pulses, and each
      // position's cross term with them.
      float num = 0, energy = 0, cross[N];
      int others[8], k = 0;
      for (int u = 0; u < 5; u++) {
        if (u == t) continue;
        others[k++] = pos[u][0];
        others[k++] = pos[u][1];
      }
      for (int i = 0; i < 8; i++) {
        num += c.d[others[i]];
        for (int j = 0; j < 8; j++) energy += c.phi[others[i]][others[j]];
      }
      for (int p = t; p < N; p += 5) {
        float s = 0;
        for (int i = 0; i < 8; i++) s += c.phi[p][others[i]];
        cross[p] = s;
      }
      float best_num = 0, best_energy = 1;
      int best_a = pos[t][0], best_b = pos[t][1];
      for (int a = t; a < N; a += 5) {
        for (int b = a; b < N; b += 5) {
          const float n = num + c.d[a] + c.d[b];
          const float e = energy + c.phi[a][a] + c.phi[b][b] + 2 * c.phi[a][b] + 2 * (cross[a] + cross[b]);
          if (e > 0 && Better(n, e, best_num, best_energy)) {
            best_num = n;
            best_energy = e;
            best_a = a;
            best_b = b;
          }
        }
      }
      if (best_a != pos[t][0] || best_b != pos[t][1]) {
        changed = true;
        pos[t][0] = best_a;
        pos[t][1] = best_b;
      }
    }
    if (!changed) break;
  }
  // The track word: first position (3 bits), its sign (1 = negative), second
  // position. The second pulse has the first one's sign when it does not lie
  // after it and the opposite sign when it does, so the order of the two
  // positions carries whether their signs agree.
  for (int t = 0; t < 5; t++) {
    const int a = pos[t][0], b = pos[t][1];
    int first, second;
    if (a == b || c.sign[a] == c.sign[b]) {
      first = b;
      second = a;
    } else {
      first = a;
      second = b;
    }
    const int negative = c.sign[first] < 0 ? 1 : 0;
    words[t] = uint16_t((first / 5) | (negative << 3) | ((second / 5) << 4));
  }
}

}  // namespace

void SearchFixedCodebook(FrameRate rate, const float x[N], const float h[N], ResponseCorrelations* response,
                         uint16_t words[5]) {
  Correlations c;
  Correlate(x, h, response, &c);
  memset(words, 0, 5 * sizeof words[0]);
  switch (rate) {
    case FrameRate::Normal: SearchFourPulses(c, words); break;
    case FrameRate::Low: SearchTwoPulses(c, words); break;
    case FrameRate::High: SearchTenPulses(c, words); break;
  }
}

}  // namespace orsunenc
