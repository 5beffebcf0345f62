// One running copy of the program, found by its application window's title.
#pragma once

#include <windows.h>

// True when another copy runs: it was brought forward and, when this
// process was started with an existing file, handed that file's full path.
bool CheckPrevInstance();

// SetForegroundWindow with the foreground lock time-out set to 0 for the
// moment; answers whether the platform accepted it.
bool ForceForegroundWindow(HWND window);

// Returns after that many milliseconds, dispatching the messages that arrive.
void DelayWithMessages(WORD milliseconds);
