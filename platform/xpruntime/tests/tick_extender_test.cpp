// The 32-bit count extended to 64 bits: through wraps of 49.7 days, from
// any starting point, and between threads that read it at once.
#include "tick_extender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using xpruntime::TickExtender;

// Answers its readings in turn, then the last one again.
struct Readings {
  std::vector<uint32_t> values;
  size_t next = 0;
  static uint32_t Read(void* self) {
    auto* r = static_cast<Readings*>(self);
    const uint32_t v = r->values[r->next];
    if (r->next + 1 < r->values.size()) ++r->next;
    return v;
  }
};

TEST(TickExtender, CountsEveryWrapFromAnyStart) {
  const uint64_t wrap = uint64_t{1} << 32;
  struct Case {
    const char* name;
    std::vector<uint32_t> readings;
    std::vector<uint64_t> answers;
  } cases[] = {
      {"no wrap", {0, 1, 1000, 1000, 0xFFFFFFFF}, {0, 1, 1000, 1000, 0xFFFFFFFF}},
      {"across one wrap", {0xFFFFFFF0, 0xFFFFFFFF, 0, 5}, {0xFFFFFFF0, 0xFFFFFFFF, wrap, wrap + 5}},
      {"started late in the period", {0x80000000, 0xFFFFFFFE, 1, 0x7FFFFFFF},
       {0x80000000, 0xFFFFFFFE, wrap + 1, wrap + 0x7FFFFFFF}},
      {"the same reading twice", {7, 7}, {7, 7}},
      {"three wraps in quarter steps",
       {0, 0x40000000, 0x80000000, 0xC0000000, 0, 0x40000000, 0x80000000, 0xC0000000, 0, 0xC0000000, 0x10},
       {0, 0x40000000, 0x80000000, 0xC0000000, wrap, wrap + 0x40000000, wrap + 0x80000000, wrap + 0xC0000000,
        2 * wrap, 2 * wrap + 0xC0000000, 3 * wrap + 0x10}},
  };
  for (const Case& c : cases) {
    TickExtender extender;
    Readings readings{c.readings};
    std::vector<uint64_t> answers;
    for (size_t i = 0; i < c.readings.size(); ++i) answers.push_back(extender.Now(&Readings::Read, &readings));
    EXPECT_EQ(answers, c.answers) << c.name;
  }
}

TEST(TickExtender, ResetForgetsTheWraps) {
  TickExtender extender;
  Readings readings{{0xFFFFFFFF, 3, 3}};
  extender.Now(&Readings::Read, &readings);
  EXPECT_EQ(extender.Now(&Readings::Read, &readings), (uint64_t{1} << 32) + 3);
  extender.Reset();
  EXPECT_EQ(extender.Now(&Readings::Read, &readings), 3u);
}

// A clock shared by several threads, each reading moving it on by 2^16 ms:
// the 32-bit count wraps every 65536 readings. Every answer must be the
// true 64-bit time of a reading taken during that call, and no thread may
// see the answers go back.
struct SharedClock {
  std::atomic<uint64_t> time{0xFFF00000};  // the first wrap comes after 16 readings
  static uint32_t Read(void* self) {
    auto* c = static_cast<SharedClock*>(self);
    return static_cast<uint32_t>(c->time.fetch_add(0x10000) + 0x10000);
  }
};

TEST(TickExtender, ThreadsReadingAtOnceSeeEveryWrapAndNeverGoBack) {
  TickExtender extender;
  SharedClock clock;
  constexpr int kThreads = 4;
  constexpr int kCalls = 150000;  // about 9 wraps in all
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      uint64_t last = 0;
      for (int i = 0; i < kCalls; ++i) {
        const uint64_t before = clock.time.load();
        const uint64_t now = extender.Now(&SharedClock::Read, &clock);
        const uint64_t after = clock.time.load();
        if (now <= before || now > after || now < last) faults.fetch_add(1);
        last = now;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_GE(clock.time.load() >> 32, 8u) << "the clock should have wrapped several times";
  const uint64_t now = extender.Now(&SharedClock::Read, &clock);
  EXPECT_EQ(now, clock.time.load());
}

}  // namespace
