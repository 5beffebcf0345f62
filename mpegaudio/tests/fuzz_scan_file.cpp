// libFuzzer entry over the scan file: a small stream of silent Layer III
// frames is loaded with a scan file made of the input beside it, then
// opened, positioned and read as a player would. The scan file's total time
// and frame lengths are believed by the loader, so whatever they say must
// leave every call safe.
//
// Input: byte 0 chooses exact positioning (bit 0), mixed bit rates (bit 1)
// and the channel mode (bits 2-3); byte 1 the number of frames (1 to 64) and
// byte 2 where to seek; the rest is the scan file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "mpegaudio.h"
#include "synthetic.h"

namespace {

// MPEG-1 Layer III at 44.1 kHz: bytes of a frame at a bit-rate index.
int FrameBytes(int bitrateIndex) {
  static const int kbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  return 144000 * kbps[bitrateIndex] / 44100;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const int frames = 1 + data[1] % 64;
  const uint8_t seek = data[2];

  std::vector<uint8_t> stream;
  mpegtest::FrameSpec spec;
  spec.mode = 3;
  for (int n = 0; n < frames; ++n) {
    spec.bitrateIndex = (flags & 2) ? 1 + (n * 7) % 14 : 9;
    mpegtest::AppendFrame(stream, spec, FrameBytes(spec.bitrateIndex), n);
  }
  const std::string mp3 = fuzzfiles::PathOf("stream.mp3"), scn = fuzzfiles::PathOf("stream.scn");
  if (!fuzzfiles::WriteAll(mp3, stream.data(), stream.size()) || !fuzzfiles::WriteAll(scn, data + 3, size - 3))
    return 0;

  int32_t error = 0;
  HMPEG h = mpeg_Init(&error, nullptr, nullptr);
  if (!h) return 0;
  mpeg_SetExactPosition(h, flags & 1);
  mpeg_SetChannelMode(h, (flags >> 2) & 3);
  if (mpeg_SetFileName(h, mp3.c_str()) == 0) {
    TMpegFileInfo info;
    mpeg_GetFileInfo(h, &info);
    if (mpeg_OpenFile(h) == 0) {
      std::vector<uint8_t> pcm(4608);
      mpeg_ReadDataBytes(h, pcm.data(), int32_t(pcm.size()));
      const int32_t count = info.Frames;
      for (int32_t to : {int32_t(seek) % (frames + 2), count / 2, count - 1, count, count + 1, int32_t(seek) * 1000}) {
        mpeg_SetPosition(h, to);
        mpeg_GetPosition(h);
        mpeg_ReadDataBytes(h, pcm.data(), int32_t(pcm.size()));
      }
      for (int reads = 0; reads < 200 && !mpeg_GetDone(h); ++reads)
        mpeg_ReadDataBytes(h, pcm.data(), int32_t(pcm.size()));
      mpeg_CloseFile(h);
    }
  }
  mpeg_Done(&h);
  return 0;
}
