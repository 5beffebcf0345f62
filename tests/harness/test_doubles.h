// Where the build put the test doubles: a folder of their own, never the
// one that holds the deliverables (see cmake/Brindle.cmake).
#pragma once

#include <stdlib.h>

#include <string>

namespace testdoubles {

// The folder as a Windows path with a trailing backslash, reached through
// wine's drive Z: for the host's root; empty outside ctest.
inline std::wstring Folder() {
  const wchar_t* dir = _wgetenv(L"BRINDLE_TEST_DOUBLES_DIR");
  if (!dir || !*dir) return L"";
  std::wstring path = L"Z:" + std::wstring(dir) + L"\\";
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

}  // namespace testdoubles
