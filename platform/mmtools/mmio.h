// Multimedia file input and output: a buffered file or a read-only memory
// image with the RIFF chunk bookkeeping of the platform's mmio services
// (descend into a chunk, ascend out of it with the size fixed up, create a
// chunk, pad chunk data to an even length).
//
// Written once over the C library's files so that the RIFF/WAVE reader runs
// unchanged on Windows and natively, where the sanitizers and the fuzzer see
// it. Offsets are 64-bit inside; RIFF sizes are 32-bit on disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// A four-character code, first character in the low byte.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}
uint32_t StringToFourCC(const char* text);  // up to four characters, blank-padded

constexpr uint32_t kFourCC_RIFF = MakeFourCC('R', 'I', 'F', 'F');
constexpr uint32_t kFourCC_LIST = MakeFourCC('L', 'I', 'S', 'T');

// The chunk information record: id, size, form type, offset of the data, flags.
struct TMMChunkInfo {
  uint32_t ckid = 0;
  uint32_t cksize = 0;
  uint32_t fccType = 0;     // RIFF and LIST chunks only
  uint32_t dwDataOffset = 0;
  uint32_t dwFlags = 0;     // kChunkDirty when the size must be written on ascent
};
constexpr uint32_t kChunkDirty = 0x10000000;

enum class TMMIOAccess { Read, ReadWrite, Create };

enum TMMDescend : uint32_t {
  kDescendNext = 0,       // the chunk at the current position
  kFindChunk = 0x10,      // the next chunk with ckid
  kFindRiff = 0x20,       // the next RIFF chunk with fccType
  kFindList = 0x40,       // the next LIST chunk with fccType
};
enum TMMCreate : uint32_t { kCreateChunk = 0, kCreateRiff = 0x20, kCreateList = 0x40 };

class TMMIOFile {
 public:
  // Opens a named file; Read and ReadWrite need it to exist, Create makes it
  // anew. Null when it cannot be opened.
  static std::unique_ptr<TMMIOFile> Open(const std::wstring& name, TMMIOAccess access);
  // A RIFF image in memory: read-only, cannot grow; the bytes stay the caller's.
  static std::unique_ptr<TMMIOFile> OpenMemory(const void* data, int64_t size);
  ~TMMIOFile();

  // Bytes moved, or -1 on failure. Reads stop at the end of the data.
  int64_t Read(void* buffer, int64_t count);
  int64_t Write(const void* buffer, int64_t count);
  // The new position, or -1 (also for a position before the start).
  int64_t Seek(int64_t offset, int origin);
  int64_t Position() const { return pos_; }
  int64_t Size();

  bool SetBuffer(int32_t bytes);
  bool Flush();
  // Flushes and closes a named file; true when everything written reached
  // it. Nothing is read or written afterwards.
  bool Close();

  // Reads the header of a chunk (and the form type of RIFF and LIST chunks);
  // with a parent, chunks must start inside the parent's data.
  bool Descend(TMMChunkInfo& ck, const TMMChunkInfo* parent, uint32_t flags);
  // Writes the size of a dirty chunk, then moves past its even-padded end.
  bool Ascend(TMMChunkInfo& ck);
  // Writes a chunk header at the current position (size taken from ck.cksize)
  // and marks the chunk dirty so that its size is fixed up on ascent.
  bool CreateChunk(TMMChunkInfo& ck, uint32_t flags);

 private:
  TMMIOFile() = default;
  bool ReadExact(void* buffer, int64_t count) { return Read(buffer, count) == count; }

  std::FILE* file_ = nullptr;
  const uint8_t* memory_ = nullptr;
  int64_t memorySize_ = 0;
  int64_t pos_ = 0;
  bool writable_ = false;
  bool lastWasWrite_ = false;
  // A write or flush failed, wherever it was met (a seek after writing
  // flushes too): Flush and Close answer for it.
  bool writeFailed_ = false;
  void SettleWrites();
  std::unique_ptr<char[]> buffer_;
};
