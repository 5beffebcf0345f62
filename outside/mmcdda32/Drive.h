// One CD device of MMCDDA32, whatever is behind it: a disc image (every
// build) or a real drive reached through DeviceIoControl (Windows).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mmcdda32.h"

namespace cdda {

// A frame count as a packed MSF time (minute in the low byte).
inline uint32_t PackMsf(int32_t frames) {
  return uint32_t(frames / 4500 & 0xFF) | uint32_t(frames / 75 % 60) << 8 | uint32_t(frames % 75) << 16;
}

class Drive {
 public:
  virtual ~Drive() = default;
  virtual std::string Name() const = 0;
  virtual char Letter() const = 0;
  // CDDA_OPEN_CONTROL or CDDA_OPEN_READ; results are CDDA_* codes.
  virtual int32_t Open(int32_t mode) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual int32_t Ready() = 0;   // CDDA_OK when a disc can be read
  virtual int32_t Status() = 0;  // a CDDA_MODE_* value
  virtual int32_t ReadToc(TMMCDTOC& toc) = 0;
  virtual int32_t ReadAudio(uint8_t* dest, int32_t sector, int32_t count) = 0;
  virtual int32_t Lock(bool lock) = 0;
  virtual int32_t StopAudio() = 0;
};

// The drive configuration of the disc-image backend, an INI text with one
// section per drive letter:
//   [D]
//   Image=C:\discs\demo.cue   ; the CUE sheet of the disc in the drive
//   Door=open                 ; optional: the tray is open (no disc readable)
//   Name=...                  ; optional device name
struct ImageDriveSetting {
  char Letter = 0;
  std::string Image;
  bool DoorOpen = false;
  std::string Name;
};
std::vector<ImageDriveSetting> ParseDriveSettings(const std::string& iniText);

// A disc-image drive; it reads its configuration file again at each status
// question and read, so a test or a user can open the door, close it, or
// put another image in while a program runs.
std::unique_ptr<Drive> MakeImageDrive(const std::string& configPath, char letter);

// The reason why the last disc image was refused, which
// cdda_GetErrorText gives as the text of CDDA_ERR_IMAGE (the call knows no
// handle, so the text is the process's latest).
void NoteImageRefusal(const std::string& reason);
std::string LastImageRefusal();

class CdControl;
// A real drive at that letter, reached through control.
std::unique_ptr<Drive> MakeRealDrive(char letter, std::unique_ptr<CdControl> control);
#if defined(_WIN32)
// A real drive at that letter (DeviceIoControl on \\.\X:).
std::unique_ptr<Drive> MakeRealDrive(char letter);
#endif

}  // namespace cdda
