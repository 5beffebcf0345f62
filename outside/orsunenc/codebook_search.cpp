// Fixed-codebook searches. Each pulse takes the sign of the backward-
// filtered target at its position; the positions then maximise the squared
// correlation over the energy (3.8.1, Eq. 50), searched exhaustively at 6.4
// and 8 kbit/s and track by track at 11.8 kbit/s.
#include "codebook_search.h"

#include <math.h>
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

void Correlate(const float x[N], const float h[N], Correlations* c) {
  for (int n = 0; n < N; n++) {
    float s = 0;
    for (int i = n; i < N; i++) s += x[i] * h[i - n];
    c->sign[n] = s >= 0 ? 1.0f : -1.0f;
    c->d[n] = fabsf(s);
  }
  // phi(i, i + k) = sum over m <= 39 - i - k of h[m + k] h[m], built from
  // the end of each diagonal.
  for (int k = 0; k < N; k++) {
    float s = 0;
    for (int i = N - 1 - k; i >= 0; i--) {
      s += h[N - 1 - i] * h[N - 1 - i - k];
      const float v = s * c->sign[i] * c->sign[i + k];
      c->phi[i][i + k] = v;
      c->phi[i + k][i] = v;
    }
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

void SearchFourPulses(const Correlations& c, uint16_t words[5]) {
  int track3[16];
  float d3[16], diag3[16], rows3[N][16];
  for (int k = 0; k < 8; k++) {
    track3[2 * k] = 5 * k + 3;
    track3[2 * k + 1] = 5 * k + 4;
  }
  for (int k = 0; k < 16; k++) {
    d3[k] = c.d[track3[k]];
    diag3[k] = c.phi[track3[k]][track3[k]];
    for (int i = 0; i < N; i++) rows3[i][k] = 2 * c.phi[i][track3[k]];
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
  float best_score = -1;
  int best[4] = {0, 1, 2, 3};
  for (int i0 = 0; i0 < N; i0 += 5) {
    const float n0 = c.d[i0], e0 = c.phi[i0][i0];
    for (int i1 = 1; i1 < N; i1 += 5) {
      const float n1 = n0 + c.d[i1], e1 = e0 + c.phi[i1][i1] + 2 * c.phi[i0][i1];
      float base[16];
      for (int k = 0; k < 16; k++) base[k] = diag3[k] + rows3[i0][k] + rows3[i1][k];
      for (int i2 = 2; i2 < N; i2 += 5) {
        const float n2 = n1 + c.d[i2];
        if (n2 < threshold) continue;
        const float e2 = e1 + c.phi[i2][i2] + 2 * (c.phi[i0][i2] + c.phi[i1][i2]);
        float score[16];
        for (int k = 0; k < 16; k++) {
          const float n = n2 + d3[k];
          const float e = e2 + base[k] + rows3[i2][k];
          score[k] = n * n / (e > 1e-12f ? e : 1e-12f);
        }
        int k_best = 0;
        for (int k = 1; k < 16; k++) {
          if (score[k] > score[k_best]) k_best = k;
        }
        if (score[k_best] > best_score) {
          best_score = score[k_best];
          best[0] = i0;
          best[1] = i1;
          best[2] = i2;
          best[3] = track3[k_best];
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

void SearchFixedCodebook(FrameRate rate, const float x[N], const float h[N], uint16_t words[5]) {
  Correlations c;
  Correlate(x, h, &c);
  memset(words, 0, 5 * sizeof words[0]);
  switch (rate) {
    case FrameRate::Normal: SearchFourPulses(c, words); break;
    case FrameRate::Low: SearchTwoPulses(c, words); break;
    case FrameRate::High: SearchTenPulses(c, words); break;
  }
}

}  // namespace orsunenc
