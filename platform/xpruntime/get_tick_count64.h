// GetTickCount64 for the programs' thread runtime on systems without one.
//
// The -posix tool chain links the POSIX thread runtime (winpthreads)
// statically into every program and library; its timed waits import
// GetTickCount64, which came with Windows Vista, and Windows XP refuses to
// load an image that imports a function its kernel32 lacks. This library
// fills the runtime's import slot itself: the system's GetTickCount64
// where there is one, else GetTickCount extended to 64 bits.
//
// Linked into every Windows image (cmake/Brindle.cmake); nothing calls it
// by name.
#pragma once

#include <windows.h>

namespace xpruntime {

using TickCount64Function = ULONGLONG(WINAPI*)();

// What the import slot calls: the system's function or the emulation, as
// chosen at the first call.
ULONGLONG WINAPI GetTickCount64Replacement();

// For tests: from now on the emulation over the given 32-bit count, from a
// fresh start, as on a system without GetTickCount64; nullptr chooses again
// as at the first call. Not while another thread reads the count.
void UseEmulationForTesting(DWORD(WINAPI* tickCount)());

// For tests: the function the import slot calls now.
TickCount64Function ChosenForTesting();

}  // namespace xpruntime
