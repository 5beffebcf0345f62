/*
 * Maps a host folder onto a simulated FAT player volume with six fixed subfolders, whose files are
 * listed as FAT directory entries with 8.3 short names. ListFiles scans one subfolder, drops names
 * a FAT volume cannot hold and in-progress copies, then loads the short-name index, matches,
 * retires and assigns names under indexLock and saves the index only when it changed. Short names
 * persist across listings in that index until ForgetShortNames deletes it. UsedBytes applies the
 * same filters as ListFiles but only sums cluster-rounded sizes, so free space agrees with what a
 * listing shows.
 */
#include "PlayerFolder.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <mutex>

namespace parvex {

// The position in this array is the folder number used by FolderPath, FindFolder and the index
// lines, whose folder digit must be below kFolderCount.
const wchar_t* const kFolderNames[kFolderCount] = {L"A", L"B", L"C", L"D", L"MUSIC", L"DATA"};
const wchar_t kShortNameIndex[] = L"shortnames.idx";

namespace {

constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
// Shared by PartialPathIn and IsPartialFile, so a copy still in progress never shows in a listing
// or in the used space.
const wchar_t kPartialPrefix[] = L".parvex-";

// The c < 0x80 test keeps char(c) from turning a wide character into a matching byte, and c != 0
// is needed because strchr also finds the terminator.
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
  // Splits at the first dot: "readme.txt" gives "README" and "TXT"; "a.b.c", "file." and ".x"
  // answer false.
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

// The base is blank-padded or cut to the field; the extension takes three blank-padded bytes and
// the fourth byte of RawShortExt holds the attribute.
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
  // The last byte of ShortName is always left zero as the terminator.
  std::memcpy(e->ShortName, name.data(), std::min(name.size(), sizeof e->ShortName - 1));
}

// The long name in the ANSI code page; false when it does not fit the field
// or has characters the code page cannot show (the short name then stands).
bool ToAnsiLongName(const std::wstring& name, char (&out)[195]) {
  // lossy is set when any character has no exact mapping; n is 0 when the name with its terminator
  // exceeds 195 bytes. The field is zeroed then, so no partial name remains.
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
    // Creates the player folder itself first; CreateDirectoryW makes one level only, so a missing
    // parent leaves the subfolders absent and the function answers false.
    CreateDirectoryW(ExtendedPath(playerDir).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    if (!isFolder(folder)) return false;
  }
  return true;
}

std::wstring ExtendedPath(const std::wstring& path) {
  // A path already in extended form is returned unchanged.
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path;
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = GetFullPathNameW(path.c_str(), DWORD(full.size()), &full[0], nullptr);
  // When the buffer is too small, GetFullPathNameW returns the size needed including the
  // terminator, so one resize and retry suffices.
  if (n >= full.size()) {
    full.resize(n);
    n = GetFullPathNameW(path.c_str(), DWORD(full.size()), &full[0], nullptr);
  }
  // On success n excludes the terminator; on failure it is 0 and the raw path is used instead.
  full.resize(n < full.size() ? n : 0);
  if (full.empty()) full = path;
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  // "\\server\share" becomes "\\?\UNC\server\share"; trailing backslashes were already stripped
  // except on a drive root such as "C:\".
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring FolderPath(const std::wstring& playerDir, int folder) {
  return ExtendedPath(playerDir) + L"\\" + kFolderNames[folder];
}

bool IsFatLongName(const std::wstring& name) {
  // Rejects control characters, the characters FAT forbids, and a trailing dot or blank.
  if (name.empty() || name.size() > 255) return false;
  for (wchar_t c : name)
    if (c < 32 || std::wcschr(L"\\/:*?\"<>|", c)) return false;
  if (name.back() == L'.' || name.back() == L' ') return false;
  // Device names stay devices with any extension and blanks before it.
  std::wstring base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (wchar_t& c : base)
    if (c >= L'a' && c <= L'z') c = wchar_t(c - L'a' + L'A');
  // The base before the first dot is compared case-blind without trailing blanks, so "con .txt" is
  // refused.
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
    if (base == device) return false;
  // COM and LPT followed by any digit, including 0, or by one of the three listed characters are
  // refused.
  if (base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
      ((base[3] >= L'0' && base[3] <= L'9') || base[3] == 0xB9 || base[3] == 0xB2 || base[3] == 0xB3))
    return false;
  return true;
}

int FindFolder(const char* name, int length) {
  if (!name) return -1;
  // At most 8 bytes are read, stopping at a NUL, and padding blanks are dropped, so "music   "
  // finds folder 4.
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

// An 8.3-shaped free name becomes its own upper-cased short name. Otherwise the base before the
// last dot loses its blanks and dots and gets "~N": "My Long Report.docx" gives "MYLONG~1.DOC",
// then "MYLONG~2.DOC"; from N = 10 the base is cut to five, as in "MYLON~10.DOC".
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

// Folder names are ASCII, so each wide character is narrowed directly; LongNameValid stays 0 from
// the zero start.
FileEntry FolderEntry(const wchar_t* name) {
  FileEntry e = {};
  std::string ascii;
  for (const wchar_t* p = name; *p; ++p) ascii.push_back(char(*p));
  std::memcpy(e.LongName, ascii.data(), ascii.size());
  SetRawName(&e, ascii, "", kAttrDirectory);
  SetShortName(&e, ascii);
  return e;
}

// Used for the "." and ".." entries that head a folder listing.
FileEntry DotEntry(const char* name) {
  FileEntry e = {};
  std::memcpy(e.LongName, name, std::strlen(name));
  SetRawName(&e, name, "", kAttrDirectory);
  SetShortName(&e, name);
  return e;
}

namespace {

// One short name given in a folder: held by a file now (live), or by a file
// that has gone (kept, so that no other file gets it).
struct NameRecord {
  // Folder number 0 to kFolderCount - 1; a short name is reserved within that folder only.
  int folder;
  bool live;
  std::string shortName;
  std::wstring name;  // the file's name, as found in the host folder
};

// Index lines, UTF-8: folder, L or R, short name, file name, separated by tabs
// (a FAT long name holds no tab). Lines that do not read so are skipped.
std::mutex indexLock;

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring FromUtf8(const std::string& s) {
  if (s.empty()) return std::wstring();
  // Invalid UTF-8 yields an empty name, which IsFatLongName refuses, so LoadIndex skips that line.
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), nullptr, 0);
  std::wstring out(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), &out[0], n);
  return out;
}

// The index lies in the player folder root, outside the six subfolders that listings and UsedBytes
// scan.
std::wstring IndexPath(const std::wstring& playerDir) {
  return ExtendedPath(playerDir) + L"\\" + kShortNameIndex;
}

bool IsShortNameShape(const std::string& s) {
  if (s.size() > 12 || s.empty()) return false;
  for (char c : s)
    if (c != '.' && c != '~' && !IsShortNameChar(wchar_t(c))) return false;
  return true;
}

std::vector<NameRecord> LoadIndex(const std::wstring& path) {
  std::vector<NameRecord> records;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  // A missing or unreadable index reads as empty, so every file then gets a fresh short name.
  if (h == INVALID_HANDLE_VALUE) return records;
  std::string text;
  char buf[16384];
  DWORD got = 0;
  // The size cap is checked before each read, so the text can pass 64 MiB by up to one buffer.
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0 && text.size() < (64u << 20))
    text.append(buf, got);
  CloseHandle(h);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    const std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    size_t t1 = line.find('\t'), t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1),
           t3 = t2 == std::string::npos ? t2 : line.find('\t', t2 + 1);
    // Requires three tabs and a single digit naming an existing folder before the first tab.
    if (t3 == std::string::npos || t1 != 1 || line[0] < '0' || line[0] >= '0' + kFolderCount) continue;
    NameRecord r;
    r.folder = line[0] - '0';
    const std::string state = line.substr(t1 + 1, t2 - t1 - 1);
    if (state != "L" && state != "R") continue;
    r.live = state == "L";
    r.shortName = line.substr(t2 + 1, t3 - t2 - 1);
    r.name = FromUtf8(line.substr(t3 + 1));
    // Skipped lines are not kept in records, so the next save drops them from the file.
    if (!IsShortNameShape(r.shortName) || !IsFatLongName(r.name)) continue;
    records.push_back(std::move(r));
  }
  return records;
}

// Written beside and then moved into place: a failed write keeps the old index.
bool SaveIndex(const std::wstring& path, const std::vector<NameRecord>& records) {
  std::string text;
  for (const NameRecord& r : records)
    text += std::string(1, char('0' + r.folder)) + (r.live ? "\tL\t" : "\tR\t") + r.shortName + "\t" +
            Utf8(r.name) + "\n";
  // Only ListFiles saves, under indexLock, so two threads of this process never write the same
  // ".new" file.
  const std::wstring fresh = path + L".new";
  HANDLE h = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool written = WriteFile(h, text.data(), DWORD(text.size()), &put, nullptr) && put == text.size();
  if (!CloseHandle(h) || !written || !MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(fresh.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::vector<DeviceFile> ListFiles(const std::wstring& playerDir, int folder) {
  struct Found {
    std::wstring name;
    uint64_t size;
  };
  const std::wstring folderPath = FolderPath(playerDir, folder);
  std::vector<Found> found;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folderPath + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      // Names a FAT volume cannot hold are not on the player.
      if (IsPartialFile(fd.cFileName) || !IsFatLongName(fd.cFileName)) continue;
      found.push_back({fd.cFileName, (uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow});
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  // Sorting by wide name, ordinal and case-sensitive, fixes both the listing order and which new
  // file gets a generated name first.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.name < b.name; });

  // Held from load to save, so two listings in this process cannot hand out the same short name or
  // lose each other's records.
  std::lock_guard<std::mutex> lock(indexLock);
  const std::wstring indexPath = IndexPath(playerDir);
  std::vector<NameRecord> records = LoadIndex(indexPath);
  bool changed = false;

  // A file found under a name the index knows keeps its short name (a file
  // that comes back under the same name takes its old one again).
  std::vector<std::string> shortNames(found.size());
  std::vector<bool> matched(records.size(), false);
  // Each record matches at most one file; a retired record found again is revived and marks the
  // index for saving.
  for (size_t i = 0; i < found.size(); ++i) {
    for (size_t r = 0; r < records.size(); ++r) {
      if (records[r].folder != folder || records[r].name != found[i].name || matched[r]) continue;
      shortNames[i] = records[r].shortName;
      matched[r] = true;
      if (!records[r].live) changed = true;
      records[r].live = true;
      break;
    }
  }
  // Files that have gone keep their short names out of use.
  std::vector<std::string> taken;
  // Retired records go into taken as well, so a gone file's short name is never reused until
  // ForgetShortNames runs.
  for (size_t r = 0; r < records.size(); ++r) {
    if (records[r].folder != folder) continue;
    if (records[r].live && !matched[r]) {
      records[r].live = false;
      changed = true;
    }
    taken.push_back(records[r].shortName);
  }
  // New files: names that are their own short names first, so that
  // generated ones avoid them; then the others in name order.
  auto give = [&](size_t i, const std::string& shortName) {
    shortNames[i] = shortName;
    taken.push_back(shortName);
    records.push_back({folder, true, shortName, found[i].name});
    changed = true;
  };
  for (size_t i = 0; i < found.size(); ++i) {
    std::string base, ext;
    if (shortNames[i].empty() && SplitEightThree(found[i].name, &base, &ext) &&
        std::find(taken.begin(), taken.end(), Join(base, ext)) == taken.end())
      give(i, Join(base, ext));
  }
  for (size_t i = 0; i < found.size(); ++i)
    if (shortNames[i].empty()) give(i, ShortNameFor(found[i].name, taken));
  // A failed save is not reported; the names assigned are still returned for this listing.
  if (changed) SaveIndex(indexPath, records);

  std::vector<DeviceFile> files;
  files.reserve(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    DeviceFile f;
    f.hostPath = folderPath + L"\\" + found[i].name;
    f.entry = FileEntry{};
    const std::string& s = shortNames[i];
    // The stored short name is split back at its dot into base and extension for the raw field.
    size_t dot = s.find('.');
    SetRawName(&f.entry, s.substr(0, dot), dot == std::string::npos ? "" : s.substr(dot + 1),
               kAttrArchive);
    SetShortName(&f.entry, s);
    // Clamped to 32 bits, as UsedBytes clamps before rounding.
    f.entry.Size = uint32_t(std::min<uint64_t>(found[i].size, UINT32_MAX));
    // A name that is exactly its short name needs no long name.
    std::string base, ext;
    // Only a host name equal character for character to its short name counts; "readme.txt"
    // differs in case and gets a long name.
    bool plain = SplitEightThree(found[i].name, &base, &ext) && Join(base, ext) == s &&
                 std::equal(found[i].name.begin(), found[i].name.end(), s.begin(), s.end(),
                            [](wchar_t w, char c) { return w == wchar_t(c); });
    if (!plain && ToAnsiLongName(found[i].name, f.entry.LongName)) f.entry.LongNameValid = 1;
    files.push_back(std::move(f));
  }
  return files;
}

void ForgetShortNames(const std::wstring& playerDir) {
  std::lock_guard<std::mutex> lock(indexLock);
  // Drops every record, retired ones included, so the next listing assigns short names afresh.
  DeleteFileW(IndexPath(playerDir).c_str());
}

// Zero stays zero; any other size rounds up to whole clusters.
uint64_t ClusterBytes(uint64_t size) { return (size + kClusterSize - 1) / kClusterSize * kClusterSize; }

// Only sizes are needed here: no sorting and no short names.
uint64_t UsedBytes(const std::wstring& playerDir) {
  uint64_t used = 0;
  for (int f = 0; f < kFolderCount; ++f) {
    WIN32_FIND_DATAW fd;
    // FindExInfoBasic leaves out the system's own short names, which this sum does not need; a
    // missing subfolder adds nothing.
    HANDLE h = FindFirstFileExW((FolderPath(playerDir, f) + L"\\*").c_str(), FindExInfoBasic, &fd,
                                FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) continue;
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsPartialFile(fd.cFileName) &&
          IsFatLongName(fd.cFileName))
        used += ClusterBytes(std::min<uint64_t>((uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow, UINT32_MAX));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  return used;
}

uint32_t ToUnits(uint64_t bytes) {
  // Converts to units of 1000/1024 of a byte in two parts so large sizes cannot overflow: 1536
  // bytes gives 1000 + 500 = 1500.
  return uint32_t(std::min<uint64_t>(bytes / 1024 * 1000 + bytes % 1024 * 1000 / 1024, UINT32_MAX));
}

bool IsPartialFile(const std::wstring& name) {
  // A name shorter than the prefix compares unequal and so is not partial.
  return name.compare(0, wcslen(kPartialPrefix), kPartialPrefix) == 0;
}

std::wstring PartialPathIn(const std::wstring& folder) {
  // The process and thread ids give concurrent copies their own partial files, each hidden by the
  // prefix.
  return folder + L"\\" + kPartialPrefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(GetCurrentThreadId()) + L".part";
}

}  // namespace parvex
