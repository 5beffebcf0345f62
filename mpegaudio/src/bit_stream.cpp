/*
 * Opens a file or program resource through a ByteSource, then finds MPEG audio frame headers,
 * loads one frame body at a time and hands out its bits. Open picks memory mode (the data is
 * mapped or already in memory) or file reads, and Setup resets every position and counter. Every
 * read and seek goes through Read and Seek. Without a decode callback they go straight to RawRead
 * and RawSeek. With one, non-direct reads are served from a 16 KiB window whose new blocks are
 * filtered, and direct reads filter the block just read and empty the window. Locked header
 * searches compare against the pattern that SetSyncPattern stored, and GetBits walks the body that
 * ReadFrame loaded last.
 */
#include "bit_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "ansi_text.h"

namespace ambrel {
namespace {

// True only when at least 4 bytes are there and they equal the four tag characters; no terminating
// zero is compared.
bool Begins(const uint8_t* block, int32_t bytes, const char tag[4]) {
  return bytes >= 4 && std::memcmp(block, tag, 4) == 0;
}

}  // namespace

std::unique_ptr<BitStream> BitStream::Open(const std::string& name, const StreamOptions& options,
                                           std::string& error) {
  // Cleared first, so a successful open leaves `error` empty.
  error.clear();
  std::string resource;
  if (ResourceName(name, resource)) {
    std::string loadError;
    auto source = OpenResourceSource(resource, loadError);
    // An empty loadError means no resource has that name, so a generic message is used in its
    // place.
    if (!source) {
      error = loadError.empty() ? "Resource not found" : loadError;
      return nullptr;
    }
    // Passing true makes the other Open take memory mode and the resource's own size as the
    // length.
    return Open(std::move(source), options, true);
  }
  auto source = OpenFileSource(name);
  if (!source) {
    error = "Datei " + name + " konnte nicht ge\xC3\xB6" "ffnet werden";
    return nullptr;
  }
  return Open(std::move(source), options, false);
}

std::unique_ptr<BitStream> BitStream::Open(std::unique_ptr<ByteSource> source,
                                           const StreamOptions& options, bool fromResource) {
  std::unique_ptr<BitStream> stream(new BitStream());
  stream->fromResource_ = fromResource;
  stream->length_ = options.length;
  bool memoryMode;
  if (fromResource || source->Memory() != nullptr) {
    // A resource (or a buffer) is all in memory; its size is the length.
    stream->length_ = source->Size();
    memoryMode = true;
  } else {
    // Data read from the file's start is mapped; data at an offset is read
    // with file reads.
    memoryMode = options.startOffset <= 0;
    // A length of 0 or less means the whole file, e.g. length -1 on a 5000-byte file gives 5000.
    if (stream->length_ <= 0) stream->length_ = source->Size();
    // If mapping fails, for instance because the length runs past the end of the file, the data is
    // read with file reads.
    if (memoryMode && !source->Map(stream->length_)) memoryMode = false;
  }
  stream->Setup(std::move(source), options, memoryMode);
  return stream;
}

void BitStream::Setup(std::unique_ptr<ByteSource> source, const StreamOptions& options,
                      bool memoryMode) {
  source_ = std::move(source);
  // In file-read mode memory_ stays null, and RawRead and RawSeek use the source's Read and Seek
  // instead.
  memory_ = memoryMode ? source_->Memory() : nullptr;
  callback_ = options.callback;
  callbackData_ = options.callbackData;
  exact_ = options.exact;
  trailingBytes_ = options.trailingBytes;
  startOffset_ = options.startOffset;
  alignment_ = callback_ ? 4 : 1;
  memoryPosition_ = 0;
  firstFrameOffset_ = 0;
  windowFileOffset_ = windowFill_ = windowPosition_ = 0;
  // The (empty) window starts where the data does.
  if (startOffset_ >= 0) windowFileOffset_ = std::max(RawSeek(startOffset_, 0), 0);
  searchStart_ = std::max(startOffset_, 0);
  // -1 so that the first header found, after the increment in FindHeader, has index 0.
  frameIndex = -1;
  knownFrameIndex = -1;
}

bool BitStream::RawRead(void* dest, int32_t count, int32_t& got) {
  got = 0;
  if (memory_ != nullptr) {
    // Memory mode copies at most what is left of length_. Example: length 1000, position 995,
    // count 10 copies 5 bytes and answers true; a count of 0 or a position at the end answers
    // false.
    int32_t n = std::min(count, length_ - memoryPosition_);
    if (n <= 0) return false;
    std::memcpy(dest, memory_ + memoryPosition_, static_cast<size_t>(n));
    memoryPosition_ += n;
    got = n;
    return true;
  }
  // File mode answers false at the end of the file (0) and on a read error (-1).
  if (count <= 0) return false;
  int32_t n = source_->Read(dest, count);
  if (n <= 0) return false;
  got = n;
  return true;
}

int32_t BitStream::RawSeek(int32_t offset, int origin) {
  if (memory_ != nullptr) {
    // The sum is formed in 64 bits, so a large offset cannot wrap. A target outside 0..length_
    // fails and leaves the position unchanged; origin 2 counts from length_, not from the source's
    // size.
    int64_t base = origin == 0 ? 0 : origin == 1 ? memoryPosition_ : length_;
    int64_t to = base + offset;
    if (to < 0 || to > length_) return -1;
    memoryPosition_ = static_cast<int32_t>(to);
    return memoryPosition_;
  }
  return source_->Seek(offset, origin);
}

void BitStream::Filter(uint8_t* block, int32_t bytes) {
  // The callback changes the block in place; empty blocks are not passed to it.
  if (bytes > 0) callback_(block, bytes, callbackData_);
}

bool BitStream::Read(void* dest, int32_t count, bool direct, bool filter, int32_t& got) {
  if (callback_ == nullptr) return RawRead(dest, count, got);
  if (!direct) return WindowRead(static_cast<uint8_t*>(dest), count, filter, got);
  auto* block = static_cast<uint8_t*>(dest);
  bool ok = RawRead(block, count, got);
  // A block that already begins with "RIFF" is left as it is. One that reads "RIFF" only after
  // filtering sets decodedRiff_, which FindHeader uses to switch to window reads.
  if (filter && !Begins(block, got, "RIFF")) {
    Filter(block, got);
    if (Begins(block, got, "RIFF")) decodedRiff_ = true;
  }
  // Bytes read past the window make it stale: it restarts where they end.
  windowFileOffset_ = RawSeek(0, 1);
  windowFill_ = windowPosition_ = 0;
  return ok;
}

bool BitStream::WindowRead(uint8_t* dest, int32_t count, bool filter, int32_t& got) {
  got = 0;
  bool ok = true;
  bool lastRefill = false;
  // got can end below count when the source runs out, so callers compare it with count.
  while (got < count) {
    if (windowPosition_ < windowFill_) {
      int32_t n = std::min(count - got, windowFill_ - windowPosition_);
      std::memcpy(dest + got, window_ + windowPosition_, static_cast<size_t>(n));
      windowPosition_ += n;
      got += n;
      continue;
    }
    if (lastRefill) break;
    // Refill. The last 4 bytes stay in front, so that the sync search can
    // step back 3 bytes without leaving the window.
    windowFileOffset_ += windowFill_;
    int32_t keep = 0;
    if (windowFill_ >= 4) {
      std::memmove(window_, window_ + windowFill_ - 4, 4);
      windowFileOffset_ -= 4;
      keep = 4;
    }
    int32_t want = kWindowSize - keep;
    int32_t fresh = 0;
    ok = RawRead(window_ + keep, want, fresh);
    // A short read means the source has ended; the loop drains what came and then stops, and ok
    // holds the result of that last RawRead.
    if (fresh < want) lastRefill = true;
    windowFill_ = keep + fresh;
    windowPosition_ = keep;
    // Only the fresh bytes are filtered; the 4 kept bytes were filtered when they first came in.
    if (filter && !Begins(window_ + keep, fresh, "RIFF")) Filter(window_ + keep, fresh);
  }
  return ok;
}

int32_t BitStream::Seek(int32_t offset, int origin, bool direct) {
  if (callback_ == nullptr || direct) {
    int32_t to = RawSeek(offset, origin);
    // Even a direct seek empties the window, so the next window read refills from the new raw
    // position.
    if (callback_ != nullptr && to >= 0) {
      windowFileOffset_ = to;
      windowFill_ = windowPosition_ = 0;
    }
    return to;
  }
  if (origin == 0) {
    int32_t to = RawSeek(offset, 0);
    if (to >= 0) {
      windowFileOffset_ = to;
      windowFill_ = windowPosition_ = 0;
    }
    return to;
  }
  // A move that stays inside the filled window only shifts windowPosition_. Example: position 10
  // and offset -3 give 7, and the answer is windowFileOffset_ + 7.
  int64_t inWindow = static_cast<int64_t>(windowPosition_) + offset;
  if (inWindow < 0 || inWindow > windowFill_) {
    // Outside the window: go there through the source.
    int64_t to = windowFileOffset_ + inWindow;
    // Worked out in 64 bits, so a target beyond the 32-bit range answers -1 rather than wrapping.
    if (to < 0 || to > INT32_MAX) return -1;
    return Seek(static_cast<int32_t>(to), 0, false);
  }
  windowPosition_ = static_cast<int32_t>(inWindow);
  return windowFileOffset_ + windowPosition_;
}

bool BitStream::FindHeader(uint32_t& header, bool locked) {
  const int32_t base = std::max(startOffset_, 0);
  bool riff = false, data = false, filter = true;
  int32_t dataPosition = 0;
  // Unlocked searches read straight from the source; locked ones read through the window.
  bool direct = !locked;
  // Reset so that each search finds out anew whether the callback turns the data into RIFF.
  decodedRiff_ = false;
  // Where the 4 bytes under test start. The first search may begin after a
  // rejected candidate, so it asks the stream rather than assume the base;
  // the logical position, since that candidate may have been read through
  // the window.
  int32_t position = locked ? base : Seek(0, 1, false);
  if (position < 0) return false;
  // An ID3v2 tag in front of the first frame (a cover picture makes it far
  // longer than the search below goes) is stepped over as a whole.
  int32_t searchStart = searchStart_;
  if (!locked) {
    uint8_t tag[10];
    int32_t got = 0;
    int32_t resume = position;
    // The tag counts only if it begins "ID3", neither version byte is 0xFF, and all four size
    // bytes are below 0x80, since each carries 7 bits.
    if (Seek(position, 0, direct) == position && Read(tag, 10, direct, false, got) &&
        got == 10 && std::memcmp(tag, "ID3", 3) == 0 && tag[3] != 0xFF && tag[4] != 0xFF &&
        (tag[6] | tag[7] | tag[8] | tag[9]) < 0x80) {
      // Sizes are stored 7 bits per byte. Example: bytes 00 00 02 01 give 2 << 7 | 1 = 257.
      const int32_t size = tag[6] << 21 | tag[7] << 14 | tag[8] << 7 | tag[9];
      // Flag 0x10 marks a footer, which adds 10 bytes. Example: a tag at 0 with size 257 and no
      // footer ends at 267.
      const int64_t end = int64_t{position} + 10 + size + ((tag[5] & 0x10) ? 10 : 0);
      if (end <= INT32_MAX) resume = static_cast<int32_t>(end);
    }
    // The tag's end becomes the new start for this and every later search. With no tag the stream
    // is put back where it was, because the 10-byte read moved it.
    if (resume != position && Seek(resume, 0, direct) == resume) {
      position = searchStart = searchStart_ = resume;
    } else if (Seek(position, 0, direct) != position) {
      return false;
    }
  }

  for (;;) {
    uint8_t b[4];
    int32_t got = 0;
    if (!Read(b, 4, direct, filter, got) || got < 4) return false;
    bool sync;
    if (!locked) {
      if (Begins(b, 4, "RIFF")) {
        riff = true;
        // Switches to window reads and seeks to byte 4 of the stream, so that the window's blocks
        // are decoded from there on.
        if (decodedRiff_ && direct) {
          // The callback turned the data into a RIFF file: read it through
          // the window from behind its tag.
          direct = false;
          position = Seek(4, 0, false);
          if (position < 0) return false;
          continue;
        }
        // A plain RIFF container is not filtered until its data chunk.
        filter = false;
      } else if (riff && !data && Begins(b, 4, "data")) {
        data = true;
        dataPosition = position;
        // In a plain RIFF file the chunk's payload is encoded, so filtering is turned back on.
        // With a callback, window reads start at the payload's start rounded down to a multiple of
        // 4. Example: the tag at 36 gives 44, at 38 gives 46 and then 44.
        if (!decodedRiff_) {
          filter = true;
          if (callback_ != nullptr) {
            direct = false;
            position = Seek(((position + 8) / 4) * 4, 0, false);
            if (position < 0) return false;
            continue;
          }
        }
      }
      if (riff && !data) {
        sync = false;  // nothing before the data chunk is audio
      } else if (riff && position < dataPosition + 8 && callback_ != nullptr && !decodedRiff_) {
        sync = false;
      } else {
        // Sync means 11 set bits: all of byte 0 and the top 3 bits of byte 1.
        sync = b[0] == 0xFF && (b[1] & 0xE0) == 0xE0;
      }
    } else {
      // A locked search also requires the same sampling-frequency index and the same answer to
      // "channel mode 3".
      sync = b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 &&
             ((b[2] >> 2) & 3) == ((syncPattern_ >> 10) & 3) &&
             ((b[3] >> 6) == 3) == singleChannelLock_;
    }
    if (!sync) {
      // After reading 4 bytes, stepping back 3 moves the candidate on by one byte. Example: bytes
      // at 100..103 lead to the next test at 101.
      position = Seek(-3, 1, direct);
      if (position < base) return false;
      // With a positive start offset, a locked search gives up at the first mismatch rather than
      // scanning on.
      if (locked && startOffset_ > 0) return false;
      // Unlocked, no candidate more than 4096 bytes past searchStart is tested.
      if (!locked && position > searchStart + 4096) return false;
      continue;
    }
    // Counted from the data's start, not from the file's start.
    if (!locked) firstFrameOffset_ = position - base;
    header = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    const int32_t after = Seek(0, 1, direct);
    // The header's start is 4 bytes before the position just after it; -1 when the stream's
    // position could not be read.
    headerOffset_ = after >= 4 ? after - 4 : -1;
    ++frameIndex;
    // In exact mode knownFrameIndex only grows, so seeking back never lowers it.
    if (exact_) knownFrameIndex = std::max(knownFrameIndex, frameIndex);
    return true;
  }
}

void BitStream::SetSyncPattern(uint32_t header) {
  syncPattern_ = header & 0xFFE00C00u;  // 11 sync bits and the sampling-frequency index
  // True when the channel-mode bits are 3.
  singleChannelLock_ = ((header >> 6) & 3) == 3;
}

bool BitStream::ReadFrame(int32_t size) {
  if (size < 0 || size > kMaxFrameBody) return false;
  int32_t got = 0;
  // The read goes through the window with filtering on; without a callback it is a plain RawRead.
  bool ok = Read(frame_, size, false, true, got);
  frameSize_ = std::max(got, 0);
  // Everything after the bytes got, the 16 spare bytes included, is zeroed, so a short or small
  // frame never exposes the body of an earlier one.
  std::memset(frame_ + frameSize_, 0, sizeof(frame_) - static_cast<size_t>(frameSize_));
  bitPosition_ = 0;
  return ok && got == size;
}

uint32_t BitStream::GetBits(int n) {
  if (n <= 0) return 0;
  // Requests above 16 bits are cut to 16; a bit offset of at most 7 plus 16 bits fits in the 3
  // bytes loaded below.
  if (n > 16) n = 16;
  const int32_t limit = frameSize_ * 8;
  // Once at or past the body's end, the position stops advancing.
  if (bitPosition_ >= limit) return 0;  // past the body: zeros, and no further
  int32_t at = bitPosition_ >> 3;
  uint32_t word = 0;
  for (int k = 0; k < 3; ++k) {
    int32_t i = at + k;
    word = (word << 8) | (i < frameSize_ ? frame_[i] : 0u);
  }
  // Example: bitPosition 13 and n 5 load bytes 1..3, shift right by 24 - 5 - 5 = 14, and answer
  // bits 13..17.
  word >>= 24 - (bitPosition_ & 7) - n;
  bitPosition_ += n;
  return word & ((1u << n) - 1);
}

}  // namespace ambrel
