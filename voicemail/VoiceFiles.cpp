#include "VoiceFiles.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <string>

#include "Vosker6.h"

namespace pellori {

namespace {
// The name as the codec front takes it: in the system's ANSI code page.
std::string AnsiName(const fs::path& path) {
#ifdef _WIN32
  const std::wstring wide = path.wstring();
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string ansi(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &ansi[0], n, nullptr, nullptr);
  ansi.resize(static_cast<size_t>(n - 1));
  return ansi;
#else
  return path.string();
#endif
}
}  // namespace

int VoiceFileMode(const fs::path& path) {
  const std::string name = AnsiName(path);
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
