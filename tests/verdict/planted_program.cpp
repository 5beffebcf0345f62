// A window program with a planted fault (planted.h), started as the test
// scripts and the tests start the real programs: BRINDLE_PLANTED is
//   (unset)        it says "ended" and ends
//   before-end     it writes through a null pointer first
//   after-end      it says "ended", then writes through a null pointer
#include <cstdio>

#include "planted.h"

int main() {
  if (planted::Is("before-end")) planted::WriteThroughNull();
  std::printf("ended\n");
  std::fflush(stdout);
  if (planted::Is("after-end")) planted::WriteThroughNull();
  return 0;
}
