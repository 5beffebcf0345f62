// Links ProbeSum through the import library, as our programs link our DLLs.
#include <windows.h>

extern "C" int WINAPI ProbeSum(int a, int b);

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return ProbeSum(2, 3) == 5 ? 0 : 1; }
