// libFuzzer target over the whole decoder library as a player calls it, on
// a file of arbitrary bytes: information, the tag, open, reads, seeks to
// any frame, reset, close, and the handle cleared and used again. Every
// call answers; the buffers it fills are never overrun.
//
// Input: byte 0: bit 0 exact positioning, bits 1-2 the channel mode, bit 3
// a trailing header of 128 bytes, bit 4 the stream within the file (start
// and length from bytes 1 and 2), bit 5 a decode callback; the rest is the
// file.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_files.h"
#include "mpegaudio.h"

namespace {

void MPEG_CALL Decoded(void* buffer, int32_t bytes, void* seen) {
  if (bytes < 0 || (bytes > 0 && !buffer)) abort();
  *static_cast<int64_t*>(seen) += bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const std::string path = fuzzfiles::PathOf("song.mp3");
  if (!fuzzfiles::WriteAll(path, data + 3, size - 3)) return 0;

  int32_t error = 0;
  HMPEG h = mpeg_Init(&error, nullptr, nullptr);
  if (!h) return 0;
  int64_t seen = 0;
  mpeg_SetExactPosition(h, flags & 1);
  mpeg_SetChannelMode(h, (flags >> 1) & 3);
  if (flags & 8) mpeg_SetTrailingHeader(h, 128);
  if (flags & 16) mpeg_SetFileOffset(h, data[1] * 16, data[2] * 64);
  if (flags & 32) mpeg_SetDecodeCallback(h, Decoded, &seen);

  for (int pass = 0; pass < 2; ++pass) {
    if (mpeg_SetFileName(h, path.c_str()) != 0) break;
    TMpegFileInfo info;
    mpeg_GetFileInfo(h, &info);
    // At most MaxLen characters, then a zero: nothing past MaxLen + 1.
    char name[16];
    memset(name, 0x55, sizeof name);
    mpeg_GetFileName(h, name, 8);
    if (memchr(name, 0, 9) == nullptr || name[9] != 0x55) abort();
    mpeg_GetEmpty(h);
    TChannelMode channelMode;
    mpeg_GetChannelMode(h, &channelMode);
    uint8_t tag[129];
    tag[128] = 0x55;
    mpeg_ReadID3Tag(h, tag);
    if (tag[128] != 0x55) abort();
    if (mpeg_OpenFile(h) == 0) {
      // A player's buffer, a little larger than asked, to see overruns.
      std::vector<uint8_t> pcm(4608 + 1, 0x55);
      for (int32_t ask : {4608, 1, 4607, 2304}) {
        mpeg_ReadDataBytes(h, pcm.data(), ask);
        if (pcm[4608] != 0x55) abort();
      }
      const int32_t frames = info.Frames;
      for (int32_t to : {frames / 2, frames - 1, frames, frames + 1, -1, int32_t(data[1]), 0x7FFFFFFF}) {
        mpeg_SetPosition(h, to);
        mpeg_GetPosition(h);
        mpeg_ReadDataBytes(h, pcm.data(), 4608);
      }
      mpeg_ResetFile(h);
      for (int reads = 0; reads < 64 && !mpeg_GetDone(h); ++reads) mpeg_ReadDataBytes(h, pcm.data(), 4608);
      if (pcm[4608] != 0x55) abort();
      mpeg_CloseFile(h);
    }
    // The handle cleared and used again, as the player does between files.
    mpeg_Clear(h);
  }
  char text[32];
  for (int32_t code : {error, -1, -5, -10, -100, 1}) mpeg_GetErrorText(code, text, sizeof text - 1);
  mpeg_Done(&h);
  return 0;
}
