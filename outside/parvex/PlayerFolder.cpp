#include "PlayerFolder.h"

#include <algorithm>
#include <cstring>

namespace parvex {

const wchar_t* const kFolderNames[kFolderCount] = {L"A", L"B", L"C", L"D", L"MUSIC", L"DATA"};

namespace {

constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
const wchar_t kPartialPrefix[] = L".parvex-";

bool IsShortNameChar(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
         (c < 0x80 && c != 0 && std::strchr("!#$%&'()-@^_`{}~", char(c)) != nullptr);
}

char ShortChar(wchar_t c) {
  if (!IsShortNameChar(c)) return '_';
  return (c >= L'a' && c <= L'z') ? char(c - L'a' + L'A') : char(c);
}

// Base and extension of an 8.3-shaped name, upper-cased; false when the name
// needs a generated short name.
bool SplitEightThree(const std::wstring& name, std::string* base, std::string* ext) {
  size_t dot = name.find(L'.');
  std::wstring b = name.substr(0, dot);
  std::wstring e = dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
  if (b.empty() || b.size() > 8 || e.size() > 3 || e.find(L'.') != std::wstring::npos ||
      (dot != std::wstring::npos && e.empty()))
    return false;
  if (!std::all_of(b.begin(), b.end(), IsShortNameChar) ||
      !std::all_of(e.begin(), e.end(), IsShortNameChar))
    return false;
  base->clear();
  ext->clear();
  for (wchar_t c : b) base->push_back(ShortChar(c));
  for (wchar_t c : e) ext->push_back(ShortChar(c));
  return true;
}

std::string Join(const std::string& base, const std::string& ext) {
  return ext.empty() ? base : base + "." + ext;
}

void SetRawName(FileEntry* e, const std::string& base, const std::string& ext, uint8_t attr) {
  std::memset(e->RawShortName, ' ', sizeof e->RawShortName);
  std::memcpy(e->RawShortName, base.data(), std::min(base.size(), sizeof e->RawShortName));
  std::memset(e->RawShortExt, 0, sizeof e->RawShortExt);
  std::memset(e->RawShortExt, ' ', 3);
  std::memcpy(e->RawShortExt, ext.data(), std::min<size_t>(ext.size(), 3));
  e->RawShortExt[3] = char(attr);
}

void SetShortName(FileEntry* e, const std::string& name) {
  std::memset(e->ShortName, 0, sizeof e->ShortName);
  std::memcpy(e->ShortName, name.data(), std::min(name.size(), sizeof e->ShortName - 1));
}

// The long name in the ANSI code page; false when it does not fit the field
// or has characters the code page cannot show (the short name then stands).
bool ToAnsiLongName(const std::wstring& name, char (&out)[195]) {
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, out, sizeof out,
                              nullptr, &lossy);
  if (n == 0 || lossy) {
    std::memset(out, 0, sizeof out);
    return false;
  }
  return true;
}

}  // namespace

bool EnsurePlayerFolder(const std::wstring& playerDir) {
  auto isFolder = [](const std::wstring& path) {
    DWORD attr = GetFileAttributesW(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
  };
  for (int f = 0; f < kFolderCount; ++f) {
    const std::wstring folder = FolderPath(playerDir, f);
    if (isFolder(folder)) continue;
    CreateDirectoryW(playerDir.c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    if (!isFolder(folder)) return false;
  }
  return true;
}

std::wstring FolderPath(const std::wstring& playerDir, int folder) {
  return playerDir + L"\\" + kFolderNames[folder];
}

int FindFolder(const char* name, int length) {
  if (!name) return -1;
  length = std::clamp(length, 0, 8);
  std::string n(name, strnlen(name, size_t(length)));
  while (!n.empty() && n.back() == ' ') n.pop_back();
  for (int f = 0; f < kFolderCount; ++f) {
    const wchar_t* w = kFolderNames[f];
    if (wcslen(w) != n.size()) continue;
    bool same = true;
    for (size_t i = 0; i < n.size() && same; ++i)
      same = (n[i] & ~0x20) == char(w[i] & ~0x20);  // folder names are ASCII letters
    if (same) return f;
  }
  return -1;
}

std::string ShortNameFor(const std::wstring& longName, const std::vector<std::string>& taken) {
  auto isTaken = [&](const std::string& s) {
    return std::find(taken.begin(), taken.end(), s) != taken.end();
  };
  std::string base, ext;
  if (SplitEightThree(longName, &base, &ext) && !isTaken(Join(base, ext))) return Join(base, ext);

  // BASE~N.EXT from the name without blanks and inner dots.
  size_t dot = longName.rfind(L'.');
  std::wstring b = dot == std::wstring::npos || dot == 0 ? longName : longName.substr(0, dot);
  std::wstring e = dot == std::wstring::npos || dot == 0 ? std::wstring() : longName.substr(dot + 1);
  base.clear();
  ext.clear();
  for (wchar_t c : b)
    if (c != L' ' && c != L'.') base.push_back(ShortChar(c));
  for (wchar_t c : e)
    if (c != L' ' && ext.size() < 3) ext.push_back(ShortChar(c));
  if (base.empty()) base = "_";
  for (unsigned n = 1;; ++n) {
    std::string tail = "~" + std::to_string(n);
    std::string candidate = Join(base.substr(0, 8 - tail.size()) + tail, ext);
    if (!isTaken(candidate)) return candidate;
  }
}

FileEntry FolderEntry(const wchar_t* name) {
  FileEntry e = {};
  std::string ascii;
  for (const wchar_t* p = name; *p; ++p) ascii.push_back(char(*p));
  std::memcpy(e.LongName, ascii.data(), ascii.size());
  SetRawName(&e, ascii, "", kAttrDirectory);
  SetShortName(&e, ascii);
  return e;
}

FileEntry DotEntry(const char* name) {
  FileEntry e = {};
  std::memcpy(e.LongName, name, std::strlen(name));
  SetRawName(&e, name, "", kAttrDirectory);
  SetShortName(&e, name);
  return e;
}

std::vector<DeviceFile> ListFiles(const std::wstring& folderPath) {
  struct Found {
    std::wstring name;
    uint64_t size;
  };
  std::vector<Found> found;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folderPath + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      if (IsPartialFile(fd.cFileName)) continue;
      found.push_back({fd.cFileName, (uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow});
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.name < b.name; });

  // Names that are their own short names first, so that generated ones avoid them.
  std::vector<std::string> taken;
  std::vector<std::string> shortNames(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    std::string base, ext;
    if (SplitEightThree(found[i].name, &base, &ext) &&
        std::find(taken.begin(), taken.end(), Join(base, ext)) == taken.end()) {
      shortNames[i] = Join(base, ext);
      taken.push_back(shortNames[i]);
    }
  }
  std::vector<DeviceFile> files;
  files.reserve(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    if (shortNames[i].empty()) {
      shortNames[i] = ShortNameFor(found[i].name, taken);
      taken.push_back(shortNames[i]);
    }
    DeviceFile f;
    f.hostPath = folderPath + L"\\" + found[i].name;
    f.entry = FileEntry{};
    const std::string& s = shortNames[i];
    size_t dot = s.find('.');
    SetRawName(&f.entry, s.substr(0, dot), dot == std::string::npos ? "" : s.substr(dot + 1),
               kAttrArchive);
    SetShortName(&f.entry, s);
    f.entry.Size = uint32_t(std::min<uint64_t>(found[i].size, UINT32_MAX));
    // A name that is exactly its short name needs no long name.
    std::string base, ext;
    bool plain = SplitEightThree(found[i].name, &base, &ext) && Join(base, ext) == s &&
                 std::equal(found[i].name.begin(), found[i].name.end(), s.begin(), s.end(),
                            [](wchar_t w, char c) { return w == wchar_t(c); });
    if (!plain && ToAnsiLongName(found[i].name, f.entry.LongName)) f.entry.LongNameValid = 1;
    files.push_back(std::move(f));
  }
  return files;
}

uint64_t ClusterBytes(uint64_t size) { return (size + kClusterSize - 1) / kClusterSize * kClusterSize; }

// Only sizes are needed here: no sorting and no short names.
uint64_t UsedBytes(const std::wstring& playerDir) {
  uint64_t used = 0;
  for (int f = 0; f < kFolderCount; ++f) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW((FolderPath(playerDir, f) + L"\\*").c_str(), FindExInfoBasic, &fd,
                                FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) continue;
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsPartialFile(fd.cFileName))
        used += ClusterBytes(std::min<uint64_t>((uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow, UINT32_MAX));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  return used;
}

uint32_t ToUnits(uint64_t bytes) {
  return uint32_t(std::min<uint64_t>(bytes / 1024 * 1000 + bytes % 1024 * 1000 / 1024, UINT32_MAX));
}

bool IsPartialFile(const std::wstring& name) {
  return name.compare(0, wcslen(kPartialPrefix), kPartialPrefix) == 0;
}

std::wstring PartialPathIn(const std::wstring& folder) {
  return folder + L"\\" + kPartialPrefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(GetCurrentThreadId()) + L".part";
}

}  // namespace parvex
