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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 10 && strcmp(argv[1], "build") == 0) return Build(argv + 2);
  if (argc == 4 && strcmp(argv[1], "expect") == 0) return Expect(argv + 2, nullptr);
  if (argc == 6 && strcmp(argv[1], "expect") == 0) return Expect(argv + 2, argv + 4);
  fprintf(stderr, "usage: selfplaying_tool build|expect ...\n");
  return 2;
}
