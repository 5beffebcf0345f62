#include "ansi_text.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>

#include <vector>
#endif

namespace ambrel {
namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Byte length of the character that starts at text[i].
size_t CharLength(const std::string& text, size_t i) {
  return IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

}  // namespace

#if defined(_WIN32)
bool IsLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

bool SameFileName(const std::string& a, const std::string& b) {
  if (a.size() > 0x7FFFFFF || b.size() > 0x7FFFFFF) return false;
  auto wide = [](const std::string& s) {
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::vector<wchar_t> w(static_cast<size_t>(n) + 1);
    MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return std::wstring(w.data(), static_cast<size_t>(n));
  };
  // Upper-cased without regard to any language (the invariant locale's
  // simple mapping, as CompareStringOrdinal does from Vista on), then
  // compared unit by unit.
  auto upper = [](const std::wstring& s) {
    std::wstring u(s.size(), L'\0');
    const int n = static_cast<int>(s.size());
    return n > 0 && LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, s.data(), n, &u[0], n) == n ? u : s;
  };
  return upper(wide(a)) == upper(wide(b));
}
#else
// Native names are UTF-8, whose multi-byte sequences never contain ASCII.
bool IsLeadByte(unsigned char) { return false; }

bool SameFileName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}
#endif

bool ResourceName(const std::string& name, std::string& resource) {
  static const char kPrefix[] = "RESOURCE://";
  const size_t prefixLength = sizeof(kPrefix) - 1;
  for (size_t i = 0; i + prefixLength <= name.size(); i += CharLength(name, i)) {
    size_t k = 0;
    while (k < prefixLength && UpperAscii(name[i + k]) == kPrefix[k]) ++k;
    if (k == prefixLength) {
      resource = name.substr(i + prefixLength);
      return true;
    }
  }
  return false;
}

std::string ChangeFileExt(const std::string& name, const std::string& extension) {
  size_t dot = std::string::npos;
  for (size_t i = 0; i < name.size(); i += CharLength(name, i)) {
    char c = name[i];
    if (c == '\\' || c == '/' || c == ':') dot = std::string::npos;
    else if (c == '.') dot = i;
  }
  return (dot == std::string::npos ? name : name.substr(0, dot)) + extension;
}

std::string TemporaryFileName(const std::string& name) {
  size_t start = 0;
  for (size_t i = 0; i < name.size(); i += CharLength(name, i)) {
    char c = name[i];
    if (c == '\\' || c == '/' || c == ':') start = i + 1;
  }
  return name.substr(0, start) + "~" + name.substr(start) + ".tmp";
}

namespace {

// Bytes of the longest start of `text` that fits maxBytes and ends on a
// character boundary.
size_t PrefixLength(const std::string& text, size_t maxBytes) {
  size_t n = 0;
  while (n < text.size()) {
    size_t step = CharLength(text, n);
    if (n + step > maxBytes) break;
    n += step;
  }
  return n;
}

}  // namespace

std::string TruncateText(const std::string& text, size_t maxBytes) {
  return text.substr(0, PrefixLength(text, maxBytes));
}

void CopyText(const std::string& text, char* buffer, int maxLen) {
  if (buffer == nullptr) return;
  size_t n = PrefixLength(text, maxLen > 0 ? static_cast<size_t>(maxLen) : 0);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace ambrel
