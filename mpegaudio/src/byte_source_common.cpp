// The memory source: the same for every platform.
#include <algorithm>
#include <cstring>

#include "byte_source.h"

namespace ambrel {
namespace {

// Reads over a buffer the caller keeps alive. Memory() gives the whole buffer; position_ serves
// only file-style Read and Seek.
class MemorySource final : public ByteSource {
 public:
  MemorySource(const uint8_t* data, int32_t size) {
    memory_ = data;
    // A negative size becomes 0, so every read then answers 0.
    size_ = size > 0 ? size : 0;
  }
  int32_t Read(void* dest, int32_t count) override {
    if (count <= 0) return 0;
    int32_t n = std::min(count, size_ - position_);
    if (n <= 0) return 0;
    std::memcpy(dest, memory_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  int32_t Seek(int32_t offset, int origin) override {
    int64_t base = origin == 0 ? 0 : origin == 1 ? position_ : size_;
    int64_t to = base + offset;
    // Moving to exactly size_ is allowed; a target outside 0..size_ answers -1 and keeps the
    // position.
    if (to < 0 || to > size_) return -1;
    position_ = static_cast<int32_t>(to);
    return position_;
  }

 private:
  int32_t position_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> OpenMemorySource(const uint8_t* data, int32_t size) {
  return std::make_unique<MemorySource>(data, size);
}

}  // namespace ambrel
