// Files through POSIX calls, and resources from a table that tests fill:
// the native stand-in for the Windows source.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "ansi_text.h"
#include "byte_source.h"

namespace ambrel {
namespace {

// Memory() stays null until Map succeeds; the mapping and the descriptor are released in the
// destructor.
class PosixFileSource final : public ByteSource {
 public:
  PosixFileSource(int fd, int32_t size) : fd_(fd) { size_ = size; }
  ~PosixFileSource() override {
    if (mapped_ != nullptr) munmap(mapped_, mappedLength_);
    close(fd_);
  }
  int32_t Read(void* dest, int32_t count) override {
    if (count <= 0) return 0;
    ssize_t n;
    do {
      n = ::read(fd_, dest, static_cast<size_t>(count));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int32_t>(n);
  }
  int32_t Seek(int32_t offset, int origin) override {
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    off_t to = lseek(fd_, offset, whence);
    // A position beyond INT32_MAX answers -1, although lseek has already moved the descriptor.
    return to < 0 || to > INT32_MAX ? -1 : static_cast<int32_t>(to);
  }
  bool Map(int32_t length) override {
    // Touching a mapped page beyond the end of the file is fatal, so a
    // length beyond the file is refused here and read with file reads.
    if (mapped_ != nullptr || length <= 0 || length > size_) return false;
    // A private read-only mapping from offset 0. It lasts until the source is destroyed, and a
    // second Map is refused.
    void* p = mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_PRIVATE, fd_, 0);
    if (p == MAP_FAILED) return false;
    mapped_ = p;
    mappedLength_ = static_cast<size_t>(length);
    memory_ = static_cast<const uint8_t*>(p);
    return true;
  }

 private:
  int fd_;
  void* mapped_ = nullptr;
  size_t mappedLength_ = 0;
};

struct ResourceTable {
  std::mutex lock;
  std::map<std::string, std::pair<const uint8_t*, int32_t>> entries;
};

ResourceTable& Resources() {
  // Function-local static: built on first use, shared by all callers, guarded by its mutex.
  static ResourceTable table;
  return table;
}

// Resource names compare without regard to ASCII case, as Windows does.
std::string ResourceKey(const std::string& name) {
  std::string key = name;
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::string& name) {
  // Opened without blocking, so that a FIFO or a device never hangs the
  // caller; only regular files are read.
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  // Files above INT32_MAX bytes report INT32_MAX as their size.
  int32_t size = st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
  return std::make_unique<PosixFileSource>(fd, size);
}

void RegisterProgramResource(const std::string& name, const uint8_t* data, int32_t size) {
  std::lock_guard<std::mutex> guard(Resources().lock);
  Resources().entries[ResourceKey(name)] = {data, size};
}

void ClearProgramResources() {
  std::lock_guard<std::mutex> guard(Resources().lock);
  Resources().entries.clear();
}

bool ResourceExists(const std::string& name) {
  std::lock_guard<std::mutex> guard(Resources().lock);
  return Resources().entries.count(ResourceKey(name)) != 0;
}

std::unique_ptr<ByteSource> OpenResourceSource(const std::string& name, std::string& loadError) {
  loadError.clear();
  std::lock_guard<std::mutex> guard(Resources().lock);
  auto it = Resources().entries.find(ResourceKey(name));
  if (it == Resources().entries.end()) return nullptr;
  // A name registered with null data is found but answers null, with a load error.
  if (it->second.first == nullptr) {
    loadError = "Unable to load resource";
    return nullptr;
  }
  // The source reads the registered bytes in place; whoever registered them must keep them alive.
  return OpenMemorySource(it->second.first, it->second.second);
}

bool FileExists(const std::string& name) {
  struct stat st;
  // An empty name answers false. Any existing entry that is not a folder, a FIFO included, answers
  // true.
  return !name.empty() && stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool ReadFileBytes(const std::string& name, int64_t maxBytes, std::vector<uint8_t>& out,
                   int64_t& fileSize) {
  out.clear();
  fileSize = 0;
  auto source = OpenFileSource(name);
  if (!source) return false;
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return false;
  fileSize = st.st_size;
  // Too large: answers false with `out` empty, but fileSize still holds the size.
  if (fileSize > maxBytes) return false;
  int64_t want = fileSize;
  out.resize(static_cast<size_t>(want));
  int64_t got = 0;
  while (got < want) {
    // Reads in pieces of at most 1 MiB and stops at the first end or error; `out` is then cut to
    // the bytes got.
    int32_t n = source->Read(out.data() + got, static_cast<int32_t>(std::min<int64_t>(want - got, 1 << 20)));
    if (n <= 0) break;
    got += n;
  }
  out.resize(static_cast<size_t>(got));
  return got == want;
}

bool IsReadOnlyFile(const std::string& name) {
  struct stat st;
  // Only the owner's write bit is checked.
  return stat(name.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

bool WriteFileBytes(const std::string& name, const void* data, size_t size) {
  if (IsReadOnlyFile(name)) return false;
  const std::string temp = TemporaryFileName(name);
  // "wb" truncates a temporary left by an earlier write that stopped half-way.
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  // fflush and ferror catch buffered write errors that fwrite did not report. ok is chained, so a
  // failure sticks while fclose still runs.
  ok = std::fflush(f) == 0 && !std::ferror(f) && ok;
  ok = std::fclose(f) == 0 && ok;
  // The rename happens only after every earlier step succeeded, and it replaces an existing target
  // file in one step.
  ok = ok && std::rename(temp.c_str(), name.c_str()) == 0;
  // On any failure the temporary is removed and the original file is left untouched.
  if (!ok) std::remove(temp.c_str());
  return ok;
}

}  // namespace ambrel
