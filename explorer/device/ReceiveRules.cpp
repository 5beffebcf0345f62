#include "device/ReceiveRules.h"

#include <cwchar>

namespace dovrel {

bool SafeDeviceName(const std::wstring& name) {
  if (name.empty()) return false;
  bool dotsOnly = true;
  for (wchar_t c : name) {
    if (c < 0x20 || c == 0x7F) return false;
    if (wcschr(L"\\/:*?\"<>|", c)) return false;
    if (c != L'.') dotsOnly = false;
  }
  if (dotsOnly) return false;
  const wchar_t last = name.back();
  return last != L'.' && last != L' ';
}

std::string DeleteList(const std::vector<std::string>& names, std::vector<std::string>* skipped) {
  std::string list;
  for (const auto& n : names) {
    if (n.empty() || n.find('>') != std::string::npos) {
      if (skipped) skipped->push_back(n);
      continue;
    }
    list += n;
    list += '>';
  }
  return list;
}

bool IsNetworkFolder(const std::wstring& folder) {
  return folder.size() >= 2 && folder[0] == L'\\' && folder[1] == L'\\';
}

bool FitsOnDisk(uint64_t bytes, uint64_t freeKiB) {
  // freeKiB * 1024 could only overflow beyond 16 EiB: compare in KiB instead.
  const uint64_t neededKiB = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
  return neededKiB <= freeKiB;
}

int PrintPageCount(int names) {
  if (names <= 0) return 0;
  return names % kNamesPerPage == 0 ? names / kNamesPerPage : names / kNamesPerPage + 1;
}

std::wstring PrintHeader(int page, int pages, const std::wstring& date) {
  return L"[File List]       Page: " + std::to_wstring(page) + L"/" + std::to_wstring(pages) + L"     Date: " + date;
}

std::wstring PrintRow(int number, int names, const std::wstring& caption) {
  int digits = 0;
  if (names <= 9) {
    digits = 1;
  } else if (names < 100) {
    digits = 2;
  } else if (names < 1000) {
    digits = 3;
  }
  std::wstring text = std::to_wstring(number);
  if (text.size() < static_cast<size_t>(digits)) text.insert(0, digits - text.size(), L'0');
  return L"[" + text + L"] " + caption;
}

int ScanPercent(int64_t done, int64_t total) {
  if (total <= 0) total = 1;
  if (done <= 0) return 0;
  const int64_t percent = done >= total ? 100 : done * 100 / total;
  return percent > 100 ? 100 : static_cast<int>(percent);
}

}  // namespace dovrel
