#include "convert/VoiceProbe.h"

#include <windows.h>

#include <string>

#include "vcl/sysutils.h"
#include "Vosker6.h"

namespace dovrel {

// The probe takes an ANSI path. A name the code page cannot spell goes by
// its short name, which it can; without one the file cannot be probed.
bool AnsiPath(const std::wstring& path, std::string& ansi) {
  ansi = WideToAnsi(path);
  if (AnsiToWide(ansi) == path) return true;
  wchar_t shortPath[MAX_PATH];
  const DWORD n = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  ansi = WideToAnsi(shortPath);
  return AnsiToWide(ansi) == shortPath;
}

bool ProbeVoiceFile(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  std::string ansi;
  if (!AnsiPath(path, ansi)) return false;
  return GetDecodingMode(ansi.c_str(), 0) < 3;
}

}  // namespace dovrel
