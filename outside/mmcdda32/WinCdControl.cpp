// The control calls of a real drive on Windows: the CD-ROM class driver's
// control codes on \\.\X:.
#include <windows.h>
#include <winioctl.h>
#include <ntddcdrm.h>
#include <ntddstor.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "CdControl.h"
#include "CdReplies.h"

namespace cdda {

namespace {

// The replies are read by their bytes (CdReplies.h), as these structures lay them out.
static_assert(sizeof(CDROM_TOC_FULL_TOC_DATA) == kReplyHeaderBytes, "full table header");
static_assert(sizeof(CDROM_TOC_FULL_TOC_DATA_BLOCK) == kFullTocDescriptorBytes, "full table descriptor");
static_assert(offsetof(CDROM_TOC_FULL_TOC_DATA_BLOCK, Point) == 3 && offsetof(CDROM_TOC_FULL_TOC_DATA_BLOCK, Msf) == 8,
              "full table descriptor");
static_assert(sizeof(TRACK_DATA) == kTocTrackBytes && offsetof(TRACK_DATA, TrackNumber) == 2 &&
                  offsetof(TRACK_DATA, Address) == 4,
              "track entry");
static_assert(sizeof(CDROM_TOC) == kReplyHeaderBytes + kTocMaxEntries * kTocTrackBytes, "plain table");
static_assert(sizeof(CDROM_TOC_SESSION_DATA) == kReplyHeaderBytes + kTocTrackBytes, "last session");

CdIo FromLastError() {
  switch (GetLastError()) {
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
      return CdIo::NotReady;
    case ERROR_MEDIA_CHANGED:
      return CdIo::MediaChanged;
    default:
      return CdIo::Failed;
  }
}

class WinCdControl : public CdControl {
 public:
  explicit WinCdControl(char letter) : path_{'\\', '\\', '.', '\\', letter, ':', 0} {}
  ~WinCdControl() override {
    Close();
    if (watch_ != INVALID_HANDLE_VALUE) CloseHandle(watch_);
  }

  bool Open() override {
    Close();
    handle_ = CreateFileA(path_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    return handle_ != INVALID_HANDLE_VALUE;
  }
  void Close() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

  CdIo CheckVerify() override {
    DWORD got = 0;
    return DeviceIoControl(handle_, IOCTL_STORAGE_CHECK_VERIFY, nullptr, 0, nullptr, 0, &got, nullptr)
               ? CdIo::Ok
               : FromLastError();
  }

  // The watch's handle asks for no access at all: it locks nothing, so the
  // tray can be ejected and the volume locked by others while it stays
  // open, and the no-access form of the check answers on it.
  CdIo CheckWatch(uint32_t& changeCount) override {
    if (watch_ == INVALID_HANDLE_VALUE) {
      watch_ = CreateFileA(path_, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
      if (watch_ == INVALID_HANDLE_VALUE) return CdIo::Failed;
    }
    ULONG count = 0;
    DWORD got = 0;
    if (DeviceIoControl(watch_, IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0, &count, sizeof count, &got, nullptr)) {
      changeCount = got >= sizeof count ? count : 0;
      return CdIo::Ok;
    }
    const CdIo io = FromLastError();
    if (io == CdIo::Failed) {
      // The device may be gone (a USB drive unplugged): look afresh next time.
      CloseHandle(watch_);
      watch_ = INVALID_HANDLE_VALUE;
    }
    return io;
  }

  bool ReadFullToc(std::vector<CdTocPoint>& points) override {
    CDROM_READ_TOC_EX request{};
    request.Format = CDROM_READ_TOC_EX_FORMAT_FULL_TOC;
    request.Msf = 1;
    request.SessionTrack = 1;
    // The header and up to 255 descriptors of 11 bytes.
    std::vector<UCHAR> buffer(4 + 255 * sizeof(CDROM_TOC_FULL_TOC_DATA_BLOCK));
    DWORD got = 0;
    if (!DeviceIoControl(handle_, IOCTL_CDROM_READ_TOC_EX, &request, sizeof request, buffer.data(),
                         DWORD(buffer.size()), &got, nullptr))
      return false;
    return ReadFullTocReply(buffer.data(), std::min<size_t>(got, buffer.size()), points);
  }

  bool ReadToc(std::vector<CdTocTrack>& tracks, int& lastSessionFirstTrack) override {
    uint8_t toc[sizeof(CDROM_TOC)] = {};
    DWORD got = 0;
    int firstTrack = 0;
    if (!DeviceIoControl(handle_, IOCTL_CDROM_READ_TOC, nullptr, 0, toc, sizeof toc, &got, nullptr) ||
        !ReadTocReply(toc, std::min<size_t>(got, sizeof toc), tracks, firstTrack))
      return false;
    uint8_t session[sizeof(CDROM_TOC_SESSION_DATA)] = {};
    lastSessionFirstTrack = firstTrack;
    if (DeviceIoControl(handle_, IOCTL_CDROM_GET_LAST_SESSION, nullptr, 0, session, sizeof session, &got, nullptr))
      lastSessionFirstTrack = LastSessionFirstTrack(session, std::min<size_t>(got, sizeof session), firstTrack);
    return true;
  }

  CdIo RawRead(int32_t sector, int32_t count, uint8_t* dest) override {
    RAW_READ_INFO info{};
    info.DiskOffset.QuadPart = int64_t(sector) * 2048;  // the driver counts in cooked sectors
    info.SectorCount = DWORD(count);
    info.TrackMode = CDDA;
    DWORD got = 0;
    const DWORD want = DWORD(count) * 2352;
    if (DeviceIoControl(handle_, IOCTL_CDROM_RAW_READ, &info, sizeof info, dest, want, &got, nullptr))
      return got == want ? CdIo::Ok : CdIo::Failed;
    return FromLastError();
  }

  bool PreventRemoval(bool prevent) override {
    PREVENT_MEDIA_REMOVAL pmr{};
    pmr.PreventMediaRemoval = prevent ? TRUE : FALSE;
    DWORD got = 0;
    return DeviceIoControl(handle_, IOCTL_STORAGE_MEDIA_REMOVAL, &pmr, sizeof pmr, nullptr, 0, &got, nullptr) != 0;
  }

  void StopAudio() override {
    DWORD got = 0;
    DeviceIoControl(handle_, IOCTL_CDROM_STOP_AUDIO, nullptr, 0, nullptr, 0, &got, nullptr);
  }

 private:
  const char path_[7];
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  HANDLE watch_ = INVALID_HANDLE_VALUE;  // the watch's, kept open
};

}  // namespace

std::unique_ptr<CdControl> MakeWindowsCdControl(char letter) { return std::make_unique<WinCdControl>(letter); }

}  // namespace cdda
