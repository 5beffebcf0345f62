#include "frame_header.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "tables.h"

namespace ambrel {
namespace {

// Header fields by bit position (bit 31 is the first bit of the header).
int VersionBits(uint32_t h) { return (h >> 19) & 3; }
int LayerBits(uint32_t h) { return (h >> 17) & 3; }
int ProtectionBit(uint32_t h) { return (h >> 16) & 1; }
int BitrateIndex(uint32_t h) { return (h >> 12) & 15; }
int RateIndex(uint32_t h) { return (h >> 10) & 3; }
int EmphasisBits(uint32_t h) { return h & 3; }

// A first header found after other bytes is taken only when the frame it
// describes ends where the data ends, at an ID3v1 tag, or at the header of
// a frame of the same version and rate. A sync word inside other data (the frames of a free-
// format stream, whose own headers are refused, or a picture) rarely passes
// that. The stream stays where it was.
bool FollowedByHeader(BitStream& stream, uint32_t h) {
  const int32_t here = stream.Seek(0, 1, true);
  if (here < 4) return true;
  const int64_t next = int64_t{here} - 4 +
                       FrameLength(VersionBits(h), 4 - LayerBits(h), BitrateIndex(h), RateIndex(h), (h >> 9) & 1);
  uint8_t b[4] = {};
  int32_t got = 0;
  const bool seeked = next <= INT32_MAX && stream.Seek(static_cast<int32_t>(next), 0, true) >= 0;
  const bool read = seeked && stream.Read(b, 4, true, false, got) && got == 4;
  stream.Seek(here, 0, true);
  if (!read) return true;  // the data ends there
  if (b[0] == 'T' && b[1] == 'A' && b[2] == 'G') return true;
  const uint32_t n = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && VersionBits(n) == VersionBits(h) && LayerBits(n) != 0 &&
         RateIndex(n) == RateIndex(h);
}

}  // namespace

int32_t FrameLength(int version, int layer, int bitrateIndex, int rateIndex, int padding) {
  const int32_t br = BitRateBps(version, layer, bitrateIndex);
  const int32_t fs = SampleRateHz(version, rateIndex);
  if (layer == 1) return (12 * br / fs + padding) * 4;
  int32_t length = 144 * br / fs;
  // A half-rate Layer III frame carries 576 samples, not 1152.
  if (layer == 3 && version != kMpeg1) length >>= 1;
  return length + padding;
}

bool FrameHeader::ReadHeader(BitStream& stream) {
  uint32_t h = 0;
  if (!locked) {
    // The first header: the first of 50 candidates that passes every test.
    bool found = false;
    for (int candidate = 0; candidate < 50 && !found; ++candidate) {
      stream.frameIndex = -1;
      stream.knownFrameIndex = -1;
      if (!stream.FindHeader(h, false)) return false;
      version = static_cast<uint8_t>(VersionBits(h));
      sampleRateIndex = static_cast<uint8_t>(RateIndex(h));
      protectionBit = ProtectionBit(h);
      bitrateIndex = BitrateIndex(h);
      found = version != kMpegReserved && sampleRateIndex != 3 && LayerBits(h) != 0 &&
              bitrateIndex != 0 && bitrateIndex != 15 && EmphasisBits(h) != 2;
      // A header where the data starts is trusted; one found further on must
      // be followed by another.
      if (found && !stream.HasCallback() && stream.HeaderOffset() != stream.SearchStart())
        found = FollowedByHeader(stream, h);
    }
    if (!found) return false;
    layer = 4 - LayerBits(h);
    stream.SetSyncPattern(h);
    locked = true;
  } else {
    // Later headers: the sync search matched the locked pattern; layer and
    // bit rate may change from frame to frame. Version and rate stay.
    if (!stream.FindHeader(h, true)) return false;
    if (LayerBits(h) == 0 || BitrateIndex(h) == 0 || BitrateIndex(h) == 15) return false;
    layer = 4 - LayerBits(h);
    protectionBit = ProtectionBit(h);
    bitrateIndex = BitrateIndex(h);
  }
  return Parse(stream, h);
}

bool FrameHeader::Parse(BitStream& stream, uint32_t h) {
  padding = (h >> 9) & 1;
  mode = static_cast<uint8_t>((h >> 6) & 3);
  modeExtension = (h >> 4) & 3;
  intensityBound = mode == 1 ? 4 * modeExtension + 4 : 0;

  // Subbands that carry data: all 32 in Layer I; in Layers II and III the
  // MPEG-1 allocation-table choice by bit rate per channel.
  if (layer == 1) {
    subbandCount = 32;
  } else {
    int d = bitrateIndex;
    if (mode != 3) d = d <= 4 ? 1 : d - 4;
    if (d == 1 || d == 2)
      subbandCount = sampleRateIndex == 2 ? 12 : 8;
    else
      subbandCount = (sampleRateIndex == 1 || (d >= 3 && d <= 5)) ? 27 : 30;
  }
  intensityBound = std::min(intensityBound, subbandCount);

  // Frame length in bytes, header included.
  const int32_t length = FrameLength(version, layer, bitrateIndex, sampleRateIndex, padding);
  mainDataSlots = 0;
  if (layer == 3) {
    int32_t side = version == kMpeg1 ? (mode == 3 ? 17 : 32) : (mode == 3 ? 9 : 17);
    mainDataSlots = length - side - (protectionBit == 0 ? 2 : 0) - 4;
  }
  frameSize = length - 4;

  if (!stream.ReadFrame(frameSize)) return false;
  if (stream.frameIndex == FramesSeen() && FramesSeen() < kMaxTableEntries)
    starts_.push_back(stream.HeaderOffset());

  if (protectionBit == 0) {
    checksum = static_cast<int32_t>(stream.GetBits(16));
    if (!crc) crc = std::make_unique<Crc16>();
    crc->Reset();
    crc->AddBits(h & 0xFFFF, 16);
  } else {
    crc.reset();
  }

  // At the 44.1 kHz family the lengths of frames are kept, so that frame
  // seeks in padded (and variable) streams land on the right frame.
  if (sampleRateIndex == 0) {
    if (table_.empty()) {
      int64_t entries = 4 * int64_t{FramesApprox4(stream)} + 256;
      table_.assign(static_cast<size_t>(std::min(entries, kMaxTableEntries)), 0);
    }
    const int32_t index = stream.frameIndex;
    if (index >= 0 && index < FrameTableSize()) {
      table_[static_cast<size_t>(index)] = frameSize + 4;
    } else if (index >= FrameTableSize()) {
      // Beyond the table's room nothing is known about this frame.
      stream.knownFrameIndex = std::min(stream.knownFrameIndex, FrameTableSize() - 1);
    }
  }
  return true;
}

std::string FrameHeader::BitrateText() const {
  return ambrel::BitRateText(version, layer, bitrateIndex);
}

int32_t FrameHeader::BitrateKbps() const {
  // Read back from the text: "128 kbit/s" gives 128; the texts of the
  // free-format and forbidden indices give 0.
  const std::string text = BitrateText();
  size_t space = text.find(' ', 1);
  if (space == std::string::npos) return 0;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  return end == text.c_str() + space ? static_cast<int32_t>(value) : 0;
}

double FrameHeader::MsPerFrame() const {
  return ambrel::MsPerFrame(version, layer, sampleRateIndex);
}

int32_t FrameHeader::SampleRate() const { return SampleRateHz(version, sampleRateIndex); }

int32_t FrameHeader::FramesApprox4(const BitStream& stream) const {
  int64_t data = int64_t{stream.DataLength()} - stream.FirstFrameOffset() - stream.TrailingBytes();
  int64_t per = int64_t{frameSize} + 4 - padding;
  return data > 0 && per > 0 ? static_cast<int32_t>(data / per) : 0;
}

int32_t FrameHeader::FramesApprox5(const BitStream& stream) const {
  int64_t data = int64_t{stream.DataLength()} - stream.FirstFrameOffset() - stream.TrailingBytes();
  int64_t per = int64_t{frameSize} + 5 - padding;
  return data > 0 && per > 0 ? static_cast<int32_t>(data / per) : 0;
}

float FrameHeader::TotalMsApprox(const BitStream& stream) const {
  return static_cast<float>(FramesApprox4(stream) * MsPerFrame());
}

bool FrameHeader::Seek(BitStream& stream, int32_t frame) {
  frame = std::max(frame, 0);
  if (frame < FramesSeen()) return SeekSeen(stream, frame);
  // A scan file gives the lengths of frames not read yet.
  if (sampleRateIndex == 0 && frame <= stream.knownFrameIndex) return SeekByTable(stream, frame);
  // Walk on from the last frame seen: a position computed from a frame
  // length lands early in padded and variable streams, or inside a frame,
  // whose data may hold a false sync word.
  if (FramesSeen() == 0) return false;
  const int32_t last = FramesSeen() - 1;
  if (!SeekTo(stream, starts_.back())) return false;
  stream.frameIndex = last - 1;
  bool ok;
  do {
    ok = ReadHeader(stream);
  } while (ok && stream.frameIndex < frame);
  if (ok) return true;
  // The data ends before that frame: stop on the last one.
  return SeekSeen(stream, FramesSeen() - 1);
}

bool FrameHeader::SeekTo(BitStream& stream, int64_t offset) {
  offset -= offset % stream.Alignment();
  if (offset < 0 || offset > INT32_MAX) return false;
  return stream.Seek(static_cast<int32_t>(offset), 0, false) >= 0;
}

bool FrameHeader::SeekSeen(BitStream& stream, int32_t frame) {
  if (!SeekTo(stream, starts_[static_cast<size_t>(frame)])) return false;
  stream.frameIndex = frame - 1;
  return ReadHeader(stream);
}

bool FrameHeader::SeekByTable(BitStream& stream, int32_t frame) {
  const int64_t base = std::max(stream.StartOffset(), 0) + int64_t{stream.FirstFrameOffset()};
  if (!SeekTo(stream, base + FrameTableSum(frame))) return false;
  stream.frameIndex = frame - 1;
  return ReadHeader(stream);
}

void FrameHeader::SetFrameTable(const int32_t* source, int32_t count) {
  table_.clear();
  table_.shrink_to_fit();
  if (source == nullptr || count <= 0) return;
  table_.assign(source, source + count);
  table_.resize(static_cast<size_t>(count) + 512, 0);
}

int32_t FrameHeader::FrameTableEntry(int32_t i) const {
  return i >= 0 && i < FrameTableSize() ? table_[static_cast<size_t>(i)] : 0;
}

int64_t FrameHeader::FrameTableSum(int32_t count) const {
  int64_t sum = 0;
  int32_t n = std::min(count, FrameTableSize());
  for (int32_t i = 0; i < n; ++i) sum += table_[static_cast<size_t>(i)];
  return sum;
}

}  // namespace ambrel
