// The control calls of a real CD drive that RealDrive makes, one method
// each: the Windows CD-ROM class driver's control codes on \\.\X: in the
// program (WinCdControl.cpp), a scripted drive in the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace cdda {

// How one call went.
enum class CdIo {
  Ok,
  NotReady,      // no disc, or one spinning up
  MediaChanged,  // the disc was changed since the handle last looked
  Failed,        // anything else: a bad sector, a refused command
};

// One entry of the full table of contents (its "points"), as the drive
// gives it: per session, the tracks (Point 1..99) and the session's
// lead-out (Point 0xA2). Frames is the entry's absolute MSF address in
// frames, lead-in included.
struct CdTocPoint {
  uint8_t Session = 1;
  uint8_t Adr = 1;
  uint8_t Control = 0;  // bit 2 set: a data track
  uint8_t Point = 0;
  int32_t Frames = 0;
};
constexpr uint8_t kPointLeadout = 0xA2;

// One entry of the plain table of contents: the tracks of every session
// and, last, the lead-out of the last session (Number 0xAA).
struct CdTocTrack {
  uint8_t Number = 0;
  uint8_t Control = 0;
  int32_t Frames = 0;
};

class CdControl {
 public:
  virtual ~CdControl() = default;
  // The handle for the table of contents, reading and the tray lock.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Whether a disc can be read, on the open handle.
  virtual CdIo CheckVerify() = 0;
  // The same question on a handle of the watch's own, opened at the first
  // call and kept, so that it sees every change of disc whether or not the
  // other handle is open; changeCount is the drive's count of media changes.
  virtual CdIo CheckWatch(uint32_t& changeCount) = 0;
  // The full table of contents; false when the drive cannot give it.
  virtual bool ReadFullToc(std::vector<CdTocPoint>& points) = 0;
  // The plain table of contents and the first track of the last session.
  virtual bool ReadToc(std::vector<CdTocTrack>& tracks, int& lastSessionFirstTrack) = 0;
  // count raw audio sectors (2352 bytes each) from sector on.
  virtual CdIo RawRead(int32_t sector, int32_t count, uint8_t* dest) = 0;
  virtual bool PreventRemoval(bool prevent) = 0;
  virtual void StopAudio() = 0;
};

#if defined(_WIN32)
std::unique_ptr<CdControl> MakeWindowsCdControl(char letter);
#endif

}  // namespace cdda
