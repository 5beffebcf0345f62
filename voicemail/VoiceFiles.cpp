#include "VoiceFiles.h"

#include <string>

#include "Vosker6.h"
#include "vcl/sysutils.h"

namespace pellori {

int VoiceFileMode(const fs::path& path) {
#ifdef _WIN32
  // The codec front takes an ANSI name: a name the code page cannot spell
  // goes by its short path, never by a nearest spelling (another file).
  std::string name;
  if (!AnsiPath(path.wstring(), name)) return VOICE_OPEN_FAILED;
#else
  const std::string name = path.string();
#endif
  return GetDecodingMode(name.c_str(), 0);
}

bool ProbeVoiceFile(const fs::path& path, uint8_t& mode) {
  if (!FileExists(path)) return false;
  if (FileLength(path) == 0) {
    mode = ModeHQ;
    return true;
  }
  const int m = VoiceFileMode(path);
  if (m < 0 || m >= 3) return false;
  mode = static_cast<uint8_t>(m);
  return true;
}

bool LoadVoiceFile(const fs::path& source, const fs::path& target, const BusyScope& busy) {
  return CopyFileTail(source, target, 0, busy);
}

}  // namespace pellori
