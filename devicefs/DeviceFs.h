// The logic of Ostrel, free of Windows: the folder cache, the listing walk,
// transfers on worker threads, delete and format. The DLL binds it to Win32
// and Parvex; the tests bind it to a fake transport under the sanitizers.
#ifndef BRINDLE_DEVICEFS_DEVICEFS_H
#define BRINDLE_DEVICEFS_DEVICEFS_H

#include <Ostrel.h>
#include <Parvex.h>

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ostrel {

// The transport's six calls (Parvex in the DLL).
struct Transport {
  int (*get_player_version)(PlayerVersion* version);
  int (*refresh_device)(FolderListing* listing, const char* folder, int nameLength, int timeout);
  int (*delete_file)(const char* shortName, int timeout);
  int (*download_file)(ParvexWindow wnd, const char* localPath, unsigned msg,
                       volatile int32_t* keepGoing, int timeout);
  int (*upload_file)(ParvexWindow wnd, const char* shortName, const char* localPath,
                     unsigned msg, volatile int32_t* keepGoing, int timeout);
  int (*format_deviceEX)(ParvexWindow wnd, unsigned msg, int timeout);
};

// What the library needs of the system besides the transport.
struct Platform {
  // Queues a message for a window; never calls it directly.
  void (*post_message)(ParvexWindow wnd, unsigned msg, uintptr_t wParam, intptr_t lParam);
  // Runs body(arg) on a new thread; false when no thread could be started.
  bool (*start_thread)(void (*body)(void* arg), void* arg);
  // The size of a local file opened for shared reading; false when it cannot be opened.
  bool (*local_file_size)(const char* path, uint64_t* size);
};

// Longest name or path a transfer request holds, without its terminating zero.
constexpr int kMaxRequestPath = 259;
// Longest name in a delete list, without its terminating zero: a name and
// its zero fit in 260 bytes.
constexpr int kMaxDeleteName = 259;
// Files a folder may hold when a file is sent to it.
constexpr int kVoiceFolderFileLimit = 99;
constexpr int kMusicFolderFileLimit = 512;

// The display name of an entry: its long name when that is valid, else its
// short name. The entry must have been through Sanitize.
const char* DisplayName(const FileEntry& entry);
bool IsDotEntry(const FileEntry& entry);
// Makes a listing from the transport safe to read: a count within the
// buffer, every name terminated within its field.
void Sanitize(FolderListing& listing);
// Capacity in bytes from the transport's units (1000 units are 1024 bytes).
uint32_t TotalBytes(uint32_t units);
uint32_t FreeBytes(uint32_t units);
// Splits a delete list: names each followed by '>', text after the last '>'
// ignored; a list without '>' is one name. False when a name is longer than
// kMaxDeleteName (it is refused, never cut).
bool SplitNameList(const char* names, std::vector<std::string_view>* out);

// One device link: all of the library's state. The DLL keeps one per
// process; the caller runs one transfer at a time and makes no other call
// while it runs, except FileCancel.
class DeviceFs {
 public:
  DeviceFs(const Transport& transport, const Platform& platform);
  DeviceFs(const DeviceFs&) = delete;
  DeviceFs& operator=(const DeviceFs&) = delete;

  // Folder cache and listing
  int Initialize();
  int GetFileInfoByIndex(int index, char* name, int* size);
  uint32_t GetTotalSize();
  uint32_t GetFreeSize();
  int ChangeCard(int folder);

  // Device presence and identity
  int CheckCard(int* cardId);
  char* ProductName() { return product_; }
  int OpenPort();
  int Close();
  int IoLastError() const { return ioError_.load(); }
  int FatLastError() const { return fatError_.load(); }
  char* ErrorMessage() { return errorText_; }

  // Transfer, delete and format
  int WriteFile(ParvexWindow wnd, const char* localPath, const char* deviceName, unsigned msg);
  int ReadFile(ParvexWindow wnd, const char* deviceName, const char* localPath, unsigned msg);
  void FileCancel();
  int DeleteFileByName(const char* names);
  int Format(ParvexWindow wnd, unsigned msg);

  // For the tests: the state that the calls above only show indirectly.
  bool Stale() const { return stale_.load(); }
  int CurrentFolder() const { return current_; }
  int CachedCount(int folder) const { return counts_[folder]; }
  const char* FolderName(int folder) const { return folderNames_[folder]; }

 private:
  // The one transfer request; read by the worker thread.
  struct TransferRequest {
    ParvexWindow Wnd = nullptr;
    char PathA[kMaxRequestPath + 1] = {};  // sending: local path; fetching: device name
    char PathB[kMaxRequestPath + 1] = {};  // sending: device name; fetching: local path
    // Written by the caller's thread, polled by the transport: its address
    // goes to the transport as a plain 32-bit word.
    std::atomic<int32_t> KeepGoing{0};
    unsigned Msg = 0;
  };

  bool ListFolder(int folder);
  bool ReadCurrentFolder();
  bool FitsRequest(const char* pathA, const char* pathB);
  bool StartTransfer(ParvexWindow wnd, const char* pathA, const char* pathB, unsigned msg,
                     void (*body)(void*));
  void Post(uintptr_t wParam);
  volatile int32_t* KeepGoingAddress();
  static void SendThread(void* self);
  static void FetchThread(void* self);
  void Send();
  void Fetch();

  Transport transport_;
  Platform platform_;

  int current_ = 0;
  std::atomic<bool> stale_{true};
  char product_[12] = {};
  char folderNames_[OSTREL_FOLDER_COUNT][9] = {};
  FileEntry cache_[OSTREL_FOLDER_COUNT][kListingCapacity] = {};
  int counts_[OSTREL_FOLDER_COUNT] = {};
  FolderListing listing_ = {};
  TransferRequest request_;
  std::atomic<int32_t> fatError_{0};
  std::atomic<int32_t> ioError_{0};
  char errorText_[1] = {};
};

}  // namespace ostrel

#endif  // BRINDLE_DEVICEFS_DEVICEFS_H
