// Multimedia file input and output over the C library's files.
#include "mmtools/mmio.h"

#include <algorithm>
#include <cstring>

#include "vcl/sysutils.h"

namespace {

bool SeekFile(std::FILE* f, int64_t offset, int origin) {
#ifdef _WIN32
  return _fseeki64(f, offset, origin) == 0;
#else
  return fseeko(f, static_cast<off_t>(offset), origin) == 0;
#endif
}

int64_t TellFile(std::FILE* f) {
#ifdef _WIN32
  return _ftelli64(f);
#else
  return static_cast<int64_t>(ftello(f));
#endif
}

uint32_t ReadLE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

void WriteLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

uint32_t StringToFourCC(const char* text) {
  char c[4] = {' ', ' ', ' ', ' '};
  for (int i = 0; i < 4 && text && text[i]; ++i) c[i] = text[i];
  return MakeFourCC(c[0], c[1], c[2], c[3]);
}

std::unique_ptr<TMMIOFile> TMMIOFile::Open(const std::wstring& name, TMMIOAccess access) {
  if (name.empty()) return nullptr;
  std::FILE* f = nullptr;
#ifdef _WIN32
  const wchar_t* mode = access == TMMIOAccess::Read ? L"rb" : access == TMMIOAccess::ReadWrite ? L"r+b" : L"w+b";
  f = _wfopen(name.c_str(), mode);
#else
  const char* mode = access == TMMIOAccess::Read ? "rb" : access == TMMIOAccess::ReadWrite ? "r+b" : "w+b";
  f = std::fopen(WideToUtf8(name).c_str(), mode);
#endif
  if (!f) return nullptr;
  std::unique_ptr<TMMIOFile> io(new TMMIOFile);
  io->file_ = f;
  io->writable_ = access != TMMIOAccess::Read;
  return io;
}

std::unique_ptr<TMMIOFile> TMMIOFile::OpenMemory(const void* data, int64_t size) {
  if (!data || size <= 0) return nullptr;
  std::unique_ptr<TMMIOFile> io(new TMMIOFile);
  io->memory_ = static_cast<const uint8_t*>(data);
  io->memorySize_ = size;
  return io;
}

TMMIOFile::~TMMIOFile() {
  if (file_) std::fclose(file_);
}

int64_t TMMIOFile::Read(void* buffer, int64_t count) {
  if (count < 0 || (!buffer && count > 0)) return -1;
  if (memory_) {
    int64_t n = pos_ >= memorySize_ ? 0 : std::min(count, memorySize_ - pos_);
    if (n > 0) std::memcpy(buffer, memory_ + pos_, size_t(n));
    pos_ += n;
    return n;
  }
  SettleWrites();
  if (lastWasWrite_ && !SeekFile(file_, pos_, SEEK_SET)) return -1;
  lastWasWrite_ = false;
  size_t n = std::fread(buffer, 1, size_t(count), file_);
  pos_ += int64_t(n);
  if (n < size_t(count) && std::ferror(file_)) {
    std::clearerr(file_);
    return n > 0 ? int64_t(n) : -1;
  }
  std::clearerr(file_);
  return int64_t(n);
}

int64_t TMMIOFile::Write(const void* buffer, int64_t count) {
  if (!file_ || !writable_ || count < 0 || (!buffer && count > 0)) return -1;
  if (!lastWasWrite_ && !SeekFile(file_, pos_, SEEK_SET)) return -1;
  lastWasWrite_ = true;
  size_t n = std::fwrite(buffer, 1, size_t(count), file_);
  pos_ += int64_t(n);
  if (n != size_t(count)) writeFailed_ = true;
  return n == size_t(count) ? int64_t(n) : -1;
}

int64_t TMMIOFile::Size() {
  if (memory_) return memorySize_;
  SettleWrites();
  if (!SeekFile(file_, 0, SEEK_END)) return -1;
  int64_t size = TellFile(file_);
  if (!SeekFile(file_, pos_, SEEK_SET)) return -1;
  lastWasWrite_ = false;
  return size;
}

int64_t TMMIOFile::Seek(int64_t offset, int origin) {
  int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? pos_ : origin == SEEK_END ? Size() : -1;
  if (base < 0) return -1;
  int64_t target = base + offset;
  if (target < 0) return -1;
  if (file_) {
    SettleWrites();
    if (!SeekFile(file_, target, SEEK_SET)) return -1;
    lastWasWrite_ = false;
  }
  pos_ = target;
  return pos_;
}

bool TMMIOFile::SetBuffer(int32_t bytes) {
  if (bytes < 0) return false;
  if (!file_) return true;
  std::fflush(file_);
  std::unique_ptr<char[]> buffer;
  if (bytes > 0) buffer.reset(new char[size_t(bytes)]);
  if (std::setvbuf(file_, buffer.get(), bytes > 0 ? _IOFBF : _IONBF, size_t(bytes)) != 0) return false;
  buffer_ = std::move(buffer);  // the old buffer is no longer in use
  return SeekFile(file_, pos_, SEEK_SET);
}

void TMMIOFile::SettleWrites() {
  if (file_ && lastWasWrite_ && std::fflush(file_) != 0) writeFailed_ = true;
}

bool TMMIOFile::Flush() {
  if (file_ && std::fflush(file_) != 0) writeFailed_ = true;
  return !writeFailed_;
}

bool TMMIOFile::Close() {
  if (!file_) return true;
  const bool ok = CloseWrittenFile(file_) && !writeFailed_;
  file_ = nullptr;
  return ok;
}

bool TMMIOFile::Descend(TMMChunkInfo& ck, const TMMChunkInfo* parent, uint32_t flags) {
  const int64_t parentEnd = parent ? int64_t(parent->dwDataOffset) + parent->cksize : INT64_MAX;
  const uint32_t wantId = ck.ckid, wantType = ck.fccType;
  for (;;) {
    int64_t start = pos_;
    if (start + 8 > parentEnd) return false;
    uint8_t header[12];
    if (!ReadExact(header, 8)) return false;
    TMMChunkInfo found;
    found.ckid = ReadLE32(header);
    found.cksize = ReadLE32(header + 4);
    if (start + 8 > int64_t(UINT32_MAX)) return false;
    found.dwDataOffset = uint32_t(start + 8);
    if (found.ckid == kFourCC_RIFF || found.ckid == kFourCC_LIST) {
      if (!ReadExact(header + 8, 4)) return false;
      found.fccType = ReadLE32(header + 8);
    }
    bool match = flags == kDescendNext ||
                 (flags & kFindChunk && found.ckid == wantId) ||
                 (flags & kFindRiff && found.ckid == kFourCC_RIFF && found.fccType == wantType) ||
                 (flags & kFindList && found.ckid == kFourCC_LIST && found.fccType == wantType);
    if (match) {
      ck = found;
      return true;
    }
    if (!Ascend(found)) return false;
  }
}

bool TMMIOFile::Ascend(TMMChunkInfo& ck) {
  int64_t size = ck.cksize;
  if (ck.dwFlags & kChunkDirty) {
    size = pos_ - int64_t(ck.dwDataOffset);
    if (size < 0 || size > int64_t(UINT32_MAX)) return false;
    if (size & 1) {
      uint8_t pad = 0;
      if (Write(&pad, 1) != 1) return false;
    }
    if (uint32_t(size) != ck.cksize) {
      uint8_t bytes[4];
      WriteLE32(bytes, uint32_t(size));
      int64_t back = pos_;
      if (Seek(int64_t(ck.dwDataOffset) - 4, SEEK_SET) < 0 || Write(bytes, 4) != 4 || Seek(back, SEEK_SET) < 0)
        return false;
      ck.cksize = uint32_t(size);
    }
    ck.dwFlags &= ~kChunkDirty;
  }
  return Seek(int64_t(ck.dwDataOffset) + size + (size & 1), SEEK_SET) >= 0;
}

bool TMMIOFile::CreateChunk(TMMChunkInfo& ck, uint32_t flags) {
  uint8_t header[12];
  if (flags & kCreateRiff) ck.ckid = kFourCC_RIFF;
  if (flags & kCreateList) ck.ckid = kFourCC_LIST;
  bool withType = flags & (kCreateRiff | kCreateList);
  WriteLE32(header, ck.ckid);
  WriteLE32(header + 4, ck.cksize);
  WriteLE32(header + 8, ck.fccType);
  int64_t start = pos_;
  if (start + 8 > int64_t(UINT32_MAX)) return false;
  if (Write(header, withType ? 12 : 8) < 0) return false;
  ck.dwDataOffset = uint32_t(start + 8);
  ck.dwFlags |= kChunkDirty;
  return true;
}
