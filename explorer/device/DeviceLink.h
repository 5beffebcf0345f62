// The explorer's view of Ostrel: one call per export it uses, with text in
// UTF-16 and sizes widened. OstrelLink (Windows) forwards to the library; the
// tests put a scripted player behind it.
#pragma once

#include <cstdint>
#include <string>

namespace dovrel {

// Last-error codes of the device layer, as the explorer reads them.
enum FatError : int32_t {
  kFatAccess = 1,
  kFatUnformatted = 2,
  kFatFileOpen = 3,
  kFatWrongMedia = 4,
  kFatInternal = 5,
};
enum IoError : int32_t {
  kIoPortAbnormal = 1,
  kIoPortUnusable = 2,
  kIoNoDevice = 3,
  kIoNoMedia = 4,
};

// The progress message of a transfer and its wParam values.
constexpr unsigned kTransferMessage = 9964;
enum TransferNotice : int {
  kTransferStarted = 0,
  kTransferProgress = 1,
  kTransferDone = 2,
  kTransferFailed = 3,
};

// The size FileInfo reports past the last entry: no file has it.
constexpr int64_t kEndOfListing = -1;
// The library reads only the low 16 bits of an index, so a listing never
// has more entries than this.
constexpr int kMaxListingIndex = 65536;

// The two values the explorer passes to IOOpenPort.
constexpr int32_t kPortNumber = 888;
constexpr int32_t kPortMode = -1;

class DeviceLink {
 public:
  virtual ~DeviceLink() = default;

  virtual bool OpenPort() = 0;            // IOOpenPort(888, -1)
  virtual void ClosePort() = 0;           // IOClose
  virtual void Activate(bool on) = 0;     // MMCActivate(-1 / 0)
  virtual bool ChangeCard(int folder) = 0;
  virtual bool CheckCard(int32_t& id) = 0;
  virtual bool Initialize() = 0;          // FATInitialize
  // Forgets the library's folder cache: the next listing, size or
  // FATInitialize reads the player again. Files put on or taken off the
  // player by other means show only after this.
  virtual void MarkStale() {}
  // One entry of the current folder: false when the call failed. A file's
  // size is 0 to 4294967295 (a FAT file may be 4 GiB - 1 bytes long, which
  // the library's signed size shows as -1); past the last entry, size is
  // kEndOfListing and the name is empty.
  virtual bool FileInfo(int index, std::wstring& name, int64_t& size) = 0;
  virtual uint64_t TotalSize() = 0;
  virtual uint64_t FreeSize() = 0;
  virtual uint32_t ClusterSize() = 0;
  virtual bool Format() = 0;
  virtual std::wstring ProductName() = 0;
  virtual std::wstring ErrorText() = 0;   // FATGetErrorMsg
  virtual int32_t FatLastError() = 0;
  virtual int32_t IoLastError() = 0;
  virtual void SetFont(const std::wstring& name, int pointSize, bool italic, bool bold) = 0;

  // Transfers post kTransferMessage to `window` (an HWND on Windows).
  virtual bool WriteFile(void* window, const std::wstring& pcPath, const std::wstring& deviceName) = 0;
  virtual bool ReadFile(void* window, const std::wstring& deviceName, const std::wstring& pcPath) = 0;
  virtual void CancelFile() = 0;

  // Deletes the current folder's files named in `names`, each followed by
  // '>' (ANSI bytes, as listed); false when nothing could be deleted.
  virtual bool DeleteByName(const std::string& names) { (void)names; return false; }
  // Swaps two files of the music folder's order (the library does not
  // support it and answers false).
  virtual bool ChangeFileOrder(int a, int b) { (void)a; (void)b; return false; }
  // Formats and scans the flash; the scan posts kScanMessage to `window`.
  virtual bool ScanCard(void* window) { (void)window; return false; }
  virtual void ScanCardCancel() {}
  // A name as the device layer spells it (the ANSI code page); false when
  // the code page cannot spell it.
  virtual bool DeviceBytes(const std::wstring& name, std::string& out) {
    out.assign(name.begin(), name.end());
    return true;
  }
};

// The format scan's message and its wParam values.
constexpr unsigned kScanMessage = 9965;
enum ScanNotice : int {
  kScanTotal = 0,
  kScanProgress = 1,
  kScanBadCluster = 2,
  kScanDone = 3,
  kScanError = 4,
};

}  // namespace dovrel
