// MMCDDA32: the 34 cdda_* functions over the devices of Drive.h.
//
// One handle per cdda_Init holds the device list, the selected device and
// the copy in progress. Every function checks its handle and arguments and
// answers a CDDA_* code; no exception leaves the library.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "Drive.h"
#include "mmcdda32.h"

// The state behind one HCDDA handle: the devices found by cdda_Init, the index of the selected one
// (-1 for none) and the cursor of a burst or sync copy, which covers sectors from nextSector up to
// but not including endSector, read blockCount at a time.
struct CddaLibrary {
  uint32_t magic = kMagic;
  std::vector<std::unique_ptr<cdda::Drive>> drives;
  int32_t selected = -1;
  // The copy prepared by cdda_InitBurstCopy or cdda_InitSyncCopy.
  enum CopyKind { None, Burst, Sync } copy = None;
  int32_t blockCount = 0;
  int32_t nextSector = 0;
  int32_t endSector = 0;

  static constexpr uint32_t kMagic = 0x41444443;  // "CDDA"
  // Null when nothing is selected or the index is out of range, which most device calls turn into
  // CDDA_ERR_DEVICE_ID.
  cdda::Drive* Selected() const {
    return selected >= 0 && selected < int32_t(drives.size()) ? drives[size_t(selected)].get() : nullptr;
  }
};

namespace {

// Largest block one copy read may ask for (about 2.3 MB).
constexpr int32_t kMaxBlockSectors = 1000;

// A handle counts only when it is non-null and carries the mark, which cdda_Done clears before
// freeing.
bool Valid(HCDDA h) { return h != nullptr && h->magic == CddaLibrary::kMagic; }

// Runs a call body; anything thrown inside becomes a code.
template <typename F>
int32_t Guard(F&& body) {
  // Wraps the virtual Drive calls and the string building; a failed allocation and any other
  // exception each map to one fixed code.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return CDDA_ERR_MEMORY;
  } catch (...) {
    return CDDA_ERR_UNKNOWN;
  }
}

// Where the image drives are configured: MMCDDA32_INI, else MMCDDA32.INI
// beside the library.
std::string ConfigPath() {
  // A non-empty MMCDDA32_INI wins over the file beside the library.
  if (const char* env = std::getenv("MMCDDA32_INI"); env && *env) return env;
#if defined(_WIN32)
  HMODULE self = nullptr;
  // Looks up the module that holds ConfigPath itself, which is this library even when another
  // program loads it; the reference count is left as it is, so nothing needs freeing.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ConfigPath), &self);
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
  // n equal to MAX_PATH means the name was cut short, so it is not used.
  if (n > 0 && n < MAX_PATH) {
    std::string p(path, n);
    size_t slash = p.find_last_of("\\/");
    // With no slash, npos + 1 wraps to 0 and the bare file name is returned.
    return p.substr(0, slash + 1) + "MMCDDA32.INI";
  }
#endif
  // Empty when neither source gives a path; FindDrives then adds no image drives.
  return std::string();
}

// The devices: every configured image drive, and on Windows every other
// drive of type CD-ROM as a real drive; in drive-letter order.
void FindDrives(CddaLibrary& lib) {
  const std::string config = ConfigPath();
  std::string text;
  std::vector<char> images;
  if (!config.empty()) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(config.c_str(), "rb"), std::fclose);
    if (f) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0 && text.size() < 64 * 1024) text.append(buf, n);
    }
    // Only the letters are kept here; each image drive reads the file again for itself.
    for (const cdda::ImageDriveSetting& s : cdda::ParseDriveSettings(text)) images.push_back(s.Letter);
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // An image drive takes its letter before a real drive, so configuring the letter of a real CD
    // drive puts the image in its place.
    if (std::find(images.begin(), images.end(), letter) != images.end()) {
      lib.drives.push_back(cdda::MakeImageDrive(config, letter));
      continue;
    }
#if defined(_WIN32)
    const char root[] = {letter, ':', '\\', 0};
    // The letter must be set in the drive bitmask (bit 0 for A) and be of CD-ROM type.
    if (GetLogicalDrives() & (1u << (letter - 'A')) && GetDriveTypeA(root) == DRIVE_CDROM)
      lib.drives.push_back(cdda::MakeRealDrive(letter));
#endif
  }
}

// Leaves no copy in progress, so the read and done calls of either copy kind answer
// CDDA_ERR_NO_COPY until a new Init.
void EndCopy(CddaLibrary& lib) {
  lib.copy = CddaLibrary::None;
  lib.blockCount = lib.nextSector = lib.endSector = 0;
}

// Prepares a copy on the selected, opened drive without reading; a new call replaces any copy in
// progress, of either kind. The 64-bit sum keeps endSector from overflowing, so start 2147483640
// with count 10 is refused. A count of 0 is accepted, and its first read answers CDDA_ERR_RANGE.
int32_t InitCopy(HCDDA h, CddaLibrary::CopyKind kind, int32_t blockCount, int32_t start, int32_t count) {
  if (!Valid(h)) return CDDA_ERR_HANDLE;
  cdda::Drive* d = h->Selected();
  if (!d) return CDDA_ERR_DEVICE_ID;
  if (!d->IsOpen()) return CDDA_ERR_NOT_OPEN;
  if (blockCount < 1 || blockCount > kMaxBlockSectors || start < 0 || count < 0 || int64_t(start) + count > INT32_MAX)
    return CDDA_ERR_PARAM;
  h->copy = kind;
  h->blockCount = blockCount;
  h->nextSector = start;
  h->endSector = start + count;
  return CDDA_OK;
}

// Reads the next block into buffer, which must hold blockCount sectors (2352 bytes each from an
// image drive); the last block may be shorter. With blockCount 26 over 60 sectors, reads give 26,
// 26 and 8 sectors, then CDDA_ERR_RANGE.
int32_t ReadCopy(HCDDA h, CddaLibrary::CopyKind kind, void* buffer) {
  if (!Valid(h)) return CDDA_ERR_HANDLE;
  if (h->copy != kind) return CDDA_ERR_NO_COPY;
  if (!buffer) return CDDA_ERR_PARAM;
  cdda::Drive* d = h->Selected();
  if (!d) return CDDA_ERR_DEVICE_ID;
  const int32_t n = std::min(h->blockCount, h->endSector - h->nextSector);
  if (n <= 0) return CDDA_ERR_RANGE;
  // A synchronised copy on a real drive would overlap its reads to mend
  // jitter; images and the drives we read have none, so both kinds read
  // the block as it is.
  const int32_t rc = d->ReadAudio(static_cast<uint8_t*>(buffer), h->nextSector, n);
  // The cursor moves only on success, so the next call reads a failed block again.
  if (rc == CDDA_OK) h->nextSector += n;
  return rc;
}

// Indexed by the CDDA_* code, so its order must follow the values of those codes;
// cdda_GetErrorText gives codes outside it the CDDA_ERR_UNKNOWN entry.
const char* const kErrorTexts[] = {
    "No error",
    "Invalid handle",
    "Invalid device ID",
    "Invalid parameter",
    "Device not open",
    "Unable to open device",
    "Device not ready",
    "Unable to read table of contents",
    "Unable to read audio data",
    "Sector out of range",
    "Not an audio sector",
    "No copy in progress",
    "No CD devices found",
    "Function not supported",
    "Out of memory",
    "Unknown error code",
    "Unusable disc image",
};

}  // namespace

extern "C" {

uint32_t CDDA_CALL cdda_Version(void) { return CDDA_INTERFACE_VERSION; }

// The flag ("/G" on the caller's command line) asks other libraries of
// this kind for a generic drive access; this one reaches every drive the
// same way and accepts it without effect.
HCDDA CDDA_CALL cdda_Init(int32_t* status, uint8_t* flag) {
  (void)flag;
  // From here on the caller owns the handle and gives it back through cdda_Done; if anything
  // throws, the unique_ptr frees the partial state and null is returned.
  try {
    auto lib = std::make_unique<CddaLibrary>();
    FindDrives(*lib);
    // status may be null; it is then not written.
    if (status) *status = CDDA_OK;
    return lib.release();
  } catch (const std::bad_alloc&) {
    if (status) *status = CDDA_ERR_MEMORY;
  } catch (...) {
    if (status) *status = CDDA_ERR_UNKNOWN;
  }
  return nullptr;
}

int32_t CDDA_CALL cdda_Done(HCDDA* handle) {
  if (!handle || !Valid(*handle)) return CDDA_ERR_HANDLE;
  // The mark is cleared before the delete so Valid stops accepting it, and the caller's handle is
  // set to null.
  return Guard([&] {
    (*handle)->magic = 0;
    delete *handle;
    *handle = nullptr;
    return CDDA_OK;
  });
}

// An invalid handle gives 0 devices rather than an error code.
int32_t CDDA_CALL cdda_GetNumDevices(HCDDA h) { return Valid(h) ? int32_t(h->drives.size()) : 0; }

int32_t CDDA_CALL cdda_GetDeviceName(HCDDA h, int32_t index, char* buffer, int32_t size) {
  if (!Valid(h)) return CDDA_ERR_HANDLE;
  if (index < 0 || index >= int32_t(h->drives.size())) return CDDA_ERR_DEVICE_ID;
  if (!buffer || size < 1) return CDDA_ERR_PARAM;
  return Guard([&] {
    const std::string name = h->drives[size_t(index)]->Name();
    // The name is cut to size - 1 bytes and always terminated: with size 8, "Disc image drive D:"
    // becomes "Disc im".
    const size_t n = std::min(name.size(), size_t(size - 1));
    std::memcpy(buffer, name.data(), n);
    buffer[n] = 0;
    return CDDA_OK;
  });
}

int32_t CDDA_CALL cdda_GetDriveLetter(HCDDA h, int32_t index, char* letter) {
  if (!Valid(h)) return CDDA_ERR_HANDLE;
  if (index < 0 || index >= int32_t(h->drives.size())) return CDDA_ERR_DEVICE_ID;
  if (!letter) return CDDA_ERR_PARAM;
  *letter = h->drives[size_t(index)]->Letter();
  return CDDA_OK;
}

int32_t CDDA_CALL cdda_SetDeviceID(HCDDA h, int32_t id) {
  if (!Valid(h)) return CDDA_ERR_HANDLE;
  // -1 is accepted and leaves no device selected.
  if (id < -1 || id >= int32_t(h->drives.size())) return CDDA_ERR_DEVICE_ID;
  // Selecting the current device again keeps it open and keeps its copy.
  if (id == h->selected) return CDDA_OK;
  return Guard([&] {
    // The previous drive is closed and its copy dropped, so nothing stays open or copying on the
    // drive given up.
    if (cdda::Drive* d = h->Selected()) d->Close();
    EndCopy(*h);
    h->selected = id;
    return CDDA_OK;
  });
}

int32_t CDDA_CALL cdda_SetDeviceType(HCDDA h, uint8_t type, int32_t) {
  if (!Valid(h)) return CDDA_ERR_HANDLE;
  // Every drive here speaks the same commands; the type is checked only.
  return type < 24 ? CDDA_OK : CDDA_ERR_PARAM;
}

int32_t CDDA_CALL cdda_OpenDevice(HCDDA h, int32_t mode) {
  if (!Valid(h)) return CDDA_ERR_HANDLE;
  cdda::Drive* d = h->Selected();
  if (!d) return CDDA_ERR_DEVICE_ID;
  // The mode is checked by the drive itself.
  return Guard([&] { return d->Open(mode); });
}

int32_t CDDA_CALL cdda_CloseDevice(HCDDA h) {
  if (!Valid(h)) return CDDA_ERR_HANDLE;
  cdda::Drive* d = h->Selected();
  if (!d) return CDDA_OK;  // nothing selected, nothing open
  return Guard([&] {
    // The copy ends before the drive closes, so no copy outlives the open drive it reads from.
    EndCopy(*h);
    d->Close();
    return CDDA_OK;
  });
}

int32_t CDDA_CALL cdda_GetDeviceReady(HCDDA h) {
  if (!Valid(h)) return CDDA_ERR_HANDLE;
  cdda::Drive* d = h->Selected();
  if (!d) return CDDA_ERR_DEVICE_ID;
  return Guard([&] { return d->Ready(); });
}

int32_t CDDA_CALL cdda_GetDeviceStatus(HCDDA h) {
  // Answers a mode rather than an error code, so an invalid handle, no selection or an exception
  // caught by Guard all read as not ready.
  cdda::Drive* d = Valid(h) ? h->Selected() : nullptr;
  if (!d) return CDDA_MODE_NOT_READY;
  const int32_t mode = Guard([&] { return d->Status(); });
  return mode == CDDA_ERR_UNKNOWN || mode == CDDA_ERR_MEMORY ? CDDA_MODE_NOT_READY : mode;
}

int32_t CDDA_CALL cdda_ReadTOC(HCDDA h, TMMCDTOC* toc) {
  if (!Valid(h)) return CDDA_ERR_HANDLE;
  if (!toc) return CDDA_ERR_PARAM;
  cdda::Drive* d = h->Selected();
  if (!d) return CDDA_ERR_DEVICE_ID;
  return Guard([&] {
    // Read into a local copy, so the caller's table is untouched when the read fails.
    TMMCDTOC read{};
    const int32_t rc = d->ReadToc(read);
    if (rc == CDDA_OK) std::memcpy(toc, &read, sizeof read);
    return rc;
  });
}

int32_t CDDA_CALL cdda_FreeCDText(HCDDA h, void* text) {
  if (!Valid(h)) return CDDA_ERR_HANDLE;
  // This library hands out no CD-Text, so there is never any to free.
  (void)text;
  return CDDA_OK;
}

int32_t CDDA_CALL cdda_LockMedia(HCDDA h, int32_t lock) {
  if (!Valid(h)) return CDDA_ERR_HANDLE;
  cdda::Drive* d = h->Selected();
  if (!d) return CDDA_ERR_DEVICE_ID;
  // Any nonzero lock value locks.
  return Guard([&] { return d->Lock(lock != 0); });
}

int32_t CDDA_CALL cdda_StopAudio(HCDDA h) {
  if (!Valid(h)) return CDDA_ERR_HANDLE;
  cdda::Drive* d = h->Selected();
  if (!d) return CDDA_ERR_DEVICE_ID;
  return Guard([&] { return d->StopAudio(); });
}

int32_t CDDA_CALL cdda_ReadAudio(HCDDA h, void* buffer, int32_t sector, int32_t count) {
  if (!Valid(h)) return CDDA_ERR_HANDLE;
  // Negative positions, negative counts and requests over kMaxBlockSectors are refused before the
  // drive is asked; a count of 0 is passed on.
  if (!buffer || sector < 0 || count < 0 || count > kMaxBlockSectors) return CDDA_ERR_PARAM;
  cdda::Drive* d = h->Selected();
  if (!d) return CDDA_ERR_DEVICE_ID;
  return Guard([&] { return d->ReadAudio(static_cast<uint8_t*>(buffer), sector, count); });
}

int32_t CDDA_CALL cdda_InitBurstCopy(HCDDA h, int32_t blockCount, int32_t start, int32_t count) {
  return InitCopy(h, CddaLibrary::Burst, blockCount, start, count);
}
int32_t CDDA_CALL cdda_ReadAudioBurst(HCDDA h, void* buffer) {
  // Guard is needed here because ReadCopy calls the drive without one.
  return Guard([&] { return ReadCopy(h, CddaLibrary::Burst, buffer); });
}
int32_t CDDA_CALL cdda_DoneBurstCopy(HCDDA h) {
  if (!Valid(h)) return CDDA_ERR_HANDLE;
  // A copy of the other kind is not ended and stays in progress.
  if (h->copy != CddaLibrary::Burst) return CDDA_ERR_NO_COPY;
  EndCopy(*h);
  return CDDA_OK;
}

int32_t CDDA_CALL cdda_InitSyncCopy(HCDDA h, int32_t blockCount, int32_t start, int32_t count) {
  return InitCopy(h, CddaLibrary::Sync, blockCount, start, count);
}
int32_t CDDA_CALL cdda_ReadAudioSync(HCDDA h, void* buffer) {
  return Guard([&] { return ReadCopy(h, CddaLibrary::Sync, buffer); });
}
int32_t CDDA_CALL cdda_DoneSyncCopy(HCDDA h) {
  if (!Valid(h)) return CDDA_ERR_HANDLE;
  if (h->copy != CddaLibrary::Sync) return CDDA_ERR_NO_COPY;
  EndCopy(*h);
  return CDDA_OK;
}

// Needs no handle: an unknown code gets the CDDA_ERR_UNKNOWN text, and CDDA_ERR_IMAGE adds the
// latest refusal from any image drive of the process, such as "Unusable disc image: D: " followed
// by the sheet's path and Load's reason.
int32_t CDDA_CALL cdda_GetErrorText(int32_t code, char* buffer, int32_t size) {
  if (!buffer || size < 1) return CDDA_ERR_PARAM;
  return Guard([&] {
    const int32_t known = int32_t(sizeof kErrorTexts / sizeof kErrorTexts[0]);
    std::string text = code >= 0 && code < known ? kErrorTexts[code] : kErrorTexts[CDDA_ERR_UNKNOWN];
    if (code == CDDA_ERR_IMAGE) {
      const std::string why = cdda::LastImageRefusal();
      if (!why.empty()) text += ": " + why;
    }
    const size_t n = std::min(text.size(), size_t(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return CDDA_OK;
  });
}

// Bound by callers of the pack, never used by this system.
int32_t CDDA_CALL cdda_GetDeviceCaps(HCDDA, void*) { return CDDA_ERR_NOT_SUPPORTED; }
int32_t CDDA_CALL cdda_ReadCDText(HCDDA, void** text) {
  // The caller's pointer is set to null, so it holds no text to free.
  if (text) *text = nullptr;
  return CDDA_ERR_NOT_SUPPORTED;
}
int32_t CDDA_CALL cdda_ReadISRC(HCDDA, int32_t, char*) { return CDDA_ERR_NOT_SUPPORTED; }
int32_t CDDA_CALL cdda_SetSpeed(HCDDA, int32_t) { return CDDA_ERR_NOT_SUPPORTED; }
int32_t CDDA_CALL cdda_LoadMedia(HCDDA, int32_t) { return CDDA_ERR_NOT_SUPPORTED; }
int32_t CDDA_CALL cdda_GetPosition(HCDDA, uint32_t*) { return CDDA_ERR_NOT_SUPPORTED; }
int32_t CDDA_CALL cdda_GetCurrentTrack(HCDDA, int32_t*) { return CDDA_ERR_NOT_SUPPORTED; }
int32_t CDDA_CALL cdda_PlayAudio(HCDDA, int32_t, int32_t) { return CDDA_ERR_NOT_SUPPORTED; }
int32_t CDDA_CALL cdda_PauseAudio(HCDDA) { return CDDA_ERR_NOT_SUPPORTED; }
int32_t CDDA_CALL cdda_ResumeAudio(HCDDA) { return CDDA_ERR_NOT_SUPPORTED; }

}  // extern "C"
