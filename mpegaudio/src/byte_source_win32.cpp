// Files through the Windows file and mapping calls, and resources of type
// "MPA" in the host program's own module. Names are ANSI (the system code
// page), as the library's callers hand them over.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "ansi_text.h"
#include "byte_source.h"

namespace ambrel {
namespace {

// Owns the file handle. Map creates the mapping and the view; the destructor releases the view,
// then the mapping, then the file.
class Win32FileSource final : public ByteSource {
 public:
  Win32FileSource(HANDLE file, int32_t size) : file_(file) { size_ = size; }
  ~Win32FileSource() override {
    if (view_ != nullptr) UnmapViewOfFile(view_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
    CloseHandle(file_);
  }
  int32_t Read(void* dest, int32_t count) override {
    if (count <= 0) return 0;
    DWORD got = 0;
    // A failed ReadFile answers -1; 0 bytes means the end of the file.
    if (!ReadFile(file_, dest, static_cast<DWORD>(count), &got, nullptr)) return -1;
    return static_cast<int32_t>(got);
  }
  int32_t Seek(int32_t offset, int origin) override {
    DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER distance, to;
    // Widened to 64 bits, so a negative offset keeps its sign.
    distance.QuadPart = offset;
    if (!SetFilePointerEx(file_, distance, &to, method)) return -1;
    // A position beyond INT32_MAX answers -1, although the file pointer has already moved.
    return to.QuadPart > INT32_MAX ? -1 : static_cast<int32_t>(to.QuadPart);
  }
  bool Map(int32_t length) override {
    // Only one view per source; a second Map answers false.
    if (view_ != nullptr || length <= 0) return false;
    // A read-only mapping longer than the file fails, and the caller then
    // falls back to file reads.
    mapping_ = CreateFileMappingA(file_, nullptr, PAGE_READONLY, 0, static_cast<DWORD>(length),
                                  nullptr);
    if (mapping_ == nullptr) return false;
    // A view of exactly `length` bytes from offset 0.
    view_ = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(length));
    if (view_ == nullptr) {
      CloseHandle(mapping_);
      // Reset after closing, so the destructor does not close the handle a second time.
      mapping_ = nullptr;
      return false;
    }
    memory_ = static_cast<const uint8_t*>(view_);
    return true;
  }

 private:
  HANDLE file_;
  HANDLE mapping_ = nullptr;
  void* view_ = nullptr;
};

// A locked resource: its bytes stay valid while the module is loaded.
class ResourceSource final : public ByteSource {
 public:
  // The inner memory source serves Read and Seek. memory_ also exposes the bytes, so BitStream
  // uses memory mode for a resource.
  ResourceSource(const uint8_t* data, int32_t size) : inner_(OpenMemorySource(data, size)) {
    memory_ = data;
    size_ = size;
  }
  int32_t Read(void* dest, int32_t count) override { return inner_->Read(dest, count); }
  int32_t Seek(int32_t offset, int origin) override { return inner_->Seek(offset, origin); }

 private:
  std::unique_ptr<ByteSource> inner_;
};

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::string& name) {
  // FILE_SHARE_WRITE lets the file be opened while another program has it open for writing.
  HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    return nullptr;
  }
  // Sizes above INT32_MAX are reported as INT32_MAX.
  int32_t clipped = size.QuadPart > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size.QuadPart);
  return std::make_unique<Win32FileSource>(file, clipped);
}

bool ResourceExists(const std::string& name) {
  // A null module handle searches the running program's own executable.
  return FindResourceA(nullptr, name.c_str(), "MPA") != nullptr;
}

std::unique_ptr<ByteSource> OpenResourceSource(const std::string& name, std::string& loadError) {
  loadError.clear();
  HRSRC info = FindResourceA(nullptr, name.c_str(), "MPA");
  // Not found: null with an empty loadError, which BitStream::Open turns into its own message.
  if (info == nullptr) return nullptr;
  DWORD size = SizeofResource(nullptr, info);
  HGLOBAL loaded = LoadResource(nullptr, info);
  // A resource that exists but cannot be loaded or locked answers null with a message.
  if (loaded == nullptr) {
    loadError = "Unable to load resource";
    return nullptr;
  }
  const void* data = LockResource(loaded);
  if (data == nullptr) {
    loadError = "Unable to lock resource";
    return nullptr;
  }
  // Clipped to INT32_MAX, since ByteSource sizes are 32-bit.
  int32_t clipped = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
  return std::make_unique<ResourceSource>(static_cast<const uint8_t*>(data), clipped);
}

bool FileExists(const std::string& name) {
  if (name.empty()) return false;
  DWORD attributes = GetFileAttributesA(name.c_str());
  // INVALID_FILE_ATTRIBUTES means the name does not exist or cannot be queried; folders are
  // excluded.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ReadFileBytes(const std::string& name, int64_t maxBytes, std::vector<uint8_t>& out,
                   int64_t& fileSize) {
  out.clear();
  fileSize = 0;
  HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  bool ok = GetFileSizeEx(file, &size) != 0;
  if (ok) {
    fileSize = size.QuadPart;
    // A file larger than maxBytes gets want 0, so nothing is read, fileSize still holds its size,
    // and the check below answers false.
    int64_t want = fileSize > maxBytes ? 0 : fileSize;
    out.resize(static_cast<size_t>(want));
    int64_t got = 0;
    while (got < want) {
      DWORD n = 0;
      DWORD ask = static_cast<DWORD>(std::min<int64_t>(want - got, 1 << 20));
      // Reads in pieces of at most 1 MiB and stops on an error or a 0-byte read; `out` is then cut
      // to the bytes got.
      if (!ReadFile(file, out.data() + got, ask, &n, nullptr) || n == 0) break;
      got += n;
    }
    out.resize(static_cast<size_t>(got));
    ok = got == want && fileSize <= maxBytes;
  }
  CloseHandle(file);
  return ok;
}

bool IsReadOnlyFile(const std::string& name) {
  const DWORD attributes = GetFileAttributesA(name.c_str());
  // Only the read-only attribute is checked; access rights are not consulted.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool WriteFileBytes(const std::string& name, const void* data, size_t size) {
  if (IsReadOnlyFile(name)) return false;
  const std::string temp = TemporaryFileName(name);
  // CREATE_ALWAYS truncates a leftover temporary, and share mode 0 keeps others out while it is
  // written.
  HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as a failure.
  bool ok = WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
  // The flush runs first and the handle is always closed; ok keeps any earlier failure.
  ok = FlushFileBuffers(file) && ok;
  ok = CloseHandle(file) && ok;
  // REPLACE_EXISTING lets the move take the old file's place; WRITE_THROUGH makes it return only
  // once the move has reached the disk.
  ok = ok && MoveFileExA(temp.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  // On any failure the temporary is removed and the old file stays as it was.
  if (!ok) std::remove(temp.c_str());
  return ok;
}

}  // namespace ambrel
