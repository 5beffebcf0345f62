// The header of the current frame: reads and checks it, locks the pattern
// that later headers must match, derives frame length, subband count and
// timing, keeps the optional frame-size table and positions the stream on
// a given frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bit_stream.h"
#include "crc16.h"

namespace ambrel {

// Length in bytes, header included, of a frame with these header fields.
int32_t FrameLength(int version, int layer, int bitrateIndex, int rateIndex, int padding);

class FrameHeader {
 public:
  // A frame-size table never grows beyond this many entries (a 64 MB table
  // would describe a file of far more than 4 GB).
  static constexpr int64_t kMaxTableEntries = 16 * 1024 * 1024;

  // Finds, checks and parses the next header and loads its frame body.
  bool ReadHeader(BitStream& stream);

  std::string BitrateText() const;
  int32_t BitrateKbps() const;
  double MsPerFrame() const;
  int32_t SampleRate() const;  // the true rate in Hz

  // Frames in the data, estimated from the current frame's length without
  // (4) and with (5) one more padding byte.
  int32_t FramesApprox4(const BitStream& stream) const;
  int32_t FramesApprox5(const BitStream& stream) const;
  float TotalMsApprox(const BitStream& stream) const;

  // Places the stream so that frame `frame` has just been read. A file with
  // fewer frames than that is placed on its last frame; the stream's frame
  // index tells where it landed.
  bool Seek(BitStream& stream, int32_t frame);
  // Frames whose start has been seen so far.
  int32_t FramesSeen() const { return static_cast<int32_t>(starts_.size()); }

  // Replaces the frame-size table with `count` entries (and room for 512
  // more); no table when source is null or count is 0.
  void SetFrameTable(const int32_t* source, int32_t count);
  bool HasFrameTable() const { return !table_.empty(); }
  int32_t FrameTableSize() const { return static_cast<int32_t>(table_.size()); }
  // Entry i, or 0 beyond the table.
  int32_t FrameTableEntry(int32_t i) const;
  // Sum of entries 0 to count - 1 (those the table holds).
  int64_t FrameTableSum(int32_t count) const;

  // Fields of the current header.
  int32_t frameSize = 0;       // frame length minus the 4 header bytes
  bool locked = false;
  uint8_t version = 0;         // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  int32_t layer = 0;           // 1, 2 or 3
  int32_t protectionBit = 1;   // 0: a CRC word follows the header
  int32_t bitrateIndex = 0;    // 1 to 14
  int32_t padding = 0;
  int32_t modeExtension = 0;
  uint8_t mode = 0;            // 0 stereo, 1 joint, 2 dual, 3 single channel
  uint8_t sampleRateIndex = 0; // 0, 1 or 2
  int32_t subbandCount = 0;
  int32_t intensityBound = 0;  // first intensity-coded subband in joint stereo
  int32_t mainDataSlots = 0;   // Layer III: bytes of main data in the frame
  int32_t checksum = 0;
  std::unique_ptr<Crc16> crc;  // present while frames carry a CRC word

 private:
  bool Parse(BitStream& stream, uint32_t header);
  bool SeekTo(BitStream& stream, int64_t offset);
  bool SeekSeen(BitStream& stream, int32_t frame);
  bool SeekByTable(BitStream& stream, int32_t frame);

  std::vector<int32_t> table_;
  // Where the header of each frame starts, for the frames read so far in
  // order from the first. Seeks go by it, so that they land on the frame
  // they name whatever lengths, padding or stray bytes came before.
  std::vector<int32_t> starts_;
};

}  // namespace ambrel
