// Ostrel.dll: the exports, bound to Win32 and the Parvex transport.
#include "DeviceFs.h"

#include <process.h>

#include <atomic>
#include <new>
#include <string>
#include <type_traits>

namespace {

// --- The transport ------------------------------------------------------------
//
// Parvex lies outside the suite: it comes with the player's own software,
// and a PC without it has no transport and so no player. It is loaded at
// run time, when the explorer first asks for a player, from the program's
// own folder or else the system folder (never the current folder, where a
// stranger's file of that name could lie). Until it can be loaded every
// call answers as when no player answers, so that Ostrel, and the explorer
// that links it, start all the same and report that no player was found.

struct ParvexCalls {
  decltype(&dll_fn_get_player_version) get_player_version;
  decltype(&dll_fn_refresh_device) refresh_device;
  decltype(&dll_fn_delete_file) delete_file;
  decltype(&dll_fn_download_file) download_file;
  decltype(&dll_fn_upload_file) upload_file;
  decltype(&dll_fn_format_deviceEX) format_deviceEX;
};

std::atomic<const ParvexCalls*> g_parvex{nullptr};

std::wstring FolderOf(const wchar_t* path) {
  const std::wstring s(path);
  const size_t slash = s.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : s.substr(0, slash + 1);
}

HMODULE LoadParvex() {
  wchar_t path[MAX_PATH];
  std::wstring folders[2];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n > 0 && n < MAX_PATH) folders[0] = FolderOf(path);
  n = GetSystemDirectoryW(path, MAX_PATH);
  if (n > 0 && n < MAX_PATH) folders[1] = std::wstring(path) + L"\\";
  // A library that is there but cannot be loaded fails quietly, without
  // the system's box.
  const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE dll = nullptr;
  for (const std::wstring& folder : folders)
    if (!dll && !folder.empty()) dll = LoadLibraryW((folder + L"Parvex.dll").c_str());
  SetErrorMode(oldMode);
  return dll;
}

// The six calls, bound on the first call that finds the library; null
// while there is none (or one without all six).
const ParvexCalls* Parvex() {
  if (const ParvexCalls* calls = g_parvex.load(std::memory_order_acquire)) return calls;
  HMODULE dll = LoadParvex();
  if (!dll) return nullptr;
  auto* calls = new (std::nothrow) ParvexCalls;
  auto bind = [dll](auto& entry, const char* name) {
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(
        reinterpret_cast<void*>(GetProcAddress(dll, name)));
    return entry != nullptr;
  };
  const bool complete =
      calls && bind(calls->get_player_version, "dll_fn_get_player_version") &&
      bind(calls->refresh_device, "dll_fn_refresh_device") && bind(calls->delete_file, "dll_fn_delete_file") &&
      bind(calls->download_file, "dll_fn_download_file") && bind(calls->upload_file, "dll_fn_upload_file") &&
      bind(calls->format_deviceEX, "dll_fn_format_deviceEX");
  const ParvexCalls* expected = nullptr;
  if (!complete || !g_parvex.compare_exchange_strong(expected, calls, std::memory_order_acq_rel)) {
    // Incomplete, or another thread bound it first: the library stays
    // loaded (as long as the process) through that thread's reference.
    delete calls;
    FreeLibrary(dll);
    return complete ? expected : nullptr;
  }
  return calls;
}

// Each call answers the transport's own failure while there is no library.
int GetPlayerVersion(PlayerVersion* version) {
  const ParvexCalls* p = Parvex();
  return p ? p->get_player_version(version) : 0;
}
int RefreshDevice(FolderListing* listing, const char* folder, int nameLength, int timeout) {
  const ParvexCalls* p = Parvex();
  return p ? p->refresh_device(listing, folder, nameLength, timeout) : 0;
}
int DeleteDeviceFile(const char* shortName, int timeout) {
  const ParvexCalls* p = Parvex();
  return p ? p->delete_file(shortName, timeout) : 1;
}
int DownloadFile(HWND wnd, const char* localPath, unsigned msg, volatile int32_t* keepGoing, int timeout) {
  const ParvexCalls* p = Parvex();
  return p ? p->download_file(wnd, localPath, msg, keepGoing, timeout) : 0;
}
int UploadFile(HWND wnd, const char* shortName, const char* localPath, unsigned msg, volatile int32_t* keepGoing,
               int timeout) {
  const ParvexCalls* p = Parvex();
  return p ? p->upload_file(wnd, shortName, localPath, msg, keepGoing, timeout) : 0;
}
int FormatDevice(HWND wnd, unsigned msg, int timeout) {
  const ParvexCalls* p = Parvex();
  return p ? p->format_deviceEX(wnd, msg, timeout) : 1;
}

// --- The system ---------------------------------------------------------------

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
  static const ostrel::Transport transport = {&GetPlayerVersion, &RefreshDevice, &DeleteDeviceFile,
                                              &DownloadFile,    &UploadFile,    &FormatDevice};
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
