// The byte source of one loaded file or resource: finds frame headers by
// their sync word, loads one frame body at a time and hands out its bits,
// most significant first. With a decode callback, data passes through a
// read-ahead window so that the callback sees large blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "byte_source.h"
#include "mpegaudio.h"

namespace ambrel {

// How a stream is set up: the handle's settings at the time a file is loaded.
struct StreamOptions {
  TMpegDecodeCallback callback = nullptr;
  void* callbackData = nullptr;
  bool exact = false;          // keep the known-frame index up to date
  int32_t trailingBytes = 0;   // bytes after the last frame (a tag)
  int32_t length = -1;         // bytes of the file that belong to the data; <= 0: all
  int32_t startOffset = -1;    // where the data starts; -1: the file's start
};

class BitStream {
 public:
  static constexpr int32_t kMaxFrameBody = 1732;
  static constexpr int32_t kWindowSize = 16384;

  // Opens `name` (a file, or "RESOURCE://" and a resource name). Null on
  // failure, with the reason in `error`.
  static std::unique_ptr<BitStream> Open(const std::string& name, const StreamOptions& options,
                                         std::string& error);
  // Over a source that is already open (memory, tests); `fromResource` says
  // whether it stands for a resource.
  static std::unique_ptr<BitStream> Open(std::unique_ptr<ByteSource> source,
                                         const StreamOptions& options, bool fromResource);

  // Reads Count bytes. Direct bypasses the window; Filter hands new raw
  // blocks to the decode callback. `got` receives the bytes delivered.
  bool Read(void* dest, int32_t count, bool direct, bool filter, int32_t& got);
  // Origin 0 start, 1 current, 2 end; the new position or -1.
  int32_t Seek(int32_t offset, int origin, bool direct);

  // Searches the next frame header: unlocked, the first one of the data;
  // locked, the next one that matches the locked pattern.
  bool FindHeader(uint32_t& header, bool locked);
  // Loads the frame body of `size` bytes; the bit position goes to its start.
  bool ReadFrame(int32_t size);
  // The next n bits (1 to 16) of the frame body; bits past its end read 0.
  uint32_t GetBits(int n);
  // Locks the sync word, the sampling-frequency index and single-channel.
  void SetSyncPattern(uint32_t header);

  int32_t DataLength() const { return length_; }
  int32_t StartOffset() const { return startOffset_; }
  int32_t FirstFrameOffset() const { return firstFrameOffset_; }
  int32_t TrailingBytes() const { return trailingBytes_; }
  int32_t Alignment() const { return alignment_; }
  bool Exact() const { return exact_; }
  bool FromResource() const { return fromResource_; }
  bool HasCallback() const { return callback_ != nullptr; }

  // Index of the frame whose header was found last, from 0; -1 before one.
  int32_t frameIndex = -1;
  // Highest frame index whose length the frame-size table holds; -1: none.
  int32_t knownFrameIndex = -1;
  // Where the header found last starts (a position for Seek with origin 0).
  int32_t HeaderOffset() const { return headerOffset_; }
  // Where the search for the first header starts: the data's start, or the
  // end of an ID3v2 tag in front of it.
  int32_t SearchStart() const { return searchStart_; }

  // The loaded frame body (after the 4 header bytes, CRC word included)
  // and the bit position of GetBits in it.
  const uint8_t* FrameBody() const { return frame_; }
  int32_t FrameBodySize() const { return frameSize_; }
  int32_t BitPosition() const { return bitPosition_; }

 private:
  BitStream() = default;
  void Setup(std::unique_ptr<ByteSource> source, const StreamOptions& options, bool memoryMode);

  bool RawRead(void* dest, int32_t count, int32_t& got);
  int32_t RawSeek(int32_t offset, int origin);
  bool WindowRead(uint8_t* dest, int32_t count, bool filter, int32_t& got);
  void Filter(uint8_t* block, int32_t bytes);

  std::unique_ptr<ByteSource> source_;
  const uint8_t* memory_ = nullptr;  // set in memory mode
  int32_t memoryPosition_ = 0;
  int32_t firstFrameOffset_ = 0;
  int32_t trailingBytes_ = 0;
  int32_t startOffset_ = -1;
  int32_t length_ = 0;
  bool fromResource_ = false;
  bool exact_ = false;

  TMpegDecodeCallback callback_ = nullptr;
  void* callbackData_ = nullptr;
  int32_t alignment_ = 1;
  bool decodedRiff_ = false;

  // Where the search for the first header started: the data's start, or
  // the end of an ID3v2 tag in front of the first frame. Its 4096-byte
  // limit counts from here for every candidate.
  int32_t searchStart_ = 0;

  int32_t headerOffset_ = -1;
  uint32_t syncPattern_ = 0;
  bool singleChannelLock_ = false;

  uint8_t frame_[kMaxFrameBody + 16] = {};
  int32_t frameSize_ = 0;
  int32_t bitPosition_ = 0;  // in bits from the body's start

  uint8_t window_[kWindowSize] = {};
  int32_t windowFileOffset_ = 0;
  int32_t windowFill_ = 0;
  int32_t windowPosition_ = 0;
};

}  // namespace ambrel
