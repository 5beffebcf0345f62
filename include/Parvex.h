// Parvex, the device transport library: the six calls through which Ostrel
// reaches the player, and the records they fill.
//
// All functions use the C calling convention. Every call but the version
// query takes a last argument that Ostrel always passes as 1000.
#ifndef BRINDLE_PARVEX_H
#define BRINDLE_PARVEX_H

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
typedef HWND ParvexWindow;
#define PARVEX_API __cdecl
#else
typedef void* ParvexWindow;  // the native build of Ostrel's logic has no windows
#define PARVEX_API
#endif

#pragma pack(push, 1)

// One directory entry as the transport reports it.
struct FileEntry {
  char LongName[195];     // zero-terminated; valid when LongNameValid != 0
  char RawShortName[8];   // 8.3 base, blank-padded; '.' first marks a dot entry;
                          // in the root listing: the folder's name
  char RawShortExt[8];    // 8.3 extension and attribute (not read by Ostrel)
  char ShortName[17];     // zero-terminated: the name the transport deletes and reads by
  uint32_t Size;          // bytes
  uint16_t LongNameValid;
  uint8_t Reserved[14];
};

// Room for a full music folder (512 files) and its two dot entries. The
// header and the entry layout are those of the transport's 255-entry listing;
// only the array is longer.
enum { kListingCapacity = 514 };

// What dll_fn_refresh_device writes (little-endian).
struct FolderListing {
  uint32_t Reserved;
  int32_t Count;          // entries written, dot entries included
  uint32_t TotalUnits;    // capacity; 1000 units are 1024 bytes
  uint32_t FreeUnits;
  FileEntry Entries[kListingCapacity];
};

// What dll_fn_get_player_version writes: bytes 0 to 10 are the product name.
struct PlayerVersion {
  char ProductName[11];
  uint8_t Reserved[21];
};

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(FileEntry) == 248, "FileEntry is 248 bytes");
static_assert(offsetof(FileEntry, RawShortName) == 195, "raw short name at 195");
static_assert(offsetof(FileEntry, ShortName) == 211, "short name at 211");
static_assert(offsetof(FileEntry, Size) == 228, "size at 228");
static_assert(offsetof(FileEntry, LongNameValid) == 232, "long-name flag at 232");
static_assert(offsetof(FolderListing, Count) == 4, "count at 4");
static_assert(offsetof(FolderListing, TotalUnits) == 8, "total at 8");
static_assert(offsetof(FolderListing, FreeUnits) == 12, "free at 12");
static_assert(offsetof(FolderListing, Entries) == 16, "entries at 16");
static_assert(sizeof(FolderListing) == 16 + kListingCapacity * 248, "listing layout");
static_assert(sizeof(PlayerVersion) == 32, "PlayerVersion is 32 bytes");
#endif

// The last argument of every call but the version query.
#define PARVEX_TIMEOUT 1000

// Scan messages that dll_fn_format_deviceEX posts (wParam; lParam as noted).
enum {
  SCAN_TOTAL = 0,        // lParam: clusters to scan
  SCAN_PROGRESS = 1,     // lParam: clusters scanned so far
  SCAN_BAD_CLUSTER = 2,  // one bad cluster found
  SCAN_DONE = 3,         // format and scan finished
  SCAN_ERROR = 4         // the format failed
};

#ifdef _WIN32
#ifdef __cplusplus
extern "C" {
#endif
#ifdef BRINDLE_PARVEX_BUILD
#define PARVEX_IMPORT  // the .def file names the exports
#else
#define PARVEX_IMPORT __declspec(dllimport)
#endif

// Nonzero when a player answers; fills Version.
PARVEX_IMPORT int PARVEX_API dll_fn_get_player_version(PlayerVersion* Version);
// Lists the root (Folder null, NameLength 0) or a device folder (its name,
// NameLength 8); a folder listing makes that folder the working folder of
// the next write, read or delete. Nonzero on success.
PARVEX_IMPORT int PARVEX_API dll_fn_refresh_device(FolderListing* Listing, const char* Folder,
                                                   int NameLength, int Timeout);
// Deletes the working folder's file with this short name: 0 on success.
PARVEX_IMPORT int PARVEX_API dll_fn_delete_file(const char* ShortName, int Timeout);
// Copies a PC file into the working folder under its own name, posting
// (Msg, 1, percent) to Wnd; stops when *KeepGoing becomes 0. 1 on success.
PARVEX_IMPORT int PARVEX_API dll_fn_download_file(HWND Wnd, const char* LocalPath, UINT Msg,
                                                  volatile int32_t* KeepGoing, int Timeout);
// Copies the working folder's file with this short name to a PC path, with
// the same progress messages and flag. 1 on success.
PARVEX_IMPORT int PARVEX_API dll_fn_upload_file(HWND Wnd, const char* ShortName,
                                                const char* LocalPath, UINT Msg,
                                                volatile int32_t* KeepGoing, int Timeout);
// Formats the flash memory and scans it, posting the scan messages. 0 on success.
PARVEX_IMPORT int PARVEX_API dll_fn_format_deviceEX(HWND Wnd, UINT Msg, int Timeout);

#ifdef __cplusplus
}
#endif
#endif  // _WIN32

#endif  // BRINDLE_PARVEX_H
