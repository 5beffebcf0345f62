// Test helper for the player's end-to-end runs (under wine, with Vosker6 and
// Orsundec as DLLs):
//
//   selfplaying_tool build TESSIO SPEECH.raw OUT.exe MODE EFFECT SLIDER SECONDS EXPECTED.raw
//       encodes the first SECONDS of speech in MODE with Vosker6, writes the
//       self-playing file (player + header + blocks) and the sound a playback
//       should give: Orsundec's decoding of the blocks, the first one twice
//       as playback does it, with the effect applied over the buffers.
//   selfplaying_tool expect FILE.exe EXPECTED.raw
//       the sound a playback of a self-playing file should give, from its
//       own header and blocks.
//   selfplaying_tool compare EXPECTED.raw CAPTURE.raw BUFFER_SAMPLES
//       finds each buffer of the expected sound in the capture, in order.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
int Expect(char** argv) {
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
  const uint8_t mode = header[8], effect = header[10], slider = header[11];
  std::vector<Bytes> blocks;
  for (size_t at = 98316; at + 512 <= file.size(); at += 512) blocks.emplace_back(file.begin() + at, file.begin() + at + 512);
  const std::vector<int16_t> want = waveio_test::ExpectedPlayback(blocks, BufferSamples(mode), effect, uint8_t(127 - slider));
  printf("mode %u, effect %u, slider %u: %zu blocks, %zu samples expected\n", mode, effect, slider, blocks.size(),
         want.size());
  return WriteAll(argv[1], want.data(), want.size() * 2) ? 0 : 2;
}

// Normalised correlation of part with whole[at ...]; 0 where either is
// near silence.
double Correlation(const int16_t* part, const int16_t* whole, size_t n) {
  double pp = 0, ww = 0, pw = 0;
  for (size_t i = 0; i < n; ++i) {
    pp += double(part[i]) * part[i];
    ww += double(whole[i]) * whole[i];
    pw += double(part[i]) * whole[i];
  }
  if (pp < 1e3 * n || ww < 1e-4 * pp) return 0;
  return pw / sqrt(pp * ww);
}

// Each block's buffer of the expected sound is looked for in the capture,
// the first anywhere, every later one a little after the one before: the
// sound server may leave a short gap between two buffers on a busy machine.
// Every buffer with sound must be found (correlation above 0.9), in order;
// one spoilt by a gap inside it is forgiven.
int Compare(char** argv) {
  Bytes a, b;
  if (!ReadAll(argv[0], &a) || !ReadAll(argv[1], &b)) return 2;
  const std::vector<int16_t> want = Samples(a), got = Samples(b);
  const size_t n = size_t(atoi(argv[2]));
  if (n == 0 || want.size() < n || got.size() < want.size()) {
    fprintf(stderr, "capture of %zu samples is shorter than the %zu expected\n", got.size(), want.size());
    return 1;
  }
  size_t from = 0, to = got.size() - n, missed = 0, voiced = 0;
  for (size_t at = 0; at + n <= want.size(); at += n) {
    double best = 0;
    size_t best_lag = from;
    for (size_t lag = from; lag <= to && lag + n <= got.size(); ++lag) {
      const double c = Correlation(want.data() + at, got.data() + lag, n);
      if (c > best) best = c, best_lag = lag;
    }
    double energy = 0;
    for (size_t i = 0; i < n; ++i) energy += double(want[at + i]) * want[at + i];
    if (energy < 1e3 * n) continue;  // a silent buffer proves nothing
    ++voiced;
    printf("buffer %zu: correlation %.4f at sample %zu\n", at / n, best, best_lag);
    if (best <= 0.9) {
      ++missed;
      continue;
    }
    from = best_lag + n - n / 8;
    to = best_lag + n + 8000;  // at most a second's gap
  }
  printf("%zu of %zu buffers with sound found\n", voiced - missed, voiced);
  return voiced > 0 && missed <= 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 10 && strcmp(argv[1], "build") == 0) return Build(argv + 2);
  if (argc == 5 && strcmp(argv[1], "compare") == 0) return Compare(argv + 2);
  if (argc == 4 && strcmp(argv[1], "expect") == 0) return Expect(argv + 2);
  fprintf(stderr, "usage: selfplaying_tool build|compare ...\n");
  return 2;
}
