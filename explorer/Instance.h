// One running explorer at a time, and bringing a window to the front.
#pragma once

#include <windows.h>

// Another running copy is looked for by its application window (class
// "TApplication", caption the title). When one is found it is restored or
// brought to the front, and the answer is true: this process should end.
bool FindPrevInstance();

// SetForegroundWindow with the foreground lock time-out set to 0 for the
// moment, so that a program in the background may take the front.
bool ForceForegroundWindow(HWND window);
