// The message loop of the layer's tests, run in the test's own thread.
#pragma once

#include <windows.h>

#include "vcl/vcl.h"

// Pumps messages until `done` or about five seconds have passed.
template <class F>
bool PumpUntil(F done) {
  for (int i = 0; i < 500 && !done(); ++i) {
    Application->ProcessMessages();
    if (!done()) Sleep(10);
  }
  return done();
}
