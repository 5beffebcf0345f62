#include "file_head.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

#include "ansi_text.h"
#include "tables.h"

namespace ambrel {
namespace {

// The file read in blocks as they are needed, with the bounds a mapped file
// has: its head, its last frame and its tag are all this reading takes of a
// file, and mapping a whole file costs more than reading those.
class BlockSource final : public ByteSource {
 public:
  explicit BlockSource(std::unique_ptr<ByteSource> file) : file_(std::move(file)) { size_ = file_->Size(); }
  int32_t Read(void* dest, int32_t count) override {
    auto* out = static_cast<uint8_t*>(dest);
    int32_t done = 0;
    while (done < count && position_ < size_) {
      if ((position_ < blockStart_ || position_ >= blockStart_ + blockBytes_) && !Fill()) return done > 0 ? done : -1;
      const int32_t n = std::min(count - done, blockStart_ + blockBytes_ - position_);
      std::memcpy(out + done, block_ + (position_ - blockStart_), static_cast<size_t>(n));
      done += n;
      position_ += n;
    }
    return done;
  }
  int32_t Seek(int32_t offset, int origin) override {
    const int64_t to = int64_t{origin == 0 ? 0 : origin == 1 ? position_ : size_} + offset;
    if (to < 0 || to > size_) return -1;
    position_ = static_cast<int32_t>(to);
    return position_;
  }

 private:
  static constexpr int32_t kBlockBytes = 32768;
  bool Fill() {
    blockStart_ = position_ / kBlockBytes * kBlockBytes;
    blockBytes_ = 0;
    if (file_->Seek(blockStart_, 0) != blockStart_) return false;
    const int32_t want = std::min(kBlockBytes, size_ - blockStart_);
    while (blockBytes_ < want) {
      const int32_t n = file_->Read(block_ + blockBytes_, want - blockBytes_);
      if (n <= 0) break;
      blockBytes_ += n;
    }
    return position_ < blockStart_ + blockBytes_;
  }
  std::unique_ptr<ByteSource> file_;
  int32_t position_ = 0, blockStart_ = 0, blockBytes_ = 0;
  uint8_t block_[kBlockBytes];
};

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The counts of a VBR header in the body of the current frame: the frames
// after that frame, and the bytes of all frames from that frame's first
// byte. Xing (and LAME's "Info") sits right after the side information and
// the CRC word; Fraunhofer's VBRI 32 bytes after the frame header.
bool VbrHeaderCounts(const FrameHeader& header, const BitStream& stream, uint32_t& frames, uint32_t& bytes) {
  const uint8_t* body = stream.FrameBody();
  const int32_t size = stream.FrameBodySize();
  const bool single = header.mode == 3;
  const int32_t side = header.version == kMpeg1 ? (single ? 17 : 32) : (single ? 9 : 17);
  int32_t at = side + (header.protectionBit == 0 ? 2 : 0);
  if (at + 16 <= size && (std::memcmp(body + at, "Xing", 4) == 0 || std::memcmp(body + at, "Info", 4) == 0)) {
    const uint32_t flags = BigEndian32(body + at + 4);
    if ((flags & 3) != 3) return false;  // both counts are needed
    frames = BigEndian32(body + at + 8);
    bytes = BigEndian32(body + at + 12);
    return true;
  }
  at = 32;
  if (at + 18 <= size && std::memcmp(body + at, "VBRI", 4) == 0) {
    bytes = BigEndian32(body + at + 10);
    frames = BigEndian32(body + at + 14);
    return true;
  }
  return false;
}

// `count` bytes of the data from `offset`, read past the decoder's window.
bool ReadAt(BitStream& stream, int64_t offset, uint8_t* dest, int32_t count) {
  int32_t got = 0;
  return offset >= 0 && offset <= INT32_MAX && stream.Seek(static_cast<int32_t>(offset), 0, true) == offset &&
         stream.Read(dest, count, true, false, got) && got == count;
}

// Whether 4 bytes would pass the search for a later frame's header: the
// sync word, the first frame's sampling-frequency index and its
// single-channel mode.
bool MatchesFirstFrame(const FrameHeader& header, const uint8_t* b) {
  return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && ((b[2] >> 2) & 3) == header.sampleRateIndex &&
         ((b[3] >> 6) == 3) == (header.mode == 3);
}

// What the scan of a variable file counts (frames, total time and the sum
// of the frame lengths that give the mean), told by the file's VBR header
// instead of walking it. Loading a variable file walks every frame: the
// frame count it keeps is the index of the last header found, the time the
// sum of every frame's milliseconds, and at the 44.1 kHz family the lengths
// of the frames before the last one give the mean. With the VBR header's
// frame 0 and `frames` frames after it, `bytes` long in all and followed by
// nothing or an ID3v1 tag, those are `frames`, `frames` + 1 frame times,
// and `bytes` less the last frame, which is found just before the end.
// The stream is on frame 0; false when the file is not as its VBR header
// says, or the walk would run past the frame-size table.
bool CountsFromVbrHeader(const FrameHeader& header, BitStream& stream, int32_t& frames, int32_t& totalTime,
                         int64_t& frameLengthSum) {
  uint32_t vbrFrames = 0, vbrBytes = 0;
  if (!VbrHeaderCounts(header, stream, vbrFrames, vbrBytes) || vbrFrames == 0) return false;
  const int64_t start = stream.HeaderOffset();
  const int64_t end = start + vbrBytes;
  const int64_t length = stream.DataLength();
  const int64_t walked = int64_t{vbrFrames} + 1;
  const int32_t firstLength = header.frameSize + 4;
  const int32_t shortest = FrameLength(header.version, header.layer, 1, header.sampleRateIndex, 0);
  const int32_t longest = FrameLength(header.version, header.layer, 14, header.sampleRateIndex, 1);
  if (start < 0 || end > length || walked * shortest > vbrBytes || walked * longest < vbrBytes) return false;

  // After the last frame: the end of the data, or an ID3v1 tag in which no
  // header could be found.
  const int64_t after = length - end;
  if (after != 0) {
    uint8_t tag[128];
    if (after != 128 || !ReadAt(stream, end, tag, 128) || std::memcmp(tag, "TAG", 3) != 0) return false;
    for (int i = 0; i + 4 <= 128; ++i)
      if (MatchesFirstFrame(header, tag + i)) return false;
  }

  // The last frame: the one header before the end whose frame ends there.
  const int64_t from = std::max(start + firstLength, end - (BitStream::kMaxFrameBody + 4));
  if (end - from < 4) return false;
  uint8_t tail[BitStream::kMaxFrameBody + 4];
  const auto tailBytes = static_cast<int32_t>(end - from);
  if (!ReadAt(stream, from, tail, tailBytes)) return false;
  int32_t lastLength = 0, found = 0;
  for (int32_t i = 0; i + 4 <= tailBytes; ++i) {
    const uint8_t* b = tail + i;
    const int layerBits = (b[1] >> 1) & 3, bitrateIndex = b[2] >> 4;
    if (!MatchesFirstFrame(header, b) || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15) continue;
    if (FrameLength(header.version, 4 - layerBits, bitrateIndex, header.sampleRateIndex, (b[2] >> 1) & 1) !=
        tailBytes - i)
      continue;
    ++found;
    lastLength = tailBytes - i;
    if (4 - layerBits != header.layer) return false;  // every frame takes the first frame's time
  }
  if (found != 1) return false;

  // At the 44.1 kHz family the walk keeps each frame's length in a table
  // made for 4 times the frames the first frame's length suggests; beyond
  // it the count stops growing.
  const bool table = header.sampleRateIndex == 0;
  if (table && int64_t{vbrFrames} >=
                   std::min(4 * int64_t{header.FramesApprox4(stream)} + 256, FrameHeader::kMaxTableEntries))
    return false;

  frames = static_cast<int32_t>(vbrFrames);
  double totalMs = 0.0;
  const double ms = header.MsPerFrame();
  for (int64_t i = 0; i < walked; ++i) totalMs += ms;  // as the walk adds them up
  totalTime = static_cast<int32_t>(std::min(std::nearbyint(totalMs), double{INT32_MAX}));
  frameLengthSum = table ? int64_t{vbrBytes} - lastLength : -1;
  return true;
}

}  // namespace

int32_t EstimatedFrames(const FrameHeader& header, const BitStream& stream) {
  return static_cast<int32_t>((int64_t{header.FramesApprox5(stream)} + header.FramesApprox4(stream)) / 2);
}

bool TestVariableBitRate(FrameHeader& header, BitStream& stream, bool& variable) {
  variable = false;
  const int32_t first = header.BitrateKbps();
  for (int i = 0; i < 50; ++i) {
    if (!header.ReadHeader(stream)) break;
    if (header.BitrateKbps() != first) {
      variable = true;
      break;
    }
  }
  return header.Seek(stream, 0);
}

void DescribeFile(const FrameHeader& header, const BitStream& stream, int32_t frames, int32_t totalTime,
                  bool variable, int64_t frameLengthSum, TMpegFileInfo& info) {
  std::memset(&info, 0, sizeof info);
  info.Version = header.version;
  info.Layer = header.layer;
  info.Mode = header.mode;
  info.Frames = frames;
  info.BitRate = variable ? 0 : header.BitrateKbps();
  if (totalTime > 0) {
    info.Time = totalTime;
  } else {
    float ms = static_cast<float>(header.FramesApprox4(stream)) * static_cast<float>(header.MsPerFrame());
    info.Time = static_cast<int32_t>(std::min(ms, 2147483520.0f));
  }
  info.FrameTime = header.MsPerFrame();
  info.SampleRate = SampleRateHz(kMpeg1, header.sampleRateIndex);
  info.PlayBackRate = header.SampleRate();
  if (variable && frameLengthSum >= 0 && frames > 0) {
    info.FrameSize = static_cast<int32_t>(frameLengthSum / frames);
  } else {
    info.FrameSize = header.frameSize + header.padding + 4;
  }
}

HeadAnswer ReadFileHead(const std::string& fileName, TMpegFileInfo& info, bool* riff) {
  if (riff) *riff = false;
  std::string resource;
  if (ResourceName(fileName, resource)) return HeadAnswer::kUnknown;
  if (fileName.empty() || !FileExists(fileName)) return HeadAnswer::kNotMpeg;
  // A scan file beside the file gives the frame count and time instead.
  if (FileExists(ChangeFileExt(fileName, ".scn"))) return HeadAnswer::kUnknown;
  try {
    // The first frame and the variable-bit-rate test, as loading reads them.
    std::unique_ptr<ByteSource> file = OpenFileSource(fileName);
    if (!file) return HeadAnswer::kNotMpeg;
    std::unique_ptr<BitStream> stream =
        BitStream::Open(std::make_unique<BlockSource>(std::move(file)), StreamOptions(), false);
    if (riff) {
      uint8_t start[4];
      *riff = ReadAt(*stream, 0, start, 4) && std::memcmp(start, "RIFF", 4) == 0;
      stream->Seek(0, 0, true);
    }
    FrameHeader header;
    bool variable = false;
    if (!header.ReadHeader(*stream)) return HeadAnswer::kNotMpeg;
    if (header.layer == 3 && !TestVariableBitRate(header, *stream, variable)) return HeadAnswer::kNotMpeg;

    int32_t frames = EstimatedFrames(header, *stream), totalTime = 0;
    int64_t frameLengthSum = -1;
    // A variable file holds at least the two headers that differ, so its
    // walk counts at least one frame.
    if (variable && !CountsFromVbrHeader(header, *stream, frames, totalTime, frameLengthSum)) {
      DescribeFile(header, *stream, frames, 0, variable, -1, info);
      return HeadAnswer::kMpeg;
    }
    if (frames <= 0) return HeadAnswer::kNotMpeg;
    DescribeFile(header, *stream, frames, totalTime, variable, frameLengthSum, info);
    FindId3Tag(*stream, info.TagData);
    return HeadAnswer::kInfo;
  } catch (const std::exception&) {
    // Out of memory for the frame table: loading would fail the same way.
    return HeadAnswer::kNotMpeg;
  }
}

bool FindId3Tag(BitStream& stream, uint8_t* dest) {
  const int32_t remembered = stream.Seek(0, 1, false);
  // The window ends exactly where the data ends, 3 to 6 bytes after the
  // start of a tag that closes the data; it starts on a 4-byte boundary so
  // that a decode callback sees whole words.
  const int64_t start = ((int64_t{stream.DataLength()} - 128 - 3) / 4) * 4;
  uint8_t window[257];
  int32_t got = 0;
  bool found = false;
  uint8_t tag[128];
  if (start >= 0 && stream.Seek(static_cast<int32_t>(start), 0, false) >= 0 &&
      stream.Read(window, sizeof window, false, true, got)) {
    auto upper = [](uint8_t c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; };
    for (int32_t i = 0; i < 128 && i + 128 <= got; ++i) {
      if (upper(window[i]) == 'T' && upper(window[i + 1]) == 'A' && upper(window[i + 2]) == 'G') {
        std::memcpy(tag, window + i, sizeof tag);
        found = true;
        break;
      }
    }
  }
  if (remembered < 0 || stream.Seek(remembered, 0, false) < 0) found = false;
  if (found) std::memcpy(dest, tag, sizeof tag);
  return found;
}

}  // namespace ambrel
