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

// UTF-8 text; every byte that does not belong to a well-formed character
// (a stray or missing continuation, an overlong form, a surrogate) gives
// U+FFFD, so that an ASCII character, a backslash or a dot above all,
// stands only for its own byte.
std::wstring FromUtf8(const std::string& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80 ? 0 : b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
    uint32_t c = extra == 0 ? b : extra == 1 ? b & 0x1Fu : extra == 2 ? b & 0x0Fu : b & 0x07u;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char t = i + size_t(k) < s.size() ? static_cast<unsigned char>(s[i + size_t(k)]) : 0;
      if ((t & 0xC0) != 0x80) {
        extra = -1;
        break;
      }
      c = (c << 6) | (t & 0x3Fu);
    }
    const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (extra < 0 || c < least[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      out += wchar_t(0xFFFD);
      ++i;
      continue;
    }
    i += size_t(extra) + 1;
    if (sizeof(wchar_t) == 2 && c >= 0x10000) {
      out += wchar_t(0xD800 + ((c - 0x10000) >> 10));
      out += wchar_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += wchar_t(c);
    }
  }
  return out;
}

}  // namespace

bool ReadListHead(uint64_t fileSize, const std::function<bool(char* to, size_t count)>& read, std::string& text,
                  bool& cut, size_t headBytes) {
  cut = fileSize > headBytes;
  text.assign(size_t(cut ? headBytes : fileSize), '\0');
  if (!text.empty() && !read(&text[0], text.size())) {
    text.clear();
    return false;
  }
  // A line cut at the end of the head is not a path; a head without a line
  // end (one line of many megabytes) gives nothing.
  if (cut) {
    const size_t lastEnd = text.find_last_of("\r\n");
    text.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
  }
  return true;
}

void ForEachM3UPath(const std::string& bytes, const std::wstring& m3uPath,
                    const std::function<std::wstring(const std::string&)>& fromAnsi,
                    const std::function<bool(const std::wstring&)>& visit,
                    const std::function<bool(std::string_view line)>& wanted) {
  // Editors that save "UTF-8" put its mark in front.
  const bool utf8 = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  // Lines end in CR LF, LF or CR; empty ones are left out. A code page 932
  // or 949 trail byte is never CR or LF, nor is a UTF-8 one, so the bytes
  // split safely here, and a line's first byte starts a character: comment
  // lines are left out before they are turned into text.
  size_t start = utf8 ? 3 : 0;
  const size_t size = bytes.size();
  while (start < size) {
    size_t end = start;
    while (end < size && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    if (end > start && bytes[start] != '#' && (!wanted || wanted(std::string_view(bytes).substr(start, end - start)))) {
      const std::string ansi = bytes.substr(start, end - start);
      const std::wstring line = utf8 ? FromUtf8(ansi) : fromAnsi(ansi);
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
