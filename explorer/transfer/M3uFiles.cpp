#include "transfer/M3uFiles.h"

#include <algorithm>
#include <cstring>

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

// Takes a list file's bytes piece by piece and keeps the lines that may be
// entries (see ReadListLines).
class ListLines {
 public:
  ListLines(std::string& text, size_t keepBytes) : text_(text), keep_(keepBytes) {}

  // The next bytes of the file; false once a line did not fit, when the
  // rest need not be read.
  bool Take(const char* p, size_t n) {
    if (!marked_) {
      // The mark is looked for in the first three bytes, however they come.
      while (n > 0 && head_.size() < 3) head_ += *p++, --n;
      if (head_.size() < 3) return true;
      if (!TakeHead()) return false;
    }
    return coding_ == kUtf16Le || coding_ == kUtf16Be ? TakeUnits(p, n) : TakeBytes(p, n);
  }

  // The file ends here: a last line without its end is whole. With
  // `more`, the rest of the file is not read: a line cut here is not whole,
  // and lines past it may be entries.
  void End(bool more) {
    if (!marked_ && !TakeHead()) return;  // a file of fewer than three bytes
    if (full_) return;
    if (more) {
      if (state_ == kEntry) text_.resize(lineStart_);
      cut_ = true;
      return;
    }
    if (state_ == kEntry) {
      if (high_) Put(0xFFFD);
      if (!full_) EndLine();
    }
  }

  bool Cut() const { return cut_; }

 private:
  enum Coding { kAnsi, kUtf8, kUtf16Le, kUtf16Be };
  enum State { kLineStart, kComment, kEntry };

  // The file's first bytes: its mark, if any, and what follows it.
  bool TakeHead() {
    marked_ = true;
    size_t mark = 0;
    if (head_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      coding_ = kUtf8, mark = 3;
    } else if (head_.compare(0, 2, "\xFF\xFE") == 0) {
      coding_ = kUtf16Le, mark = 2;
    } else if (head_.compare(0, 2, "\xFE\xFF") == 0) {
      coding_ = kUtf16Be, mark = 2;
    }
    if (mark) text_ = "\xEF\xBB\xBF";
    const std::string rest = head_.substr(mark);
    return coding_ == kUtf16Le || coding_ == kUtf16Be ? TakeUnits(rest.data(), rest.size())
                                                      : TakeBytes(rest.data(), rest.size());
  }

  static bool IsEnd(uint32_t c) { return c == '\r' || c == '\n'; }

  // ANSI or UTF-8: a code page 932 or 949 trail byte is never CR or LF, nor
  // is a UTF-8 one, and a line's first byte starts a character.
  bool TakeBytes(const char* p, size_t n) {
    for (size_t i = 0; i < n && !full_;) {
      if (state_ == kLineStart) {
        if (IsEnd(uint8_t(p[i]))) {
          ++i;
          continue;
        }
        // A list in the ANSI code page whose first line kept begins as the
        // UTF-8 mark does (the comments before it left out) must not read
        // as UTF-8: an empty line goes in front.
        if (coding_ == kAnsi && text_.empty() && uint8_t(p[i]) == 0xEF) text_ = "\n";
        Begin(p[i] == '#');
      }
      size_t end = i;
      while (end < n && !IsEnd(uint8_t(p[end]))) ++end;
      if (state_ == kEntry) {
        if (!Fits(end - i)) return false;
        text_.append(p + i, end - i);
        if (end < n) EndLine();
      }
      if (end < n) state_ = kLineStart;
      i = end;
    }
    return !full_;
  }

  // UTF-16: units of two bytes, one of which may wait for the next piece;
  // a surrogate pair may span two pieces too.
  bool TakeUnits(const char* p, size_t n) {
    for (size_t i = 0; i < n && !full_; ++i) {
      if (!odd_) {
        odd_ = true;
        byte_ = uint8_t(p[i]);
        continue;
      }
      odd_ = false;
      const uint8_t b = uint8_t(p[i]);
      const uint32_t unit = coding_ == kUtf16Le ? uint32_t(byte_) | uint32_t(b) << 8 : uint32_t(byte_) << 8 | b;
      if (state_ == kLineStart) {
        if (IsEnd(unit)) continue;
        Begin(unit == '#');
      }
      if (IsEnd(unit)) {
        if (state_ == kEntry) {
          if (high_) Put(0xFFFD);
          if (!full_) EndLine();
        }
        state_ = kLineStart;
        continue;
      }
      if (state_ != kEntry) continue;
      if (unit >= 0xDC00 && unit <= 0xDFFF && high_) {
        Put(0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
        high_ = 0;
        continue;
      }
      if (high_) Put(0xFFFD);  // a high surrogate alone
      high_ = 0;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        high_ = unit;
      } else {
        Put(unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
      }
    }
    return !full_;
  }

  void Begin(bool comment) {
    state_ = comment ? kComment : kEntry;
    lineStart_ = text_.size();
    high_ = 0;
  }

  // `bytes` more of the line, and its LF, still fit; otherwise the line
  // goes, and so does the rest of the file.
  bool Fits(size_t bytes) {
    if (text_.size() + bytes + 1 <= keep_) return true;
    text_.resize(lineStart_);
    full_ = cut_ = true;
    return false;
  }

  void EndLine() {
    text_ += '\n';
    state_ = kLineStart;
  }

  // A character of a UTF-16 line, as UTF-8; none once a line did not fit.
  void Put(uint32_t c) {
    if (full_) return;
    char u[4];
    size_t n;
    if (c < 0x80) {
      u[0] = char(c), n = 1;
    } else if (c < 0x800) {
      u[0] = char(0xC0 | c >> 6), u[1] = char(0x80 | (c & 0x3F)), n = 2;
    } else if (c < 0x10000) {
      u[0] = char(0xE0 | c >> 12), u[1] = char(0x80 | (c >> 6 & 0x3F)), u[2] = char(0x80 | (c & 0x3F)), n = 3;
    } else {
      u[0] = char(0xF0 | c >> 18), u[1] = char(0x80 | (c >> 12 & 0x3F)), u[2] = char(0x80 | (c >> 6 & 0x3F));
      u[3] = char(0x80 | (c & 0x3F)), n = 4;
    }
    if (Fits(n)) text_.append(u, n);
  }

  std::string& text_;
  const size_t keep_;
  bool marked_ = false;  // the mark, if any, was looked for in head_
  std::string head_;
  Coding coding_ = kAnsi;
  State state_ = kLineStart;
  size_t lineStart_ = 0;  // where the line being kept begins in the text
  bool full_ = false, cut_ = false;
  bool odd_ = false;      // a unit's first byte waits in byte_
  uint8_t byte_ = 0;
  uint32_t high_ = 0;     // a high surrogate waiting for its low one
};

}  // namespace

bool ReadListLines(uint64_t fileSize, const std::function<bool(char* to, size_t count)>& read, std::string& text,
                   bool& cut, size_t keepBytes, uint64_t readBytes, size_t pieceBytes) {
  text.clear();
  cut = false;
  const uint64_t toRead = std::min(fileSize, readBytes);
  ListLines lines(text, keepBytes);
  std::vector<char> piece(size_t(std::min<uint64_t>(toRead, std::max<size_t>(pieceBytes, 1))));
  uint64_t done = 0;
  bool whole = true;
  while (done < toRead) {
    const size_t n = size_t(std::min<uint64_t>(toRead - done, piece.size()));
    if (!read(piece.data(), n)) {
      text.clear();
      return false;
    }
    done += n;
    if (!lines.Take(piece.data(), n)) {
      whole = false;
      break;
    }
  }
  if (whole) lines.End(fileSize > toRead);
  cut = lines.Cut();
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
    if (end > start && bytes[start] != '#' && !std::memchr(bytes.data() + start, 0, end - start) &&
        (!wanted || wanted(std::string_view(bytes).substr(start, end - start)))) {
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
