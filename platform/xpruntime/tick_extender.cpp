#include "tick_extender.h"

namespace xpruntime {

uint64_t TickExtender::Now(ReadTick read, void* context) {
  uint64_t seen = last_.load(std::memory_order_acquire);
  for (;;) {
    // Read after loading: this reading is not older than the one `seen`
    // holds, so a smaller value can only mean the count wrapped.
    const uint32_t tick = read(context);
    uint64_t now = (seen & ~uint64_t{0xFFFFFFFF}) | tick;
    if (tick < static_cast<uint32_t>(seen)) now += uint64_t{1} << 32;
    if (now == seen) return now;
    // Another thread may have stored a later reading since the load: then
    // this one may be older than it, and is read again.
    if (last_.compare_exchange_weak(seen, now, std::memory_order_acq_rel, std::memory_order_acquire))
      return now;
  }
}

}  // namespace xpruntime
