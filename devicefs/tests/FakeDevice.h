// A fake transport and platform for DeviceFs: a player held in memory that
// records every call, and a message queue that records every post.
#ifndef BRINDLE_DEVICEFS_TESTS_FAKEDEVICE_H
#define BRINDLE_DEVICEFS_TESTS_FAKEDEVICE_H

#include "DeviceFs.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::testing {

FileEntry Entry(const std::string& longName, const std::string& shortName, uint32_t size = 100,
                bool longNameValid = true);
FileEntry Dot(const char* name);

struct Posted {
  unsigned msg;
  uintptr_t wParam;
  intptr_t lParam;
};

class FakeDevice {
 public:
  FakeDevice();
  ~FakeDevice();

  // The player
  bool connected = true;
  std::string product = "Brindle 1.0 and more";
  std::vector<FileEntry> root;
  std::map<std::string, std::vector<FileEntry>> folders;  // by trimmed folder name
  int32_t reportedCount = -1;  // >= 0: the count the listing claims instead of the real one
  uint32_t totalUnits = 64000;
  uint32_t freeUnits = 32000;
  std::vector<std::string> failingListings;  // folder names ("" for the root)
  std::vector<std::string> undeletable;      // short names whose delete fails
  int downloadResult = 1;
  int uploadResult = 1;
  int formatResult = 0;
  // Runs inside download/upload with the keep-going flag; its result replaces the call's.
  std::function<int(volatile int32_t*)> onTransfer;

  // The platform
  bool threadsStart = true;
  bool realThreads = false;
  std::map<std::string, uint64_t> localFiles;  // readable local files and their sizes

  // What happened
  std::vector<std::string> calls;
  std::vector<Posted> Messages();
  std::vector<uintptr_t> WParams();
  volatile int32_t* flagSeen = nullptr;
  void JoinThreads();

  DeviceFs& fs() { return *fs_; }
  // The player's folders A, B, C, D, MUSIC, DATA with these files in A.
  void StandardPlayer(const std::vector<FileEntry>& filesInA = {});

  // Transport and platform entry points (they reach the one live fake).
  static int GetPlayerVersion(PlayerVersion* v);
  static int RefreshDevice(FolderListing* l, const char* folder, int len, int timeout);
  static int DeleteFile(const char* shortName, int timeout);
  static int DownloadFile(ParvexWindow, const char* local, unsigned msg, volatile int32_t* flag, int);
  static int UploadFile(ParvexWindow, const char* shortName, const char* local, unsigned msg,
                        volatile int32_t* flag, int);
  static int FormatDevice(ParvexWindow, unsigned msg, int);
  static void PostMessage(ParvexWindow, unsigned msg, uintptr_t wParam, intptr_t lParam);
  static bool StartThread(void (*body)(void*), void* arg);
  static bool LocalFileSize(const char* path, uint64_t* size);

 private:
  FakeDevice* previous_;  // a test may hold a second fake for a while; the newest one answers
  std::unique_ptr<DeviceFs> fs_;
  std::mutex mutex_;
  std::vector<Posted> posted_;
  std::vector<std::thread> threads_;
};

}  // namespace ostrel::testing

#endif
