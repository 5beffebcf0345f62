// Where a stream's bytes come from: a file (mapped, or read piece by piece),
// a resource of the host program, or a block of memory. The bit stream works
// on this seam only, so the whole reader runs natively as well as on Windows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ambrel {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // The whole data when it sits in memory (a mapped file, a locked resource,
  // a buffer), else null; then Read and Seek are the way in.
  const uint8_t* Memory() const { return memory_; }
  // Bytes in the file, the resource or the buffer (at most INT32_MAX).
  int32_t Size() const { return size_; }

  // File reads: bytes read (0 at the end), or -1 when the read failed.
  virtual int32_t Read(void* dest, int32_t count) = 0;
  // File pointer: origin 0 start, 1 current, 2 end; new position or -1.
  virtual int32_t Seek(int32_t offset, int origin) = 0;
  // Maps the first `length` bytes read-only, so that Memory() gives them.
  // False (and nothing mapped) when that cannot be done, for instance when
  // the file is shorter than `length`.
  virtual bool Map(int32_t length) { (void)length; return memory_ != nullptr; }

 protected:
  const uint8_t* memory_ = nullptr;
  int32_t size_ = 0;
};

// Opens an existing file for reading, sharing read and write access. Null
// when the file cannot be opened.
std::unique_ptr<ByteSource> OpenFileSource(const std::string& name);

// A resource of type "MPA" of the host program, by name. Null when there is
// none; loadError then says why, empty when the resource does not exist.
std::unique_ptr<ByteSource> OpenResourceSource(const std::string& name, std::string& loadError);
bool ResourceExists(const std::string& name);

// A source over bytes the caller keeps alive (tests, fuzzing).
std::unique_ptr<ByteSource> OpenMemorySource(const uint8_t* data, int32_t size);

// Whole-file helpers for scan files. FileExists is true for a file that can
// be named (not a folder). ReadFileBytes reads the whole file into `out`
// (as much as could be read); false when it cannot be opened or read, or is
// larger than maxBytes (then nothing is read). fileSize gets its size.
bool FileExists(const std::string& name);
bool ReadFileBytes(const std::string& name, int64_t maxBytes, std::vector<uint8_t>& out,
                   int64_t& fileSize);
// A file whose read-only attribute is set (outside Windows: whose owner may
// not write it). Such a file is never replaced, even where the system would
// let this user do it.
bool IsReadOnlyFile(const std::string& name);
// Writes the file under its temporary name (TemporaryFileName) and puts it
// in place only once it is written whole: a failed write keeps the old
// file. A temporary that a write stopped half-way left is written over. A
// read-only file is refused before anything is written.
bool WriteFileBytes(const std::string& name, const void* data, size_t size);

#if !defined(_WIN32)
// Outside Windows a program has no resources: tests register stand-ins.
void RegisterProgramResource(const std::string& name, const uint8_t* data, int32_t size);
void ClearProgramResources();
#endif

}  // namespace ambrel
