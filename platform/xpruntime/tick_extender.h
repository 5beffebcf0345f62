// A 64-bit millisecond count made from a 32-bit one that wraps to zero
// every 2^32 ms (49.7 days), as GetTickCount does. Windows XP has no
// GetTickCount64; the thread runtime's timed waits need a count that does
// not wrap.
#pragma once

#include <atomic>
#include <cstdint>

namespace xpruntime {

class TickExtender {
 public:
  // Reads the 32-bit count. Called inside Now(), after the last stored
  // reading has been loaded, so that a reading is never older than the
  // one it is compared with.
  using ReadTick = uint32_t (*)(void* context);

  // The count extended to 64 bits: its low 32 bits are the reading, the
  // high bits count the wraps seen. Safe to call from any number of
  // threads at once; the answers never go back, across threads too. A wrap
  // is seen only when the count is read at least once in every 2^32 ms.
  uint64_t Now(ReadTick read, void* context);

  // Forgets the wraps seen; not while another thread is in Now().
  void Reset() { last_.store(0, std::memory_order_release); }

 private:
  // The last answer: (wraps << 32) | reading. It only ever grows, so a
  // compare-and-swap on it cannot be fooled by a value that came back.
  std::atomic<uint64_t> last_{0};
};

}  // namespace xpruntime
