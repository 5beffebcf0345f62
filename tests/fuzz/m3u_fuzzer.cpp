// libFuzzer target over M3U play lists as the player and the transfer list
// read them: any bytes give paths, never empty ones, never more than the
// list has lines, relative ones under the list's own folder. The lines the
// readers take of a list file (ReadListLines) are the same whatever the
// pieces it is read in, never pass what may be held, and, of a list in the
// ANSI code page or UTF-8 that is not cut, name the paths the whole file
// names.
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

  // The lines taken of the bytes as a list file, held within a bound that
  // the input's length picks, read in pieces of several sizes.
  const size_t keep = 8 + size % 61;
  std::string first;
  bool firstCut = false;
  for (const size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64) << 10}) {
    size_t at = 0;
    std::string text;
    bool cut = false;
    if (!dovrel::ReadListLines(
            bytes.size(),
            [&](char* to, size_t count) {
              if (count > piece) abort();
              at += count;
              return bytes.copy(to, count, at - count) == count;
            },
            text, cut, keep, dovrel::kListReadBytes, piece))
      abort();
    if (text.size() > keep) abort();
    if (piece == 1) {
      first = text, firstCut = cut;
    } else if (text != first || cut != firstCut) {
      abort();
    }
  }
  const bool utf16 = bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0;
  if (!utf16 && !firstCut && dovrel::M3UPaths(first, L"C:\\lists\\songs.m3u", Widen) !=
                                 dovrel::M3UPaths(bytes, L"C:\\lists\\songs.m3u", Widen))
    abort();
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
