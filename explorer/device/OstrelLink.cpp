#include "device/OstrelLink.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "Ostrel.h"
#include "device/TransferRun.h"
#include "vcl/sysutils.h"

namespace dovrel {

namespace {

std::wstring FromAnsi(const char* text, size_t limit) {
  if (!text) return L"";
  const size_t len = strnlen(text, limit);
  if (len == 0) return L"";
  const int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(len), nullptr, 0);
  std::wstring out(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(len), &out[0], n);
  return out;
}

}  // namespace

bool OstrelLink::OpenPort() { return IOOpenPort(kPortNumber, kPortMode) != 0; }
void OstrelLink::ClosePort() { IOClose(); }
void OstrelLink::Activate(bool on) { MMCActivate(on ? -1 : 0); }
bool OstrelLink::ChangeCard(int folder) { return MMCChangeCard(folder) != 0; }

bool OstrelLink::CheckCard(int32_t& id) {
  int card = 0;
  if (!MMCCheckCard(&card)) return false;
  id = card;
  return true;
}

bool OstrelLink::Initialize() { return FATInitialize() != 0; }

// IOClose does nothing but mark the folder cache stale; the link stays as it
// was (the library keeps no open or closed state of its own).
void OstrelLink::MarkStale() { IOClose(); }

bool OstrelLink::FileInfo(int index, std::wstring& name, int64_t& size) {
  // One byte more than the library may fill, so a name that lacks its
  // terminating zero still ends inside the buffer.
  char buffer[257] = {};
  int bytes = 0;
  if (!FATGetFileInfoByIndex(index, buffer, &bytes)) return false;
  name = FromAnsi(buffer, 256);
  // The library ends its listing with size -1 and an empty name. A file of
  // 4 GiB - 1 bytes has the same size bits but a name: it is a file.
  if (bytes == -1 && buffer[0] == '\0') {
    size = kEndOfListing;
  } else {
    size = static_cast<uint32_t>(bytes);
  }
  return true;
}

uint64_t OstrelLink::TotalSize() { return FATGetTotalSize(); }
uint64_t OstrelLink::FreeSize() { return FATGetFreeSize(); }
uint32_t OstrelLink::ClusterSize() { return static_cast<uint32_t>(FATGetClusterSize()); }
bool OstrelLink::Format() { return FATFormat() != 0; }
std::wstring OstrelLink::ProductName() { return FromAnsi(MMCGetProductName(), 11); }
std::wstring OstrelLink::ErrorText() { return FromAnsi(FATGetErrorMsg(), 1024); }
int32_t OstrelLink::FatLastError() { return FATGetLastError(); }
int32_t OstrelLink::IoLastError() { return IOGetLastError(); }

void OstrelLink::SetFont(const std::wstring& name, int pointSize, bool italic, bool bold) {
  std::string ansi;
  if (!WideToAnsiExact(name, ansi)) return;
  FATSetFont(ansi.c_str(), pointSize, italic ? -1 : 0, bold ? -1 : 0);
}

// A PC folder the code page cannot spell goes by its short path. The
// transport names the player's copy after the file's name in that path, so
// the file must keep its own name there.
bool OstrelLink::WriteFile(void* window, const std::wstring& pcPath, const std::wstring& deviceName) {
  std::string path, name;
  if (!AnsiPath(pcPath, path) || !WideToAnsiExact(deviceName, name)) return false;
  if (FileNameOf(AnsiToWide(path)) != FileNameOf(pcPath)) return false;
  return FATWriteFile(static_cast<HWND>(window), path.c_str(), name.c_str(), kTransferMessage, 100) != 0;
}

bool OstrelLink::ReadFile(void* window, const std::wstring& deviceName, const std::wstring& pcPath) {
  std::string path, name;
  if (!AnsiPath(pcPath, path) || !WideToAnsiExact(deviceName, name)) return false;
  return FATReadFile(static_cast<HWND>(window), name.c_str(), path.c_str(), kTransferMessage, 100) != 0;
}

void OstrelLink::CancelFile() { FATFileCancel(); }

bool OstrelLink::DeleteByName(const std::string& names) { return FATDeleteFileByName(names.c_str()) != 0; }
bool OstrelLink::ChangeFileOrder(int a, int b) { return FATChangeFileOrder(a, b) != 0; }
bool OstrelLink::ScanCard(void* window) { return FATScanCard(static_cast<HWND>(window), kScanMessage, 100) != 0; }
void OstrelLink::ScanCardCancel() { FATScanCardCancel(); }
bool OstrelLink::DeviceBytes(const std::wstring& name, std::string& out) { return WideToAnsiExact(name, out); }

}  // namespace dovrel

dovrel::DeviceLink& DeviceLayer() {
  static dovrel::OstrelLink ostrel;
  return ostrel;
}
