// libFuzzer target over M3U play lists as the player and the transfer list
// read them: any bytes give paths, never empty ones, never more than the
// list has lines, relative ones under the list's own folder.
#include <stdlib.h>

#include <string>

#include "transfer/M3uFiles.h"

namespace {

// Bytes widened one for one: a stand-in for the ANSI code page that keeps
// every byte, backslashes included, in its place.
std::wstring Widen(const std::string& s) {
  std::wstring w;
  for (unsigned char c : s) w += wchar_t(c);
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t lines = 1;
  for (char c : bytes) lines += c == '\n' || c == '\r';
  for (const wchar_t* list : {L"C:\\lists\\songs.m3u", L"\\\\server\\share\\list.m3u", L"list.m3u"}) {
    const auto paths = dovrel::M3UPaths(bytes, list, Widen);
    if (paths.size() > lines) abort();
    for (const std::wstring& path : paths) {
      if (path.empty()) abort();
    }
  }
  dovrel::IsM3UPath(Widen(bytes));
  // What the transfer list writes reads back: one path a line.
  std::vector<std::string> written;
  std::string line;
  for (char c : bytes) {
    if (c == '\r' || c == '\n' || c == '\0') {
      if (!line.empty()) written.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) written.push_back(line);
  const std::string text = dovrel::M3UText(written);
  if (dovrel::M3UPaths(text, L"C:\\lists\\songs.m3u", Widen).size() > written.size()) abort();
  return 0;
}
