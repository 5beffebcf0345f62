// Ostrel.dll: the exports, bound to Win32 and the Parvex transport.
#include "DeviceFs.h"

#include <process.h>

#include <new>

namespace {

void WinPost(HWND wnd, unsigned msg, uintptr_t wParam, intptr_t lParam) {
  PostMessageW(wnd, msg, WPARAM(wParam), LPARAM(lParam));
}

struct ThreadStart {
  void (*body)(void*);
  void* arg;
};

unsigned __stdcall ThreadMain(void* p) {
  ThreadStart start = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  start.body(start.arg);
  return 0;
}

bool WinStartThread(void (*body)(void*), void* arg) {
  auto* start = new (std::nothrow) ThreadStart{body, arg};
  if (!start) return false;
  uintptr_t thread = _beginthreadex(nullptr, 0, &ThreadMain, start, 0, nullptr);
  if (thread == 0) {
    delete start;
    return false;
  }
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return true;
}

bool WinLocalFileSize(const char* path, uint64_t* size) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER n;
  const bool ok = GetFileSizeEx(file, &n) != 0;
  CloseHandle(file);
  *size = ok ? uint64_t(n.QuadPart) : 0;
  return ok;
}

ostrel::DeviceFs& Device() {
  static const ostrel::Transport transport = {
      &dll_fn_get_player_version, &dll_fn_refresh_device, &dll_fn_delete_file,
      &dll_fn_download_file,      &dll_fn_upload_file,    &dll_fn_format_deviceEX};
  static const ostrel::Platform platform = {&WinPost, &WinStartThread, &WinLocalFileSize};
  static ostrel::DeviceFs device(transport, platform);
  return device;
}

}  // namespace

extern "C" {

int WINAPI FATInitialize(void) { return Device().Initialize(); }
int WINAPI FATGetFileInfoByIndex(int Index, char* Name, int* Size) {
  return Device().GetFileInfoByIndex(Index, Name, Size);
}
uint32_t WINAPI FATGetTotalSize(void) { return Device().GetTotalSize(); }
uint32_t WINAPI FATGetFreeSize(void) { return Device().GetFreeSize(); }
int WINAPI FATGetClusterSize(void) { return OSTREL_CLUSTER_SIZE; }
int WINAPI MMCChangeCard(int Folder) { return Device().ChangeCard(Folder); }

int WINAPI MMCCheckCard(int* CardID) { return Device().CheckCard(CardID); }
char* WINAPI MMCGetProductName(void) { return Device().ProductName(); }
int WINAPI MMCActivate(int) { return 1; }
int WINAPI IOOpenPort(int, int) { return Device().OpenPort(); }
int WINAPI IOClose(void) { return Device().Close(); }
int WINAPI IOGetLastError(void) { return Device().IoLastError(); }
int WINAPI FATGetLastError(void) { return Device().FatLastError(); }
char* WINAPI FATGetErrorMsg(void) { return Device().ErrorMessage(); }

void WINAPI FATSetFont(const char*, int, int, int) {}
int WINAPI FATFormat(void) { return 1; }
int WINAPI FATChangeFileOrder(int, int) { return 0; }  // reordering is not supported
int WINAPI FATMoveFile(int, int, int) { return 0; }    // not supported
void WINAPI FATClose(void) {}

int WINAPI FATWriteFile(HWND Wnd, const char* LocalPath, const char* DeviceName, UINT Msg, int) {
  return Device().WriteFile(Wnd, LocalPath, DeviceName, Msg);
}
int WINAPI FATReadFile(HWND Wnd, const char* DeviceName, const char* LocalPath, UINT Msg, int) {
  return Device().ReadFile(Wnd, DeviceName, LocalPath, Msg);
}
void WINAPI FATFileCancel(void) { Device().FileCancel(); }
int WINAPI FATDeleteFileByName(const char* Names) { return Device().DeleteFileByName(Names); }
int WINAPI FATFormatEX(HWND Wnd, UINT Msg) { return Device().Format(Wnd, Msg); }
int WINAPI FATScanCard(HWND Wnd, UINT Msg, int) { return Device().Format(Wnd, Msg); }

}  // extern "C"
