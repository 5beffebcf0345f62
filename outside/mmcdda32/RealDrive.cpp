// The real-drive backend for Windows PCs: the CD-ROM class driver's
// control codes on \\.\X:.
#include <windows.h>
#include <winioctl.h>
#include <ntddcdrm.h>
#include <ntddstor.h>

#include <algorithm>
#include <cstring>

#include "Drive.h"

namespace cdda {

namespace {

// Sectors per raw read: many drives and bridges refuse more than 64 KB.
constexpr int32_t kRawReadSectors = 24;

class RealDrive : public Drive {
 public:
  explicit RealDrive(char letter) : letter_(letter) {}
  ~RealDrive() override { Close(); }

  std::string Name() const override { return std::string("CD-ROM drive ") + letter_ + ":"; }
  char Letter() const override { return letter_; }

  int32_t Open(int32_t mode) override {
    if (mode != CDDA_OPEN_CONTROL && mode != CDDA_OPEN_READ) return CDDA_ERR_PARAM;
    Close();
    const char path[] = {'\\', '\\', '.', '\\', letter_, ':', 0};
    handle_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    return handle_ == INVALID_HANDLE_VALUE ? CDDA_ERR_OPEN : CDDA_OK;
  }

  void Close() override {
    if (handle_ != INVALID_HANDLE_VALUE) {
      if (locked_) Lock(false);
      CloseHandle(handle_);
    }
    handle_ = INVALID_HANDLE_VALUE;
  }
  bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

  int32_t Ready() override {
    if (!IsOpen()) return CDDA_ERR_NOT_OPEN;
    DWORD got = 0;
    return DeviceIoControl(handle_, IOCTL_STORAGE_CHECK_VERIFY, nullptr, 0, nullptr, 0, &got, nullptr)
               ? CDDA_OK
               : CDDA_ERR_NOT_READY;
  }

  // The driver cannot tell an open tray from an empty one; both read as
  // open, which is what a player must act on.
  int32_t Status() override {
    if (!IsOpen()) return CDDA_MODE_NOT_READY;
    return Ready() == CDDA_OK ? CDDA_MODE_STOP : CDDA_MODE_OPEN;
  }

  int32_t ReadToc(TMMCDTOC& toc) override {
    if (!IsOpen()) return CDDA_ERR_NOT_OPEN;
    CDROM_TOC raw{};
    DWORD got = 0;
    if (!DeviceIoControl(handle_, IOCTL_CDROM_READ_TOC, nullptr, 0, &raw, sizeof raw, &got, nullptr))
      return CDDA_ERR_TOC;
    const int tracks = raw.LastTrack >= raw.FirstTrack ? raw.LastTrack - raw.FirstTrack + 1 : 0;
    if (tracks < 1 || tracks >= MAXIMUM_NUMBER_TRACKS) return CDDA_ERR_TOC;
    std::memset(&toc, 0, sizeof toc);
    for (int i = 0; i < tracks; ++i) {
      const TRACK_DATA& t = raw.TrackData[i];
      const TRACK_DATA& next = raw.TrackData[i + 1];  // the lead-out after the last
      const int32_t start = Frames(t), end = Frames(next);
      if (end <= start) return CDDA_ERR_TOC;
      TMMCDTrackEntry& e = toc.Tracks[i];
      e.TrackNumber = t.TrackNumber;
      e.StartMsf = PackMsf(start);
      e.LengthMsf = PackMsf(end - start);
      e.TrackType = (t.Control & 0x4) ? CDDA_TRACK_DATA : CDDA_TRACK_AUDIO;
    }
    toc.Count = tracks;
    return CDDA_OK;
  }

  int32_t ReadAudio(uint8_t* dest, int32_t sector, int32_t count) override {
    if (!IsOpen()) return CDDA_ERR_NOT_OPEN;
    while (count > 0) {
      const int32_t n = std::min(count, kRawReadSectors);
      RAW_READ_INFO info{};
      info.DiskOffset.QuadPart = int64_t(sector) * 2048;  // the driver counts in cooked sectors
      info.SectorCount = DWORD(n);
      info.TrackMode = CDDA;
      DWORD got = 0;
      if (!DeviceIoControl(handle_, IOCTL_CDROM_RAW_READ, &info, sizeof info, dest, DWORD(n) * 2352, &got,
                           nullptr) ||
          got != DWORD(n) * 2352)
        return GetLastError() == ERROR_NOT_READY ? CDDA_ERR_NOT_READY : CDDA_ERR_READ;
      dest += size_t(n) * 2352;
      sector += n;
      count -= n;
    }
    return CDDA_OK;
  }

  int32_t Lock(bool lock) override {
    if (!IsOpen()) return CDDA_ERR_NOT_OPEN;
    PREVENT_MEDIA_REMOVAL pmr{};
    pmr.PreventMediaRemoval = lock ? TRUE : FALSE;
    DWORD got = 0;
    if (!DeviceIoControl(handle_, IOCTL_STORAGE_MEDIA_REMOVAL, &pmr, sizeof pmr, nullptr, 0, &got, nullptr))
      return CDDA_ERR_NOT_READY;
    locked_ = lock;
    return CDDA_OK;
  }

  int32_t StopAudio() override {
    if (!IsOpen()) return CDDA_ERR_NOT_OPEN;
    DWORD got = 0;
    // A drive that plays nothing may refuse; there is nothing to stop then.
    DeviceIoControl(handle_, IOCTL_CDROM_STOP_AUDIO, nullptr, 0, nullptr, 0, &got, nullptr);
    return CDDA_OK;
  }

 private:
  static int32_t Frames(const TRACK_DATA& t) { return (t.Address[1] * 60 + t.Address[2]) * 75 + t.Address[3]; }

  char letter_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool locked_ = false;
};

}  // namespace

std::unique_ptr<Drive> MakeRealDrive(char letter) { return std::make_unique<RealDrive>(letter); }

}  // namespace cdda
