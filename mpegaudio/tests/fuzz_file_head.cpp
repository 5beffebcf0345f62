// libFuzzer target over the reading of a file's head (ReadFileHead), held
// against loading the whole file as the explorer does (mpeg_SetFileName,
// mpeg_OpenFile, mpeg_GetFileInfo on a fresh handle).
//
// What the head promises, and all this target holds it to:
// - "not MPEG": loading fails;
// - "MPEG" (counts only a walk gives): the file is variable and loads, with
//   the format (version, layer, rates, bit rate, mode) of loading;
// - "info": the file loads, and its record is loading's byte for byte,
//   except where a variable file's VBR header lies about its counts: then
//   only its format, frame time and ID3v1 tag are loading's. A VBR header
//   tells the truth when walking the frames from the first reads exactly
//   its frame count plus one frames, one right behind the other, each of
//   the first frame's duration, the last ending where its byte count ends.
//
// Input: the file, as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bit_stream.h"
#include "file_head.h"
#include "frame_header.h"
#include "fuzz_files.h"
#include "load_whole.h"
#include "mpegaudio.h"

namespace {

using ambrel::HeadAnswer;
using mpegtest::LoadWhole;

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The counts of the VBR header in the first frame, read from the file's
// bytes as the formats lay them out: a Xing (or "Info") header right after
// the side information and the CRC word decides, with its frame and byte
// fields both present; without one, a VBRI header 32 bytes into the body.
bool VbrCounts(const std::vector<uint8_t>& file, int64_t frameStart, const ambrel::FrameHeader& first,
               uint32_t& frames, uint32_t& bytes) {
  const int64_t body = frameStart + 4;
  const int64_t bodyEnd = frameStart + first.frameSize + 4;
  auto holds = [&](int64_t at, int64_t n) { return at + n <= bodyEnd && at + n <= int64_t(file.size()); };
  const bool single = first.mode == 3;
  const int64_t side = first.version == 3 ? (single ? 17 : 32) : (single ? 9 : 17);
  int64_t at = body + side + (first.protectionBit == 0 ? 2 : 0);
  if (holds(at, 16) && (std::memcmp(&file[size_t(at)], "Xing", 4) == 0 || std::memcmp(&file[size_t(at)], "Info", 4) == 0)) {
    if ((BigEndian32(&file[size_t(at + 4)]) & 3) != 3) return false;
    frames = BigEndian32(&file[size_t(at + 8)]);
    bytes = BigEndian32(&file[size_t(at + 12)]);
    return true;
  }
  at = body + 32;
  if (holds(at, 18) && std::memcmp(&file[size_t(at)], "VBRI", 4) == 0) {
    bytes = BigEndian32(&file[size_t(at + 10)]);
    frames = BigEndian32(&file[size_t(at + 14)]);
    return true;
  }
  return false;
}

// Whether the first frame's VBR header tells the truth about the file (see
// the top of this file), by walking its frames with the decoder's own frame
// reader.
bool VbrHeaderIsTrue(const std::vector<uint8_t>& file) {
  std::unique_ptr<ambrel::BitStream> stream = ambrel::BitStream::Open(
      ambrel::OpenMemorySource(file.data(), int32_t(file.size())), ambrel::StreamOptions(), false);
  ambrel::FrameHeader header;
  if (!header.ReadHeader(*stream)) return false;
  const int64_t start = stream->HeaderOffset();
  uint32_t vbrFrames = 0, vbrBytes = 0;
  if (start < 0 || !VbrCounts(file, start, header, vbrFrames, vbrBytes)) return false;
  const double ms = header.MsPerFrame();
  int64_t walked = 1, end = start + header.frameSize + 4;
  while (header.ReadHeader(*stream)) {
    if (stream->HeaderOffset() != end || header.MsPerFrame() != ms || walked > int64_t{vbrFrames}) return false;
    end += header.frameSize + 4;
    ++walked;
  }
  return walked == int64_t{vbrFrames} + 1 && end == start + int64_t{vbrBytes};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzfiles::PathOf("song.mp3");
  if (!fuzzfiles::WriteAll(path, data, size)) return 0;
  const std::vector<uint8_t> file(data, data + size);

  TMpegFileInfo head{}, whole{};
  bool riff = true;
  const HeadAnswer answer = ambrel::ReadFileHead(path, head, &riff);
  if (riff != (size >= 4 && std::memcmp(data, "RIFF", 4) == 0)) abort();
  const bool loads = LoadWhole(path, whole);
  // Bytes 0 to 17: version, layer, the two rates, bit rate and mode.
  constexpr size_t kFormat = offsetof(TMpegFileInfo, Frames);
  const bool sameFormat = std::memcmp(&head, &whole, kFormat) == 0;
  const int32_t bitRate = whole.BitRate;  // 0: variable
  switch (answer) {
    case HeadAnswer::kNotMpeg:
      if (loads) abort();
      break;
    case HeadAnswer::kMpeg:
      if (!loads || !sameFormat || bitRate != 0) abort();
      break;
    case HeadAnswer::kInfo:
      if (!loads || !sameFormat) abort();
      if (std::memcmp(&head, &whole, sizeof head) == 0) break;
      // Only a lying VBR header of a variable file excuses the counts.
      if (bitRate != 0 || VbrHeaderIsTrue(file)) abort();
      if (std::memcmp(&head.FrameTime, &whole.FrameTime, sizeof head.FrameTime) != 0 ||
          std::memcmp(head.TagData, whole.TagData, sizeof head.TagData) != 0)
        abort();
      break;
    case HeadAnswer::kUnknown:
      abort();  // neither a resource nor a file with a scan file beside it
  }
  return 0;
}
