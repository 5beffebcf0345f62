#include "DeviceFs.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ostrel {

namespace {

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) &&
                  std::atomic<int32_t>::is_always_lock_free,
              "the keep-going flag is handed out as a plain 32-bit word");

constexpr int kRootFolderCount = OSTREL_FOLDER_COUNT;
constexpr int kFolderNameLength = 8;

// Copies a zero-terminated name into a buffer of `room` bytes, cutting it
// only where the buffer ends (names are terminated within their field).
void CopyName(char* to, size_t room, const char* from) {
  size_t n = strnlen(from, room - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

}  // namespace

const char* DisplayName(const FileEntry& entry) {
  return entry.LongNameValid != 0 ? entry.LongName : entry.ShortName;
}

bool IsDotEntry(const FileEntry& entry) { return entry.RawShortName[0] == '.'; }

void Sanitize(FolderListing& listing) {
  listing.Count = std::clamp<int32_t>(listing.Count, 0, kListingCapacity);
  for (int i = 0; i < listing.Count; ++i) {
    FileEntry& e = listing.Entries[i];
    e.LongName[sizeof e.LongName - 1] = '\0';
    e.ShortName[sizeof e.ShortName - 1] = '\0';
  }
}

// (units div 1000) x 1024 - 1. Below 1000 units there is no whole kilobyte;
// the answer is 0 rather than the 4 GB that the subtraction would wrap to.
uint32_t TotalBytes(uint32_t units) {
  uint64_t bytes = uint64_t(units / 1000) * 1024;
  return bytes == 0 ? 0 : uint32_t(std::min<uint64_t>(bytes - 1, UINT32_MAX));
}

uint32_t FreeBytes(uint32_t units) {
  return uint32_t(std::min<uint64_t>(uint64_t(units / 1000) * 1024, UINT32_MAX));
}

bool SplitNameList(const char* names, std::vector<std::string_view>* out) {
  out->clear();
  std::string_view rest(names);
  if (rest.find('>') == std::string_view::npos) {
    out->push_back(rest);
  } else {
    for (size_t end; (end = rest.find('>')) != std::string_view::npos; rest.remove_prefix(end + 1))
      out->push_back(rest.substr(0, end));
  }
  return std::all_of(out->begin(), out->end(),
                     [](std::string_view n) { return n.size() <= size_t(kMaxDeleteName); });
}

DeviceFs::DeviceFs(const Transport& transport, const Platform& platform)
    : transport_(transport), platform_(platform) {}

// --- Folder cache -----------------------------------------------------------

// Lists one device folder into the listing buffer; this also makes it the
// transport's working folder. The cache is not touched.
bool DeviceFs::ListFolder(int folder) {
  if (!transport_.refresh_device(&listing_, folderNames_[folder], kFolderNameLength,
                                 PARVEX_TIMEOUT)) {
    fatError_ = FAT_ERR_ACCESS;
    return false;
  }
  Sanitize(listing_);
  return true;
}

// Re-reads the current folder into its cache: the entries up to the third
// dot entry, dot entries left out. A failed listing changes nothing.
bool DeviceFs::ReadCurrentFolder() {
  if (!ListFolder(current_)) return false;
  FileEntry* cache = cache_[current_];
  int copied = 0;
  int dots = 0;
  for (int i = 0; i < listing_.Count; ++i) {
    const FileEntry& e = listing_.Entries[i];
    if (IsDotEntry(e)) {
      if (++dots == 3) break;
      continue;
    }
    cache[copied++] = e;
  }
  counts_[current_] = copied;
  stale_ = false;
  return true;
}

int DeviceFs::Initialize() {
  if (!stale_) return 1;
  const int remembered = current_;
  if (!transport_.refresh_device(&listing_, nullptr, 0, PARVEX_TIMEOUT)) {
    fatError_ = FAT_ERR_ACCESS;
    return 0;
  }
  Sanitize(listing_);
  // The root's first six entries are the folders 0 to 5, each named in its
  // raw short name field (blank-padded, not terminated).
  if (listing_.Count >= kRootFolderCount && !IsDotEntry(listing_.Entries[0])) {
    for (int f = 0; f < kRootFolderCount; ++f) {
      std::memcpy(folderNames_[f], listing_.Entries[f].RawShortName, kFolderNameLength);
      folderNames_[f][kFolderNameLength] = '\0';
    }
  }
  for (int f = 0; f < kRootFolderCount; ++f) {
    current_ = f;
    if (!ReadCurrentFolder()) {
      stale_ = true;
      return 0;
    }
  }
  current_ = remembered;
  return 1;
}

int DeviceFs::GetFileInfoByIndex(int index, char* name, int* size) {
  if (stale_) ReadCurrentFolder();  // on failure the cache answers as it was
  const int i = uint16_t(index);
  if (i >= counts_[current_]) {
    *size = -1;
    name[0] = '\0';
    return 1;
  }
  const FileEntry& e = cache_[current_][i];
  CopyName(name, 256, DisplayName(e));
  *size = int(e.Size);
  return 1;
}

uint32_t DeviceFs::GetTotalSize() {
  if (stale_) ReadCurrentFolder();
  return TotalBytes(listing_.TotalUnits);
}

uint32_t DeviceFs::GetFreeSize() {
  if (stale_) ReadCurrentFolder();
  return FreeBytes(listing_.FreeUnits);
}

int DeviceFs::ChangeCard(int folder) {
  const int f = uint16_t(folder);
  if (f >= OSTREL_FOLDER_COUNT) return 0;
  current_ = f;
  return 1;
}

// --- Device presence --------------------------------------------------------

int DeviceFs::CheckCard(int* cardId) {
  PlayerVersion version = {};
  if (transport_.get_player_version(&version)) {
    *cardId = FIXED_CARD_ID;
    std::memcpy(product_, version.ProductName, sizeof version.ProductName);
    return 1;
  }
  std::memset(product_, 0, sizeof version.ProductName);
  fatError_ = FAT_ERR_ACCESS;
  ioError_ = IO_ERR_NO_DEVICE;
  return 0;
}

int DeviceFs::OpenPort() {
  stale_ = true;
  int id = 0;
  if (CheckCard(&id)) return 1;
  ioError_ = IO_ERR_NO_DEVICE;
  return 0;
}

int DeviceFs::Close() {
  stale_ = true;
  return 1;
}

// --- Transfers --------------------------------------------------------------

volatile int32_t* DeviceFs::KeepGoingAddress() {
  return reinterpret_cast<volatile int32_t*>(&request_.KeepGoing);
}

void DeviceFs::Post(uintptr_t wParam) {
  platform_.post_message(request_.Wnd, request_.Msg, wParam, 0);
}

// A longer name would be cut, and a cut name can stand for another file.
bool DeviceFs::FitsRequest(const char* pathA, const char* pathB) {
  if (strnlen(pathA, kMaxRequestPath + 1) > size_t(kMaxRequestPath) ||
      strnlen(pathB, kMaxRequestPath + 1) > size_t(kMaxRequestPath)) {
    fatError_ = FAT_ERR_INTERNAL;
    return false;
  }
  return true;
}

bool DeviceFs::StartTransfer(ParvexWindow wnd, const char* pathA, const char* pathB,
                             unsigned msg, void (*body)(void*)) {
  request_.Wnd = wnd;
  CopyName(request_.PathA, sizeof request_.PathA, pathA);
  CopyName(request_.PathB, sizeof request_.PathB, pathB);
  request_.Msg = msg;
  request_.KeepGoing = 1;
  // Without its thread nobody would post the final message the caller waits for.
  if (!platform_.start_thread(body, this)) {
    fatError_ = FAT_ERR_INTERNAL;
    return false;
  }
  return true;
}

int DeviceFs::WriteFile(ParvexWindow wnd, const char* localPath, const char* deviceName,
                        unsigned msg) {
  if (!FitsRequest(localPath, deviceName)) return 0;
  // An empty file, or one that cannot be read, is refused before the thread
  // deletes the player's copy of the same name.
  uint64_t size = 0;
  if (!platform_.local_file_size(localPath, &size) || size == 0) return 0;
  return StartTransfer(wnd, localPath, deviceName, msg, &DeviceFs::SendThread) ? 1 : 0;
}

int DeviceFs::ReadFile(ParvexWindow wnd, const char* deviceName, const char* localPath,
                       unsigned msg) {
  if (!FitsRequest(deviceName, localPath)) return 0;
  return StartTransfer(wnd, deviceName, localPath, msg, &DeviceFs::FetchThread) ? 1 : 0;
}

void DeviceFs::SendThread(void* self) { static_cast<DeviceFs*>(self)->Send(); }
void DeviceFs::FetchThread(void* self) { static_cast<DeviceFs*>(self)->Fetch(); }

namespace {
// Clusters a file of `bytes` takes on the player.
uint64_t ClustersOf(uint64_t bytes) { return (bytes + OSTREL_CLUSTER_SIZE - 1) / OSTREL_CLUSTER_SIZE; }
}  // namespace

// PC to player: replaces a file of the same name, keeps the folder's limit.
void DeviceFs::Send() {
  Post(TRANSFER_STARTED);
  const int folder = current_;
  // The folder as the player holds it now, not as last cached: a file of
  // the same name put there since is replaced, not left beside the new one.
  if (!ReadCurrentFolder()) return Post(TRANSFER_FAILED);
  const int count = counts_[folder];
  auto replaced = [&](int i) {
    return std::strcmp(DisplayName(cache_[folder][i]), request_.PathB) == 0;
  };
  int matches = 0;
  uint64_t freedClusters = 0;
  for (int i = 0; i < count; ++i) {
    if (!replaced(i)) continue;
    ++matches;
    freedClusters += ClustersOf(cache_[folder][i].Size);
  }
  // The limit and the room are tested before anything is deleted: a send
  // refused for a full folder or a full flash must not take the old copy
  // with it. Files take whole clusters, and only whole free ones count.
  const int limit = folder == OSTREL_MUSIC_FOLDER ? kMusicFolderFileLimit : kVoiceFolderFileLimit;
  if (count - matches + 1 > limit) return Post(TRANSFER_FAILED);
  uint64_t size = 0;
  if (!platform_.local_file_size(request_.PathA, &size)) return Post(TRANSFER_FAILED);
  const uint64_t freeClusters = FreeBytes(listing_.FreeUnits) / OSTREL_CLUSTER_SIZE;
  if (ClustersOf(size) > freeClusters + freedClusters) return Post(TRANSFER_FAILED);
  for (int i = 0; i < count; ++i)
    if (replaced(i)) transport_.delete_file(cache_[folder][i].ShortName, PARVEX_TIMEOUT);
  const int result = transport_.download_file(request_.Wnd, request_.PathA, request_.Msg,
                                              KeepGoingAddress(), PARVEX_TIMEOUT);
  stale_ = true;
  Post(result == 1 ? TRANSFER_DONE : TRANSFER_FAILED);
}

// Player to PC: the last cached entry of that name.
void DeviceFs::Fetch() {
  const int folder = current_;
  if (!ListFolder(folder)) return Post(TRANSFER_FAILED);
  const FileEntry* found = nullptr;
  for (int i = 0; i < counts_[folder]; ++i) {
    const FileEntry& e = cache_[folder][i];
    if (std::strcmp(DisplayName(e), request_.PathA) == 0) found = &e;
  }
  if (!found) return Post(TRANSFER_FAILED);
  const int result = transport_.upload_file(request_.Wnd, found->ShortName, request_.PathB,
                                            request_.Msg, KeepGoingAddress(), PARVEX_TIMEOUT);
  Post(result == 1 ? TRANSFER_DONE : TRANSFER_FAILED);
}

void DeviceFs::FileCancel() { request_.KeepGoing = 0; }

// --- Delete and format ------------------------------------------------------

int DeviceFs::DeleteFileByName(const char* names) {
  std::vector<std::string_view> list;
  try {
    if (!SplitNameList(names, &list)) {
      fatError_ = FAT_ERR_INTERNAL;
      return 0;
    }
  } catch (const std::bad_alloc&) {
    fatError_ = FAT_ERR_INTERNAL;
    return 0;
  }
  if (!ListFolder(current_)) return 0;
  // The fresh listing, dot entries included, is searched; not the cache.
  int deleted = 0;
  for (std::string_view name : list) {
    for (int i = 0; i < listing_.Count; ++i) {
      const FileEntry& e = listing_.Entries[i];
      if (name != DisplayName(e)) continue;
      if (transport_.delete_file(e.ShortName, PARVEX_TIMEOUT) != 0) break;
      ++deleted;
    }
  }
  if (deleted == 0) {
    fatError_ = FAT_ERR_INTERNAL;
    return 0;
  }
  stale_ = true;
  return 1;
}

int DeviceFs::Format(ParvexWindow wnd, unsigned msg) {
  if (transport_.format_deviceEX(wnd, msg, PARVEX_TIMEOUT) != 0) {
    fatError_ = FAT_ERR_INTERNAL;
    return 0;
  }
  stale_ = true;
  std::fill(std::begin(counts_), std::end(counts_), 0);
  return 1;
}

}  // namespace ostrel
