// Planted faults for the tests of the wine verdict: programs that end in
// the ways a faulty program ends, chosen by the environment variable
// BRINDLE_PLANTED, so that one build of each serves every case.
#pragma once

#include <cstdlib>
#include <cstring>

namespace planted {

// The fault asked for, "" when none.
inline const char* Fault() {
  const char* fault = std::getenv("BRINDLE_PLANTED");
  return fault ? fault : "";
}

inline bool Is(const char* fault) { return std::strcmp(Fault(), fault) == 0; }

// A write through a null pointer, which the compiler may not remove.
inline void WriteThroughNull() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

// The same on the program's way out, after main has returned.
inline void WriteThroughNullAtExit() { std::atexit([] { WriteThroughNull(); }); }

}  // namespace planted
