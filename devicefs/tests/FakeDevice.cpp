#include "FakeDevice.h"

#include <algorithm>
#include <cstring>

namespace ostrel::testing {

namespace {
FakeDevice* live = nullptr;

std::string Trimmed(const char* name, int len) {
  std::string s(name, strnlen(name, size_t(len)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
}  // namespace

FileEntry Entry(const std::string& longName, const std::string& shortName, uint32_t size,
                bool longNameValid) {
  FileEntry e = {};
  std::memcpy(e.LongName, longName.data(), std::min(longName.size(), sizeof e.LongName));
  std::memset(e.RawShortName, ' ', sizeof e.RawShortName);
  std::memcpy(e.RawShortName, shortName.data(), std::min(shortName.size(), sizeof e.RawShortName));
  std::memcpy(e.ShortName, shortName.data(), std::min(shortName.size(), sizeof e.ShortName));
  e.Size = size;
  e.LongNameValid = longNameValid ? 1 : 0;
  return e;
}

FileEntry Dot(const char* name) { return Entry(name, name, 0, false); }

FakeDevice::FakeDevice() : previous_(live) {
  live = this;
  Transport t = {&GetPlayerVersion, &RefreshDevice, &DeleteFile,
                 &DownloadFile,     &UploadFile,    &FormatDevice};
  Platform p = {&PostMessage, &StartThread, &LocalFileSize};
  fs_ = std::make_unique<DeviceFs>(t, p);
}

FakeDevice::~FakeDevice() {
  JoinThreads();
  live = previous_;
}

void FakeDevice::StandardPlayer(const std::vector<FileEntry>& filesInA) {
  root.clear();
  for (const char* n : {"A", "B", "C", "D", "MUSIC", "DATA"}) {
    root.push_back(Entry(n, n, 0, false));
    folders[n] = {Dot("."), Dot("..")};
  }
  folders["A"].insert(folders["A"].end(), filesInA.begin(), filesInA.end());
}

void FakeDevice::JoinThreads() {
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

std::vector<Posted> FakeDevice::Messages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return posted_;
}

std::vector<uintptr_t> FakeDevice::WParams() {
  std::vector<uintptr_t> w;
  for (const Posted& p : Messages()) w.push_back(p.wParam);
  return w;
}

int FakeDevice::GetPlayerVersion(PlayerVersion* v) {
  live->calls.push_back("version");
  if (!live->connected) return 0;
  std::memcpy(v->ProductName, live->product.data(), std::min(live->product.size(), size_t(32)));
  return 1;
}

int FakeDevice::RefreshDevice(FolderListing* l, const char* folder, int len, int) {
  std::string name = folder ? Trimmed(folder, len) : std::string();
  live->calls.push_back("refresh:" + name);
  if (!live->connected) return 0;
  const auto& failing = live->failingListings;
  if (std::find(failing.begin(), failing.end(), name) != failing.end()) return 0;
  const std::vector<FileEntry>& entries = folder ? live->folders[name] : live->root;
  size_t n = std::min(entries.size(), size_t(kListingCapacity));
  if (n) std::memcpy(l->Entries, entries.data(), n * sizeof(FileEntry));
  l->Count = live->reportedCount >= 0 ? live->reportedCount : int32_t(n);
  l->TotalUnits = live->totalUnits;
  l->FreeUnits = live->freeUnits;
  return 1;
}

int FakeDevice::DeleteFile(const char* shortName, int) {
  live->calls.push_back(std::string("delete:") + shortName);
  const auto& bad = live->undeletable;
  return std::find(bad.begin(), bad.end(), shortName) == bad.end() ? 0 : 1;
}

int FakeDevice::DownloadFile(ParvexWindow, const char* local, unsigned msg, volatile int32_t* flag,
                             int) {
  live->calls.push_back(std::string("download:") + local);
  live->flagSeen = flag;
  PostMessage(nullptr, msg, TRANSFER_PROGRESS, 50);
  return live->onTransfer ? live->onTransfer(flag) : live->downloadResult;
}

int FakeDevice::UploadFile(ParvexWindow, const char* shortName, const char* local, unsigned msg,
                           volatile int32_t* flag, int) {
  live->calls.push_back(std::string("upload:") + shortName + ":" + local);
  live->flagSeen = flag;
  PostMessage(nullptr, msg, TRANSFER_PROGRESS, 50);
  return live->onTransfer ? live->onTransfer(flag) : live->uploadResult;
}

int FakeDevice::FormatDevice(ParvexWindow, unsigned, int) {
  live->calls.push_back("format");
  return live->formatResult;
}

void FakeDevice::PostMessage(ParvexWindow, unsigned msg, uintptr_t wParam, intptr_t lParam) {
  std::lock_guard<std::mutex> lock(live->mutex_);
  live->posted_.push_back({msg, wParam, lParam});
}

bool FakeDevice::StartThread(void (*body)(void*), void* arg) {
  if (!live->threadsStart) return false;
  if (live->realThreads)
    live->threads_.emplace_back(body, arg);
  else
    body(arg);  // the worker's whole life, before the call returns
  return true;
}

bool FakeDevice::LocalFileSize(const char* path, uint64_t* size) {
  auto it = live->localFiles.find(path);
  if (it == live->localFiles.end()) return false;
  *size = it->second;
  return true;
}

}  // namespace ostrel::testing
