// The simulated player's flash memory: six device folders inside a folder on
// the PC. Each device folder lists its files in name order under 8.3 short
// names beside their long names, as a FAT directory would.
//
// As on a FAT volume, a file keeps its short name for life: the names given
// are kept in a small index in the player folder, and a new file gets a
// short name that no other file has had in that folder since the last
// format. Only names a FAT long name can hold are listed; every host path is
// opened in its "\\?\" form, so that Windows takes it as it stands (no
// device names, no trailing dots dropped).
#ifndef BRINDLE_PARVEX_PLAYERFOLDER_H
#define BRINDLE_PARVEX_PLAYERFOLDER_H

#include <Parvex.h>

#include <cstdint>
#include <string>
#include <vector>

namespace parvex {

constexpr int kFolderCount = 6;
// The device folders: voice folders A to D, music, data.
extern const wchar_t* const kFolderNames[kFolderCount];
constexpr uint32_t kClusterSize = 16384;

// One file of a device folder.
struct DeviceFile {
  std::wstring hostPath;
  FileEntry entry;
};

// Creates the player folder and its six device folders where missing.
bool EnsurePlayerFolder(const std::wstring& playerDir);
// A device folder's host path, absolute and in the "\\?\" form.
std::wstring FolderPath(const std::wstring& playerDir, int folder);
// The absolute "\\?\" form of a host path ("\\?\UNC\..." for a share).
std::wstring ExtendedPath(const std::wstring& path);
// True when a FAT long name can hold this name: 1 to 255 characters, none of
// \ / : * ? " < > | or below 32, no trailing dot or blank, no DOS device name.
bool IsFatLongName(const std::wstring& name);
// The folder number of a device folder name as the root listing gives it
// (blank-padded, any case); -1 for none.
int FindFolder(const char* name, int length);

// A device folder's files in listing order, with their short names (kept
// in and added to the player folder's index).
std::vector<DeviceFile> ListFiles(const std::wstring& playerDir, int folder);
// Forgets every short name given: after a format all folders are empty.
void ForgetShortNames(const std::wstring& playerDir);
// The index file of the short names, in the player folder.
extern const wchar_t kShortNameIndex[];
// The root listing's six folder entries, or a folder's "." and "..".
FileEntry FolderEntry(const wchar_t* name);
FileEntry DotEntry(const char* name);

// Bytes in use: every file rounded up to whole clusters.
uint64_t UsedBytes(const std::wstring& playerDir);
uint64_t ClusterBytes(uint64_t size);
// Capacity in the transport's units: 1000 units are 1024 bytes.
uint32_t ToUnits(uint64_t bytes);

// Short name of a long name; `taken` holds the short names already used in
// the folder. An 8.3-shaped ASCII name keeps its own (upper-cased) name.
std::string ShortNameFor(const std::wstring& longName, const std::vector<std::string>& taken);

// Names of files a transfer writes before renaming them into place; never listed.
bool IsPartialFile(const std::wstring& name);
std::wstring PartialPathIn(const std::wstring& folder);

}  // namespace parvex

#endif  // BRINDLE_PARVEX_PLAYERFOLDER_H
