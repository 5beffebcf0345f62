// libFuzzer target over the whole decoder library as a player calls it, on
// a file of arbitrary bytes: information, the tag, open, reads, seeks to
// any frame, reset, close, and the handle cleared and used again; and the
// frame scan, which writes the scan file that the second load reads, and
// runs once more while the file is open. Every call answers; the buffers it
// fills are never overrun; the scan's progress only rises, from 0 to 100.
//
// Input: byte 0: bit 0 exact positioning, bits 1-2 the channel mode, bit 3
// a trailing header of 128 bytes, bit 4 the stream within the file (start
// and length from bytes 1 and 2), bit 5 a decode callback, bit 6 the scan
// while open writes the scan file too; the rest is the file.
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

struct ScanProgress {
  int calls = 0;
  int32_t last = 0;
};

void MPEG_CALL Progress(int32_t percent, void* data) {
  auto* progress = static_cast<ScanProgress*>(data);
  if (percent < progress->last || percent > 100) abort();
  progress->last = percent;
  ++progress->calls;
}

// Scans the loaded file. A scan that succeeds has called the progress once
// per frame and then with 100; with a decode callback it does nothing.
void Scan(HMPEG h, bool writeScanFile, bool decodeCallback) {
  ScanProgress progress;
  const int32_t result = mpeg_ScanFile(h, writeScanFile, &progress, Progress);
  if (decodeCallback ? result != 0 || progress.calls != 0
                     : result == 0 && (progress.calls < 2 || progress.last != 100))
    abort();
}

int32_t Le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
  return int32_t(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const std::string path = fuzzfiles::PathOf("song.mp3"), scanPath = fuzzfiles::PathOf("song.scn");
  // The scan file of the last input would be loaded with this one.
  fuzzfiles::Remove(scanPath);
  if (!fuzzfiles::WriteAll(path, data + 3, size - 3)) return 0;
  const bool decodeCallback = flags & 32;

  int32_t error = 0;
  HMPEG h = mpeg_Init(&error, nullptr, nullptr);
  if (!h) return 0;
  int64_t seen = 0;
  mpeg_SetExactPosition(h, flags & 1);
  mpeg_SetChannelMode(h, (flags >> 1) & 3);
  if (flags & 8) mpeg_SetTrailingHeader(h, 128);
  if (flags & 16) mpeg_SetFileOffset(h, data[1] * 16, data[2] * 64);
  if (decodeCallback) mpeg_SetDecodeCallback(h, Decoded, &seen);

  for (int pass = 0; pass < 2; ++pass) {
    if (mpeg_SetFileName(h, path.c_str()) != 0) break;
    TMpegFileInfo info;
    const int32_t infoResult = mpeg_GetFileInfo(h, &info);
    // The second load reads the scan file the first one wrote: its frame
    // lengths are the frames, its total the time.
    if (pass == 1 && !decodeCallback) {
      const std::string scanFile = fuzzfiles::ReadAll(scanPath);
      if (scanFile.size() >= 8 && (infoResult != 0 || info.Frames != int32_t((scanFile.size() - 4) / 4) ||
                                   (Le32(scanFile, 0) > 0 && info.Time != Le32(scanFile, 0))))
        abort();
    }
    if (pass == 0) {
      Scan(h, true, decodeCallback);
      mpeg_GetFileInfo(h, &info);
    }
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
      // A scan in the middle of playing hands the open stream a new frame
      // table.
      if (pass == 1) Scan(h, flags & 64, decodeCallback);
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
    if (mpeg_ScanFile(h, 1, nullptr, nullptr) != (decodeCallback ? 0 : MPEG_ERR_NOT_FOUND)) abort();
  }
  char text[32];
  for (int32_t code : {error, -1, -5, -10, -100, 1}) mpeg_GetErrorText(code, text, sizeof text - 1);
  mpeg_Done(&h);
  return 0;
}
