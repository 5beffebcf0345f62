// A fuzz target with a planted fault (planted.h), replayed over a corpus of
// its own: BRINDLE_PLANTED is
//   (unset)        every input is read
//   in-input       the input "crash" writes through a null pointer
//   exits          the input "crash" ends the process with exit(0)
//   after-end      the replay says it read every input, then the program
//                  writes through a null pointer on its way out
// Natively each input is written into the target's folder of files, as the
// fuzz targets over files do (tests/fuzz/fuzz_files.h), which it names at
// its start: a crash must not leave it behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "planted.h"

#ifndef _WIN32
#include "fuzz_files.h"
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (planted::Is("after-end")) planted::WriteThroughNullAtExit();
#ifndef _WIN32
  std::printf("fuzz folder: %s\n", fuzzfiles::Folder().c_str());
  std::fflush(stdout);
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifndef _WIN32
  fuzzfiles::WriteAll(fuzzfiles::PathOf("input"), data, size);
#endif
  const bool crash = size == 5 && std::memcmp(data, "crash", 5) == 0;
  if (planted::Is("in-input") && crash) planted::WriteThroughNull();
  if (planted::Is("exits") && crash) std::exit(0);
  return 0;
}
