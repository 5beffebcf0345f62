// Links ProbeSum through the import library, as our programs link our DLLs.
// Started with "crash", it is a window program that crashes.
#include <windows.h>

#include <cstring>

extern "C" int WINAPI ProbeSum(int a, int b);

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  if (commandLine && std::strcmp(commandLine, "crash") == 0) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  return ProbeSum(2, 3) == 5 ? 0 : 1;
}
