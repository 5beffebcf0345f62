#include "convert/VoiceProbe.h"

#include <windows.h>

#include <string>

#include "vcl/sysutils.h"
#include "Vosker6.h"

namespace dovrel {

namespace {

// The path's short form, "" when the file system gives none.
std::wstring ShortPath(const std::wstring& path) {
  wchar_t shortPath[MAX_PATH];
  const DWORD n = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
  return n == 0 || n >= MAX_PATH ? std::wstring() : std::wstring(shortPath, n);
}

// Whether the code page spells `path` exactly; `ansi` gets the spelling.
bool Spelt(const std::wstring& path, std::string& ansi) {
  ansi = WideToAnsi(path);
  return !path.empty() && AnsiToWide(ansi) == path;
}

}  // namespace

// The libraries open the file by this spelling, and some name what they
// write after it: the file keeps its own name whenever the code page can
// spell that, and only the folders above it go by their short names. A file
// yet to be made (a fetch's target) can only go this way.
bool AnsiPath(const std::wstring& path, std::string& ansi) {
  if (Spelt(path, ansi)) return true;
  const size_t slash = path.find_last_of(L'\\');
  if (slash != std::wstring::npos && slash + 1 < path.size()) {
    std::wstring folder = ShortPath(path.substr(0, slash + 1));
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    if (!folder.empty() && Spelt(folder + path.substr(slash + 1), ansi)) return true;
  }
  return Spelt(ShortPath(path), ansi);
}

bool ProbeVoiceFile(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  std::string ansi;
  if (!AnsiPath(path, ansi)) return false;
  return GetDecodingMode(ansi.c_str(), 0) < 3;
}

}  // namespace dovrel
