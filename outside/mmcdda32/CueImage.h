// A disc image as a CUE sheet describes it: the tracks of one session,
// audio or data, in one or more binary files, with their addresses on the
// disc. Read by the disc-image drives of MMCDDA32.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace cdda {

struct ImageTrack {
  int Number = 0;          // 1..99
  bool Audio = true;
  int32_t StartSector = 0;   // on the disc, from 0 (the address less the lead-in)
  int32_t Sectors = 0;       // up to the next track's start (or the disc's end)
  // Where its sectors lie: which file, the byte offset of StartSector in it,
  // and how many bytes one sector takes there (2352 raw, 2048 cooked data).
  int File = 0;
  int64_t FileOffset = 0;
  int32_t SectorBytes = 2352;
  int32_t FileSectors = 0;    // sectors the file holds from StartSector on; the rest
                              // up to the next track is a PREGAP of silence
};

// Sector addresses of the disc, as TOC entries give them.
class CueImage {
 public:
  // Reads the sheet and sizes its files. False with a reason on anything
  // the disc could not be played from: a missing file, no track, tracks out
  // of order, an index beyond its file, an unknown mode.
  bool Load(const std::string& cuePath, std::string& error);

  const std::vector<ImageTrack>& Tracks() const { return tracks_; }
  int32_t LeadoutSector() const { return leadout_; }

  // Reads count audio sectors from sector on, 2352 bytes each, as
  // little-endian PCM. Sectors inside a pregap read as silence. Fails on a
  // data sector or outside the disc.
  enum ReadResult { ReadOk, ReadOutOfRange, ReadNotAudio, ReadIoError };
  ReadResult ReadAudio(int32_t sector, int32_t count, uint8_t* dest);

  // Parses a sheet's text; its files are looked up beside it in folder.
  bool Parse(const std::string& text, const std::string& folder, std::string& error);

 private:
  struct File {
    std::string Path;
    bool BigEndian = false;
    int64_t Bytes = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> Handle{nullptr, std::fclose};
  };
  const ImageTrack* TrackAt(int32_t sector) const;
  std::vector<File> files_;
  std::vector<ImageTrack> tracks_;
  int32_t leadout_ = 0;
};

// Text of a whole file; false when it cannot be read (or exceeds maxBytes).
bool ReadSmallFile(const std::string& path, std::string& text, size_t maxBytes);
// Size of a file in bytes, -1 when it is missing.
int64_t FileBytes(const std::string& path);

}  // namespace cdda
