#include "transfer/M3uFiles.h"

namespace dovrel {

namespace {

bool HasDrive(const std::wstring& path) { return path.size() >= 2 && path[1] == L':'; }

// The play list's folder, with its trailing backslash (or the drive's colon).
std::wstring PlayListFolder(const std::wstring& m3uPath) {
  const size_t p = m3uPath.find_last_of(L"\\:");
  return p == std::wstring::npos ? std::wstring() : m3uPath.substr(0, p + 1);
}

// The line made absolute against the play list's folder (with its backslash).
std::wstring Absolute(const std::wstring& line, const std::wstring& m3uPath) {
  if (HasDrive(line)) return line;
  if (line[0] == L'\\') {
    // "\\server\share\..." stands as it is; "\music\..." is rooted on the
    // play list's own drive.
    if (line.size() > 1 && line[1] == L'\\') return line;
    return HasDrive(m3uPath) ? m3uPath.substr(0, 2) + line : line;
  }
  return PlayListFolder(m3uPath) + line;
}

}  // namespace

void ForEachM3UPath(const std::string& bytes, const std::wstring& m3uPath,
                    const std::function<std::wstring(const std::string&)>& fromAnsi,
                    const std::function<bool(const std::wstring&)>& visit) {
  // Lines end in CR LF, LF or CR; empty ones are left out. A code page 932
  // or 949 trail byte is never CR or LF, so the bytes split safely here.
  size_t start = 0;
  const size_t size = bytes.size();
  while (start < size) {
    size_t end = start;
    while (end < size && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    if (end > start) {
      const std::wstring line = fromAnsi(bytes.substr(start, end - start));
      if (!line.empty() && !visit(Absolute(line, m3uPath))) return;
    }
    start = end + 1;
  }
}

std::vector<std::wstring> M3UPaths(const std::string& bytes, const std::wstring& m3uPath,
                                   const std::function<std::wstring(const std::string&)>& fromAnsi) {
  std::vector<std::wstring> paths;
  ForEachM3UPath(bytes, m3uPath, fromAnsi, [&paths](const std::wstring& path) {
    paths.push_back(path);
    return true;
  });
  return paths;
}

std::string M3UText(const std::vector<std::string>& ansiLines) {
  std::string text;
  for (const std::string& line : ansiLines) text += line + "\r\n";
  return text;
}

bool IsM3UPath(const std::wstring& path) {
  const size_t dot = path.rfind(L'.');
  const size_t slash = path.find_last_of(L"\\:");
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash) || path.size() - dot != 4) return false;
  std::wstring ext = path.substr(dot);
  for (auto& c : ext)
    if (c >= L'a' && c <= L'z') c = wchar_t(c - L'a' + L'A');
  return ext == L".M3U";
}

}  // namespace dovrel
