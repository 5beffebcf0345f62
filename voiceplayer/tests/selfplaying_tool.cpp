// Test helper for the player's end-to-end runs (under wine, with Vosker6 and
// Orsundec as DLLs):
//
//   selfplaying_tool build TESSIO SPEECH.raw OUT.exe MODE EFFECT SLIDER SECONDS EXPECTED.raw
//       encodes the first SECONDS of speech in MODE with Vosker6, writes the
//       self-playing file (player + header + blocks) and the sound a playback
//       should give: Orsundec's decoding of the blocks, the first one twice
//       as playback does it, with the effect applied over the buffers.
//   selfplaying_tool expect FILE.exe EXPECTED.raw [EFFECT SLIDER]
//       the sound a playback of a self-playing file should give, from its
//       own header and blocks (with another effect and slider when given:
//       a sound the playback must not match).
//   selfplaying_tool compare EXPECTED.raw CAPTURE.raw
//       finds the expected sound in the capture, piece by piece, in order.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Vosker6.h"
#include "expected_playback.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool ReadAll(const char* path, Bytes* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  fclose(f);
  return true;
}

bool WriteAll(const char* path, const void* data, size_t bytes) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  const bool ok = fwrite(data, 1, bytes, f) == bytes;
  return fclose(f) == 0 && ok;
}

std::vector<int16_t> Samples(const Bytes& raw) {
  std::vector<int16_t> s(raw.size() / 2);
  memcpy(s.data(), raw.data(), s.size() * 2);
  return s;
}

size_t BufferSamples(uint8_t mode) { return mode == 0 ? 5120 : mode == 1 ? 4080 : 2240; }

int Build(char** argv) {
  Bytes player, speech_raw;
  if (!ReadAll(argv[0], &player) || !ReadAll(argv[1], &speech_raw)) {
    fprintf(stderr, "cannot read %s or %s\n", argv[0], argv[1]);
    return 2;
  }
  const uint8_t mode = uint8_t(atoi(argv[3]));
  const uint8_t effect = uint8_t(atoi(argv[4]));
  const uint8_t slider = uint8_t(atoi(argv[5]));
  const size_t seconds = size_t(atoi(argv[6]));
  std::vector<int16_t> speech = Samples(speech_raw);
  if (speech.size() > seconds * 8000) speech.resize(seconds * 8000);

  // Encoding.
  SetAudioEncoderQuality_A(mode);
  InitializeAudioEncoder_A();
  const size_t n = BufferSamples(mode);
  std::vector<Bytes> blocks;
  int32_t out_length = 0;
  for (size_t at = 0; at + n <= speech.size(); at += n) {
    Bytes b(512, 0);
    AudioCodingBuffer c = {};
    c.InData = speech.data() + at;
    c.OutData = b.data();
    c.OutLength = &out_length;
    if (AudioEncoding_A(&c) != 1) {
      fprintf(stderr, "encoding failed\n");
      return 1;
    }
    blocks.push_back(b);
  }

  Bytes file = player;
  const uint8_t header[12] = {'V', 'E', 'L', 'T', 'O', 'D', 'F', 0, mode, 30, effect, slider};
  file.insert(file.end(), header, header + 12);
  for (const Bytes& b : blocks) file.insert(file.end(), b.begin(), b.end());
  if (!WriteAll(argv[2], file.data(), file.size())) return 2;

  // The expected playback.
  const std::vector<int16_t> want = waveio_test::ExpectedPlayback(blocks, n, effect, uint8_t(127 - slider));
  printf("%zu blocks, %zu samples expected\n", blocks.size(), want.size());
  return WriteAll(argv[7], want.data(), want.size() * 2) ? 0 : 2;
}

// The expected sound of a self-playing file written by someone else (the
// voice mail program): its header's mode and effect, its blocks.
int Expect(char** argv, char** others) {
  Bytes file;
  if (!ReadAll(argv[0], &file) || file.size() < 98316) {
    fprintf(stderr, "%s is no self-playing file\n", argv[0]);
    return 2;
  }
  const uint8_t* header = file.data() + 98304;
  if (memcmp(header, "VELTODF", 7) != 0 || header[8] > 2) {
    fprintf(stderr, "%s has no valid header\n", argv[0]);
    return 1;
  }
  const uint8_t mode = header[8];
  const uint8_t effect = others ? uint8_t(atoi(others[0])) : header[10];
  const uint8_t slider = others ? uint8_t(atoi(others[1])) : header[11];
  std::vector<Bytes> blocks;
  for (size_t at = 98316; at + 512 <= file.size(); at += 512) blocks.emplace_back(file.begin() + at, file.begin() + at + 512);
  const std::vector<int16_t> want = waveio_test::ExpectedPlayback(blocks, BufferSamples(mode), effect, uint8_t(127 - slider));
  printf("mode %u, effect %u, slider %u: %zu blocks, %zu samples expected\n", mode, effect, slider, blocks.size(),
         want.size());
  return WriteAll(argv[1], want.data(), want.size() * 2) ? 0 : 2;
}

// Normalised correlation of part with whole[0 .. n); 0 where `whole` is
// near silence.
double Correlation(const int16_t* part, const int16_t* whole, size_t n, double pp) {
  double ww = 0, pw = 0;
  for (size_t i = 0; i < n; ++i) {
    ww += double(whole[i]) * whole[i];
    pw += double(part[i]) * whole[i];
  }
  if (ww < 1e-4 * pp) return 0;
  return pw / sqrt(pp * ww);
}

// A piece that the sound server split with a gap: its first samples (at
// least 16, the very samples expected) where the capture stood at `from`,
// the rest after a gap of up to `gap` samples. The gap itself may swallow a
// few samples (up to 24 are let go). Where the capture goes on after the
// piece; 0 when it is not so.
size_t SplitByGap(const int16_t* piece, size_t n, const std::vector<int16_t>& got, size_t from, size_t gap) {
  const size_t lost = 24;
  size_t k = 0;
  while (k < n && from + k < got.size() && abs(got[from + k] - piece[k]) <= 2) ++k;
  if (k < 16 || k == n) return 0;
  if (n - k < lost + 16) return from + n;  // too little left to look for
  const int16_t* rest = piece + k + lost;
  const size_t m = n - k - lost;
  double pp = 0;
  for (size_t i = 0; i < m; ++i) pp += double(rest[i]) * rest[i];
  if (pp < 1e4 * m) return from + n;
  for (size_t lag = from + k + 1; lag <= from + k + lost + gap && lag + m <= got.size(); ++lag) {
    if (Correlation(rest, got.data() + lag, m, pp) <= 0.99) continue;
    double energy = 0;
    for (size_t i = 0; i < m; ++i) energy += double(got[lag + i]) * got[lag + i];
    if (energy / pp > 0.81 && energy / pp < 1.21) return lag + m;
  }
  return 0;
}

// The expected sound is cut into 20 ms pieces, and each piece with sound is
// looked for in the capture: the first anywhere, every later one where the
// one before ended or up to a second after it (a loaded machine makes the
// sound server late, and a late server plays silence into the stream; it
// reorders nothing and loses at most a few samples). A piece is found where
// it matches at the same level: correlation above 0.99 and amplitude within
// 10%; a piece with a gap inside is found in its two parts. Nearly all must
// be found, in order: a wrong effect, level, mode or decoding spoils most of
// them.
int Compare(char** argv) {
  Bytes a, b;
  if (!ReadAll(argv[0], &a) || !ReadAll(argv[1], &b)) return 2;
  const std::vector<int16_t> want = Samples(a), got = Samples(b);
  const size_t n = 160, gap = 8000;
  if (want.size() < n || got.size() < n) {
    fprintf(stderr, "nothing to compare: %zu samples expected, %zu captured\n", want.size(), got.size());
    return 1;
  }
  // `from`: where the capture may hold the next piece; `last`: the latest
  // start it may have there.
  const size_t end = got.size() - n;
  size_t from = 0, last = end, voiced = 0, found = 0, same = 0, split = 0, gaps = 0;
  bool told = false;
  for (size_t at = 0; at + n <= want.size(); at += n) {
    const int16_t* piece = want.data() + at;
    double pp = 0;
    for (size_t i = 0; i < n; ++i) pp += double(piece[i]) * piece[i];
    if (pp < 1e4 * n) {
      // A quiet piece proves nothing, but the capture holds it as well.
      if (found > 0) from += n, last = std::min(end, from + gap);
      continue;
    }
    ++voiced;
    double best = 0, level = 0;
    size_t best_lag = from;
    for (size_t lag = from; lag <= last; ++lag) {
      const double c = Correlation(piece, got.data() + lag, n, pp);
      if (c > best) best = c, best_lag = lag;
      if (c > 0.9999) break;  // the same samples: no need to look further
    }
    if (best > 0) {
      for (size_t i = 0; i < n; ++i) level += double(got[best_lag + i]) * got[best_lag + i];
      level /= pp;
    }
    if (best > 0.99 && level > 0.81 && level < 1.21) {
      ++found;
      if (best > 0.9999) ++same;
      if (found > 1) gaps += best_lag - from;
      from = best_lag + n;
      last = std::min(end, from + gap);
    } else if (size_t after = found > 0 ? SplitByGap(piece, n, got, from, gap) : 0) {
      // A gap inside the piece: its start where the stream stood, the rest
      // after the gap.
      ++found, ++split;
      gaps += after > from + n ? after - from - n : 0;
      from = after;
      last = std::min(end, from + gap);
    } else if (!told) {
      told = true;
      printf("first piece not found: sample %zu, best correlation %.4f at capture sample %zu, level %.2f\n", at,
             best, best_lag, sqrt(level));
    }
  }
  printf("%zu of %zu pieces with sound found in order (%zu sample for sample, %zu split by a gap); %zu samples of gaps\n",
         found, voiced, same, split, gaps);
  return voiced > 0 && found * 100 >= voiced * 95 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 10 && strcmp(argv[1], "build") == 0) return Build(argv + 2);
  if (argc == 4 && strcmp(argv[1], "compare") == 0) return Compare(argv + 2);
  if (argc == 4 && strcmp(argv[1], "expect") == 0) return Expect(argv + 2, nullptr);
  if (argc == 6 && strcmp(argv[1], "expect") == 0) return Expect(argv + 2, argv + 4);
  fprintf(stderr, "usage: selfplaying_tool build|compare ...\n");
  return 2;
}
