// Ostrel, the device file-system library: the player's six folders, file
// transfer on worker threads, delete and format, over the device transport.
//
// Results are 1 for success and 0 for failure unless noted; FATGetLastError
// and IOGetLastError give the detail and are never cleared.
#ifndef BRINDLE_OSTREL_H
#define BRINDLE_OSTREL_H

#include <stdint.h>

// The identity MMCCheckCard reports whenever a player answers.
#define FIXED_CARD_ID 0x123456

// FATGetLastError
#define FAT_ERR_ACCESS 1       // the device cannot be accessed
#define FAT_ERR_UNFORMATTED 2  // the flash memory is not formatted
#define FAT_ERR_FILE_OPEN 3    // a file cannot be opened
#define FAT_ERR_WRONG_MEDIA 4  // wrong flash memory
#define FAT_ERR_INTERNAL 5     // an operation failed

// IOGetLastError
#define IO_ERR_PORT_ABNORMAL 1
#define IO_ERR_PORT_UNUSABLE 2
#define IO_ERR_NO_DEVICE 3  // no player found
#define IO_ERR_NO_MEDIA 4   // no flash memory found

// The message numbers the explorer passes for transfers and for the format.
#define WM_TRANSFER_PROGRESS 9964
#define WM_SCAN_PROGRESS 9965

// wParam of WM_TRANSFER_PROGRESS. Every accepted transfer ends with exactly
// one TRANSFER_DONE or TRANSFER_FAILED; fetching posts no TRANSFER_STARTED.
#define TRANSFER_STARTED 0
#define TRANSFER_PROGRESS 1  // lParam: percentage done
#define TRANSFER_DONE 2
#define TRANSFER_FAILED 3

// Device folders: 0 to 3 the voice folders A to D, 4 music, 5 data.
#define OSTREL_FOLDER_COUNT 6
#define OSTREL_MUSIC_FOLDER 4
#define OSTREL_CLUSTER_SIZE 16384

#ifdef _WIN32
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif
#ifdef BRINDLE_OSTREL_BUILD
#define OSTREL_API  // the .def file names the exports
#else
#define OSTREL_API __declspec(dllimport)
#endif

// Folder cache and listing
OSTREL_API int WINAPI FATInitialize(void);
OSTREL_API int WINAPI FATGetFileInfoByIndex(int Index, char* Name, int* Size);  // Name: 256 bytes
OSTREL_API uint32_t WINAPI FATGetTotalSize(void);
OSTREL_API uint32_t WINAPI FATGetFreeSize(void);
OSTREL_API int WINAPI FATGetClusterSize(void);
OSTREL_API int WINAPI MMCChangeCard(int Folder);

// Device presence and identity
OSTREL_API int WINAPI MMCCheckCard(int* CardID);
OSTREL_API char* WINAPI MMCGetProductName(void);
OSTREL_API int WINAPI MMCActivate(int Value);      // also exported as FATDownloadLOGO
OSTREL_API int WINAPI FATDownloadLOGO(int Value);  // same entry point as MMCActivate
OSTREL_API int WINAPI IOOpenPort(int Port, int Mode);
OSTREL_API int WINAPI IOClose(void);
OSTREL_API int WINAPI IOGetLastError(void);
OSTREL_API int WINAPI FATGetLastError(void);
OSTREL_API char* WINAPI FATGetErrorMsg(void);

// Kept for callers; they change nothing
OSTREL_API void WINAPI FATSetFont(const char* FontName, int Size, int Italic, int Bold);
OSTREL_API int WINAPI FATFormat(void);
OSTREL_API int WINAPI FATChangeFileOrder(int A, int B);
OSTREL_API int WINAPI FATMoveFile(int A, int B, int C);
OSTREL_API void WINAPI FATClose(void);
OSTREL_API void WINAPI FATScanCardCancel(void);  // same entry point as FATClose

// Transfer, delete and format
OSTREL_API int WINAPI FATWriteFile(HWND Wnd, const char* LocalPath, const char* DeviceName,
                                   UINT Msg, int Unused);
OSTREL_API int WINAPI FATReadFile(HWND Wnd, const char* DeviceName, const char* LocalPath,
                                  UINT Msg, int Unused);
OSTREL_API void WINAPI FATFileCancel(void);
OSTREL_API int WINAPI FATDeleteFileByName(const char* Names);  // "name>name>"
OSTREL_API int WINAPI FATFormatEX(HWND Wnd, UINT Msg);
OSTREL_API int WINAPI FATScanCard(HWND Wnd, UINT Msg, int Unused);

#ifdef __cplusplus
}
#endif
#endif  // _WIN32

#endif  // BRINDLE_OSTREL_H
