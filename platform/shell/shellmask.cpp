#include "shellmask.h"

namespace shellmask {
namespace {

// Case folding of the letters a file system folds: ASCII and the
// full-width Latin letters. Everything else (kana, kanji) compares as is.
wchar_t Fold(wchar_t c) {
  if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - L'a' + L'A');
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<wchar_t>(c - 0xFF41 + 0xFF21);
  return c;
}

}  // namespace

std::vector<std::wstring> Split(const std::wstring& mask) {
  std::vector<std::wstring> out;
  size_t start = 0;
  while (start <= mask.size()) {
    size_t end = mask.find(L';', start);
    if (end == std::wstring::npos) end = mask.size();
    size_t a = start, b = end;
    while (a < b && (mask[a] == L' ' || mask[a] == L'\t')) ++a;
    while (b > a && (mask[b - 1] == L' ' || mask[b - 1] == L'\t')) --b;
    if (b > a) out.push_back(mask.substr(a, b - a));
    start = end + 1;
  }
  return out;
}

bool MatchPattern(const std::wstring& pattern, const std::wstring& name) {
  // Iterative wildcard match with one back-tracking point per '*'.
  size_t p = 0, n = 0, starP = std::wstring::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::wstring::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // "*.*" also takes names without a dot, as the shell has it.
  if (p + 2 == pattern.size() && pattern.compare(p, 2, L".*") == 0) return true;
  return p == pattern.size();
}

bool Matches(const std::wstring& mask, const std::wstring& name) {
  const std::vector<std::wstring> patterns = Split(mask);
  if (patterns.empty()) return true;
  for (const auto& pattern : patterns)
    if (MatchPattern(pattern, name)) return true;
  return false;
}

}  // namespace shellmask
