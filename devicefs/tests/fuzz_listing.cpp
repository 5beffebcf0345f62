// libFuzzer entry over Ostrel's folder cache: a fake transport answers every
// listing with bytes of the input, and the library is driven as the
// explorer drives it (initialize, list every folder by index, sizes, send,
// fetch, delete). Whatever the listings hold, every name handed out fits
// the caller's 256-byte buffer, every listing ends, and nothing crashes.
//
// Input: byte 0 chooses which transport calls fail; then, for each listing
// the library asks for, one byte of entry count n (bit 7 set: that listing
// fails), the 12 header bytes after the unused first word, and n entries of
// 248 bytes (zero-filled where the input runs out).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DeviceFs.h"

namespace {

struct Feed {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  uint8_t fails = 0;

  uint8_t Byte() { return pos < size ? data[pos++] : 0; }
  void Copy(void* to, size_t bytes) {
    const size_t n = pos < size ? std::min(bytes, size - pos) : 0;
    if (n) std::memcpy(to, data + pos, n);
    std::memset(static_cast<uint8_t*>(to) + n, 0, bytes - n);
    pos += n;
  }
};
Feed feed;

int Version(PlayerVersion* v) {
  if (feed.fails & 1) return 0;
  std::memset(v, 0, sizeof *v);
  std::memcpy(v->ProductName, "Fuzz player", 11);
  return 1;
}

int Refresh(FolderListing* listing, const char*, int, int) {
  const uint8_t n = feed.Byte();
  if (n & 0x80 || (feed.fails & 2)) return 0;
  // The transport writes its header and entries; the rest of the buffer
  // keeps what an earlier listing left there.
  feed.Copy(&listing->Count, 12);
  const size_t entries = std::min<size_t>(n, kListingCapacity);
  feed.Copy(listing->Entries, entries * sizeof(FileEntry));
  return 1;
}

int Delete(const char* shortName, int) {
  if (!shortName || std::strlen(shortName) > 16) std::abort();  // a short name from the cache
  return (feed.fails & 4) ? 1 : 0;
}

int Download(ParvexWindow, const char*, unsigned, volatile int32_t*, int) { return (feed.fails & 8) ? 0 : 1; }

int Upload(ParvexWindow, const char* shortName, const char*, unsigned, volatile int32_t*, int) {
  if (!shortName || std::strlen(shortName) > 16) std::abort();
  return (feed.fails & 16) ? 0 : 1;
}

int Format(ParvexWindow, unsigned, int) { return (feed.fails & 32) ? 1 : 0; }

void PostMessage(ParvexWindow, unsigned, uintptr_t, intptr_t) {}

bool StartThread(void (*body)(void*), void* arg) {
  body(arg);  // the worker's whole life, before the call returns
  return true;
}

bool LocalFileSize(const char*, uint64_t* size) {
  *size = 1000;
  return true;
}

// The whole current folder as the explorer reads it; the names seen.
std::string ListCurrentFolder(ostrel::DeviceFs& fs, std::string* lastName) {
  std::string names;
  for (int i = 0; i < 65536; ++i) {
    char name[257];
    std::memset(name, 0x55, sizeof name);  // what the library does not write stays visible
    int size = 0;
    if (!fs.GetFileInfoByIndex(i, name, &size)) std::abort();  // always answers 1
    if (std::memchr(name, 0, 256) == nullptr) std::abort();    // the name fits the buffer
    if (size == -1 && name[0] == '\0') return names;           // the end of the listing
    names += name;
    names += '>';
    *lastName = name;
  }
  std::abort();  // a listing that never ends
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  feed = Feed{data, size, 0, 0};
  feed.fails = feed.Byte();
  ostrel::Transport transport = {&Version, &Refresh, &Delete, &Download, &Upload, &Format};
  ostrel::Platform platform = {&PostMessage, &StartThread, &LocalFileSize};
  ostrel::DeviceFs fs(transport, platform);

  int id = 0;
  if (!fs.OpenPort() || !fs.CheckCard(&id)) return 0;
  fs.Initialize();
  for (int folder = 0; folder < 6; ++folder) {
    fs.ChangeCard(folder);
    std::string last;
    const std::string names = ListCurrentFolder(fs, &last);
    fs.GetTotalSize();
    fs.GetFreeSize();
    if (names.empty()) continue;
    // Commands on what was listed: fetch and delete the last file, send
    // one over it, delete them all.
    fs.ReadFile(nullptr, last.c_str(), "C:\\fetched.bin", 9964);
    fs.WriteFile(nullptr, ("C:\\" + last).c_str(), last.c_str(), 9964);
    fs.DeleteFileByName(names.c_str());
    ListCurrentFolder(fs, &last);
  }
  if (feed.Byte() & 1) fs.Format(nullptr, 9965);
  fs.Close();
  return 0;
}
