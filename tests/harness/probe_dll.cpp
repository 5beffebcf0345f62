// A minimal DLL of ours: proves that stdcall exports come out undecorated and
// that two export names can share one entry point.
#include <windows.h>

extern "C" int WINAPI ProbeSum(int a, int b) { return a + b; }
