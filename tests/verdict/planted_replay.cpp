// A fuzz target with a planted fault (planted.h), replayed over a corpus of
// its own: BRINDLE_PLANTED is
//   (unset)        every input is read
//   in-input       the input "crash" writes through a null pointer
//   after-end      the replay says it read every input, then the program
//                  writes through a null pointer on its way out
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "planted.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (planted::Is("after-end")) planted::WriteThroughNullAtExit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (planted::Is("in-input") && size == 5 && std::memcmp(data, "crash", 5) == 0) planted::WriteThroughNull();
  return 0;
}
