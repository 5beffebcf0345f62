// The rules of the device list's own commands that need no window: which
// player names may become PC file names, the delete list, the PC disk's
// free-space test, the printed file list's layout and the format scan's
// gauge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dovrel {

// Result codes of one file fetched to the PC.
enum ReceiveResult : int {
  kReceiveGoOn = 1,        // copied, or the user kept the PC file
  kReceiveDiskFull = -2,   // stops the batch
  kReceiveFailed = -3,     // failed or cancelled: stops the batch
};

// A player's file name comes from outside: it may be joined to a PC folder
// only when it names one file inside that folder. Refused: empty names,
// path separators, drive prefixes, wildcards and the other characters a
// Windows name cannot hold, control characters, names of dots only (the
// folder itself or its parent), and a trailing dot or blank, which Windows
// strips so that the path would name another file.
bool SafeDeviceName(const std::wstring& name);

// The delete list of the device layer: every name followed by '>'. A name
// that holds the separator (or is empty) would split the list into other
// names: it is left out and reported in `skipped`.
std::string DeleteList(const std::vector<std::string>& names, std::vector<std::string>* skipped);

// A folder on a network share ("\\server\share\...") is not tested for
// free space.
bool IsNetworkFolder(const std::wstring& folder);
// Whether `bytes` fit into `freeKiB` KiB, in 64 bits throughout.
bool FitsOnDisk(uint64_t bytes, uint64_t freeKiB);

// The printed file list: 50 names a page.
constexpr int kNamesPerPage = 50;
int PrintPageCount(int names);
// "[File List]       Page: 1/2     Date: 2026/12/14"
std::wstring PrintHeader(int page, int pages, const std::wstring& date);
// "[07] name": `number` counts from 1; `names` is the whole list's length.
std::wstring PrintRow(int number, int names, const std::wstring& caption);

// The format scan's gauge: `done` clusters of `total` (never 0) in percent,
// computed in 64 bits and kept within 0..100.
int ScanPercent(int64_t done, int64_t total);

}  // namespace dovrel
