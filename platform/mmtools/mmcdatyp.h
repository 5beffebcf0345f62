// Audio-CD types: times in packed MSF form, drive types, the device list and
// the table of contents as MMCDDA32 fills it.
//
// A time packs minute (bits 0-7), second (bits 8-15) and frame (bits 16-23),
// each one byte, with 75 frames to the second. Table addresses are absolute
// and include the 2-second lead-in of 150 frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mmcdda32.h"

// Device indices of the pack: none selected, and not valid at all.
using TMMDeviceId = int32_t;
constexpr TMMDeviceId InvalidId = -2;
constexpr TMMDeviceId MapperId = -1;

// ---- Time routines (whole numbers, truncating division) ----

struct TMsfParts {
  uint8_t Minute;
  uint8_t Second;
  uint8_t Frame;
  uint32_t Msf;  // the packed form
};

inline uint32_t MakeMsf(uint8_t minute, uint8_t second, uint8_t frame) {
  return uint32_t(minute) | uint32_t(second) << 8 | uint32_t(frame) << 16;
}
inline uint8_t MsfMinute(uint32_t msf) { return uint8_t(msf); }
inline uint8_t MsfSecond(uint32_t msf) { return uint8_t(msf >> 8); }
inline uint8_t MsfFrame(uint32_t msf) { return uint8_t(msf >> 16); }

// frame + second x 75 + minute x 4500.
inline int32_t MsfToFrames(uint32_t msf) {
  return int32_t(MsfFrame(msf)) + int32_t(MsfSecond(msf)) * 75 + int32_t(MsfMinute(msf)) * 4500;
}
// The parts of a frame count; the minute keeps its low byte only.
inline TMsfParts FramesToMsfParts(int32_t frames) {
  TMsfParts p;
  p.Minute = uint8_t(frames / 4500);
  p.Second = uint8_t((frames / 75) % 60);
  p.Frame = uint8_t(frames % 75);
  p.Msf = MakeMsf(p.Minute, p.Second, p.Frame);
  return p;
}
inline uint32_t FramesToMsf(int32_t frames) { return FramesToMsfParts(frames).Msf; }
inline int32_t MsfToSeconds(uint32_t msf) { return int32_t(MsfMinute(msf)) * 60 + MsfSecond(msf); }
inline int32_t MsfToMilliseconds(uint32_t msf) { return MsfToSeconds(msf) * 1000; }

// ---- Drive types ----

enum TCDDeviceType : uint8_t {
  dtAUTO, dtATAPI, dtCYBER, dtDEC, dtGRUNDIG, dtHITACHI, dtHP, dtIBM,
  dtIMS, dtKODAK, dtMATSHITA, dtMITSUMI, dtMP, dtMS, dtNEC, dtPHILIPS,
  dtPIONEER, dtPLASMON, dtPLEXTOR, dtRICOH, dtSONY, dtTOSHIBA, dtTEAC, dtYAMAHA
};
constexpr int kCDDeviceTypeCount = 24;
// The display name of a drive type ("AutoDetect", "ATAPI", ...); empty
// outside the table.
const char* CDDeviceTypeName(int type);

// ---- Copy modes ----

enum TMMCDCopyMode : uint8_t {
  cmNormal = 0,  // each read names its sectors
  cmBurst = 1,   // burst copy of a prepared range
  cmSync = 2     // synchronised copy of a prepared range
};

// ---- Devices ----

// One usable CD device.
struct TMMCDDeviceInfo {
  std::string Name;  // the library's device name (ANSI)
  char DriveLetter = 0;
  TCDDeviceType DeviceType = dtAUTO;
  int32_t LibraryIndex = -1;  // the library's own index of the device
};

// The usable devices, in the library's order with unusable ones left out;
// owns its records.
class TMMCDDeviceList {
 public:
  int Count() const { return int(items_.size()); }
  TMMCDDeviceInfo* Items(int i) const { return items_.at(size_t(i)).get(); }
  void Add(TMMCDDeviceInfo info) { items_.push_back(std::make_unique<TMMCDDeviceInfo>(std::move(info))); }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TMMCDDeviceInfo>> items_;
};

// ---- Table of contents ----

// The tracks of the disc as cdda_ReadTOC fills them: a count and at most
// 100 entries. A count outside 0..100 from the library is clamped, so no
// reader ever indexes past the array.
class TMMCDTrackList {
 public:
  int Count() const { return ClampCount(toc_.Count); }
  // Copies entry i (i below Count is the caller's duty; others read zeros).
  void GetTrack(int i, TMMCDTrackEntry& entry) const;
  const TMMCDTrackEntry& Track(int i) const;
  void Clear() { toc_.Count = 0; }
  // What the library fills; call Validate after filling.
  TMMCDTOC* Raw() { return &toc_; }
  void Validate() { toc_.Count = ClampCount(toc_.Count); }

  static int ClampCount(int32_t n) { return n < 0 ? 0 : n > CDDA_MAX_TRACKS ? CDDA_MAX_TRACKS : int(n); }

 private:
  TMMCDTOC toc_{};
};
