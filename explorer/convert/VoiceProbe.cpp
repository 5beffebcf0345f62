#include "convert/VoiceProbe.h"

#include <windows.h>

#include <string>

#include "vcl/sysutils.h"
#include "Vosker6.h"

namespace dovrel {

bool ProbeVoiceFile(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  // The probe takes an ANSI path: a name the code page cannot spell goes by
  // its short name; without one the file cannot be probed.
  std::string ansi;
  if (!AnsiPath(path, ansi)) return false;
  return GetDecodingMode(ansi.c_str(), 0) < 3;
}

}  // namespace dovrel
