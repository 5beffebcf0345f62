// Parvex.dll stand-in: the device transport as a simulated player. The
// player's flash memory is a folder on the PC (see Settings.h); every call
// reads the settings afresh, so a player can be unplugged, slowed or made to
// fail while a program runs.
#include "PlayerFolder.h"
#include "Settings.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace parvex {
namespace {

const char kProductName[11] = {'B', 'r', 'i', 'n', 'd', 'l', 'e', ' ', '1', '.', '0'};

// The folder of the last successful folder listing: where the next write,
// read or delete works.
std::atomic<int> workingFolder{-1};

std::wstring Widen(const char* ansi) {
  int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi, -1, &w[0], n);
  w.resize(size_t(n - 1));
  return w;
}

// The last component of a path. Split on the wide form: in code page 932 a
// trail byte can be '\'.
std::wstring FileNameOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/:");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool KeepGoing(volatile int32_t* flag) {
  return !flag || __atomic_load_n(const_cast<int32_t*>(flag), __ATOMIC_ACQUIRE) != 0;
}

void Post(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (wnd) PostMessageW(wnd, msg, wParam, lParam);
}

// Pauses for the settings' delay, after one step of a transfer or scan.
void Delay(const Settings& s) {
  if (s.delayMs) Sleep(s.delayMs);
}

// The copy buffer, kept for the process: fresh memory for every file costs
// more than a small file takes to copy. A second transfer at the same time
// gets one of its own.
constexpr size_t kCopyBufferSize = 256 << 10;

class CopyBuffer {
 public:
  CopyBuffer() : lock_(sharedLock, std::try_to_lock) {
    if (lock_.owns_lock()) {
      data_ = shared;
    } else {
      own_.reset(new char[kCopyBufferSize]);
      data_ = own_.get();
    }
  }
  char* Data() const { return data_; }

 private:
  static std::mutex sharedLock;
  static char shared[kCopyBufferSize];
  std::unique_lock<std::mutex> lock_;
  std::unique_ptr<char[]> own_;
  char* data_;
};
std::mutex CopyBuffer::sharedLock;
char CopyBuffer::shared[kCopyBufferSize];

// A file handle, closed when it goes out of scope.
class File {
 public:
  explicit File(HANDLE h) : h_(h) {}
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool Open() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return h_; }
  // False when closing fails: for a written file, its last data may be lost.
  bool Close() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h == INVALID_HANDLE_VALUE || CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

// Copies `from` to `partial`, posting (msg, 1, percent) as it goes, then
// renames it to `to`; on any failure or cancel the partial file is removed
// and `to` is left as it was. `failHalfway` makes the copy break off at 50 %.
bool CopyWithProgress(const std::wstring& from, const std::wstring& partial, const std::wstring& to,
                      HWND wnd, UINT msg, volatile int32_t* keepGoing, const Settings& s,
                      bool failHalfway) {
  auto fail = [&] {
    DeleteFileW(partial.c_str());
    return false;
  };
  File in(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER sizeLi = {};
  if (!in.Open() || !GetFileSizeEx(in.Get(), &sizeLi)) return fail();
  const uint64_t size = uint64_t(sizeLi.QuadPart);
  // Without a delay the file moves in whole buffers; with one, in about a
  // hundred steps so that the delay is felt at every percent.
  uint64_t chunk = s.delayMs ? std::clamp<uint64_t>((size + 99) / 100, 1, kCopyBufferSize) : kCopyBufferSize;
  if (failHalfway) chunk = std::clamp<uint64_t>(size / 2, 1, chunk);
  CopyBuffer buf;

  File out(CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.Open()) return fail();
  bool ok = true;
  uint64_t done = 0;
  int lastPercent = -1;
  while (ok) {
    // A slowed transfer also notices a player pulled out while it moves.
    const bool unplugged = s.delayMs && done > 0 && ReadSettings().unplugged;
    if (!KeepGoing(keepGoing) || unplugged || (failHalfway && done * 2 >= size)) {
      ok = false;
      break;
    }
    DWORD want = DWORD(std::min<uint64_t>(chunk, size - done));
    DWORD got = 0, put = 0;
    if (want > 0 && (!ReadFile(in.Get(), buf.Data(), want, &got, nullptr) || got != want ||
                     !WriteFile(out.Get(), buf.Data(), got, &put, nullptr) || put != got)) {
      ok = false;
      break;
    }
    done += got;
    int percent = size ? int(done * 100 / size) : 100;
    if (percent != lastPercent) {
      Post(wnd, msg, 1, percent);
      lastPercent = percent;
    }
    if (done >= size) break;
    Delay(s);
  }
  in.Close();
  // The flush is asked before the close: a write the system held back and
  // then could not make (a full disk) is reported here, not only by the close.
  ok = ok && FlushFileBuffers(out.Get());
  ok = out.Close() && ok;
  ok = ok && MoveFileExW(partial.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!ok) DeleteFileW(partial.c_str());
  return ok;
}

// The working folder's file with this short name; false when there is none.
bool FindByShortName(const Settings& s, const char* shortName, DeviceFile* file) {
  const int folder = workingFolder.load();
  if (folder < 0 || !shortName) return false;
  for (DeviceFile& f : ListFiles(s.playerDir, folder)) {
    if (std::strncmp(f.entry.ShortName, shortName, sizeof f.entry.ShortName) == 0) {
      *file = std::move(f);
      return true;
    }
  }
  return false;
}

// Runs one call's body; no exception leaves the library, a failure answers instead.
template <class Body>
int Guarded(int failure, Body body) {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// Settings of a call that may go ahead: the player answers it and its folder exists.
bool Connected(Call call, Settings* s) {
  *s = ReadSettings();
  return s->Answers(call) && EnsurePlayerFolder(s->playerDir);
}

}  // namespace
}  // namespace parvex

using namespace parvex;

extern "C" {

int PARVEX_API dll_fn_get_player_version(PlayerVersion* Version) {
  return Guarded(0, [&] {
    Settings s;
    if (!Version || !Connected(Call::Version, &s)) return 0;
    std::memset(Version, 0, sizeof *Version);
    std::memcpy(Version->ProductName, kProductName, sizeof kProductName);
    return 1;
  });
}

int PARVEX_API dll_fn_refresh_device(FolderListing* Listing, const char* Folder, int NameLength,
                                     int /*Timeout*/) {
  return Guarded(0, [&] {
    Settings s;
    if (!Listing || !Connected(Call::Refresh, &s)) return 0;
    const uint64_t used = UsedBytes(s.playerDir);
    std::vector<FileEntry> entries;
    int folder = -1;
    if (!Folder || NameLength == 0) {
      for (int f = 0; f < kFolderCount; ++f) entries.push_back(FolderEntry(kFolderNames[f]));
    } else {
      folder = FindFolder(Folder, NameLength);
      if (folder < 0) return 0;
      entries.push_back(DotEntry("."));
      entries.push_back(DotEntry(".."));
      for (const DeviceFile& f : ListFiles(s.playerDir, folder)) entries.push_back(f.entry);
    }
    const size_t n = std::min<size_t>(entries.size(), kListingCapacity);
    Listing->Reserved = 0;
    Listing->Count = int32_t(n);
    Listing->TotalUnits = ToUnits(s.capacity);
    Listing->FreeUnits = ToUnits(s.capacity > used ? s.capacity - used : 0);
    std::memcpy(Listing->Entries, entries.data(), n * sizeof(FileEntry));
    if (folder >= 0) workingFolder = folder;
    return 1;
  });
}

int PARVEX_API dll_fn_delete_file(const char* ShortName, int /*Timeout*/) {
  return Guarded(1, [&] {
    Settings s;
    DeviceFile file;
    if (!Connected(Call::Delete, &s) || !FindByShortName(s, ShortName, &file)) return 1;
    return DeleteFileW(file.hostPath.c_str()) ? 0 : 1;
  });
}

int PARVEX_API dll_fn_download_file(HWND Wnd, const char* LocalPath, UINT Msg,
                                    volatile int32_t* KeepGoing, int /*Timeout*/) {
  return Guarded(0, [&] {
    Settings s = ReadSettings();
    const int folder = workingFolder.load();
    if (!LocalPath || s.unplugged || folder < 0 || !EnsurePlayerFolder(s.playerDir)) return 0;
    const std::wstring local = Widen(LocalPath);
    const std::wstring name = FileNameOf(local);
    if (!IsFatLongName(name) || IsPartialFile(name)) return 0;
    const std::wstring folderPath = FolderPath(s.playerDir, folder);
    const std::wstring target = folderPath + L"\\" + name;

    // Room for the new file, counting the space of the one it replaces.
    WIN32_FILE_ATTRIBUTE_DATA in, old;
    if (!GetFileAttributesExW(local.c_str(), GetFileExInfoStandard, &in)) return 0;
    const uint64_t size = (uint64_t(in.nFileSizeHigh) << 32) | in.nFileSizeLow;
    uint64_t freed = 0;
    if (GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &old))
      freed = ClusterBytes((uint64_t(old.nFileSizeHigh) << 32) | old.nFileSizeLow);
    const uint64_t used = UsedBytes(s.playerDir);
    const uint64_t usedAfter = (used > freed ? used - freed : 0) + ClusterBytes(size);
    if (usedAfter > s.capacity || size > UINT32_MAX) return 0;

    return CopyWithProgress(local, PartialPathIn(folderPath), target, Wnd, Msg, KeepGoing, s,
                            s.Fails(Call::Download))
               ? 1
               : 0;
  });
}

int PARVEX_API dll_fn_upload_file(HWND Wnd, const char* ShortName, const char* LocalPath, UINT Msg,
                                  volatile int32_t* KeepGoing, int /*Timeout*/) {
  return Guarded(0, [&] {
    Settings s = ReadSettings();
    DeviceFile file;
    if (!LocalPath || s.unplugged || !EnsurePlayerFolder(s.playerDir) ||
        !FindByShortName(s, ShortName, &file))
      return 0;
    const std::wstring local = Widen(LocalPath);
    if (local.empty()) return 0;
    // The copy lands under the destination's temporary name, "~name.tmp"
    // beside it, and takes the real name only when it is complete. A
    // temporary that a copy to the same destination left behind when its
    // program was killed is written over.
    const std::wstring name = FileNameOf(local);
    const std::wstring partial = local.substr(0, local.size() - name.size()) + L"~" + name + L".tmp";
    return CopyWithProgress(file.hostPath, partial, local, Wnd, Msg, KeepGoing, s,
                            s.Fails(Call::Upload))
               ? 1
               : 0;
  });
}

int PARVEX_API dll_fn_format_deviceEX(HWND Wnd, UINT Msg, int /*Timeout*/) {
  return Guarded(1, [&] {
    Settings s;
    if (!Connected(Call::Format, &s)) {
      Post(Wnd, Msg, SCAN_ERROR, 0);
      return 1;
    }
    for (int f = 0; f < kFolderCount; ++f)
      for (const DeviceFile& file : ListFiles(s.playerDir, f)) DeleteFileW(file.hostPath.c_str());
    // An empty volume: short names start afresh, as on a new FAT.
    ForgetShortNames(s.playerDir);
    if (UsedBytes(s.playerDir) != 0) {
      Post(Wnd, Msg, SCAN_ERROR, 0);
      return 1;
    }

    // The scan: progress at every percent, the bad clusters spread evenly.
    const uint32_t clusters = uint32_t(std::min<uint64_t>(s.capacity / kClusterSize, INT32_MAX));
    const uint32_t bad = std::min(s.badClusters, clusters);
    Post(Wnd, Msg, SCAN_TOTAL, LPARAM(clusters));
    auto badCluster = [&](uint32_t k) { return uint32_t((2 * uint64_t(k) + 1) * clusters / (2 * bad)); };
    uint32_t nextBad = 0;
    uint32_t reported = 0;
    for (int percent = 1; percent <= 100; ++percent) {
      const uint32_t scanned = uint32_t(uint64_t(clusters) * percent / 100);
      for (; nextBad < bad && badCluster(nextBad) < scanned; ++nextBad)
        Post(Wnd, Msg, SCAN_BAD_CLUSTER, LPARAM(badCluster(nextBad)));
      if (scanned != reported) {
        Post(Wnd, Msg, SCAN_PROGRESS, LPARAM(scanned));
        reported = scanned;
      }
      Delay(s);
    }
    Post(Wnd, Msg, SCAN_DONE, 0);
    return 0;
  });
}

}  // extern "C"
