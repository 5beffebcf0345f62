// A disc image as a CUE sheet describes it: the tracks of one session,
// audio or data, in one or more files (raw BIN sectors or the PCM data of
// WAVE files), with their addresses on the disc. Read by the disc-image
// drives of MMCDDA32.
//
// Sheets as rippers write them are read: any number of files; a track
// whose INDEX 00 or INDEX 01 lies in a later file than its TRACK line;
// PREGAP and POSTGAP (silence that no file holds); a UTF-8 byte-order mark;
// UTF-16 text (with a byte-order mark, or without one when the sheet begins
// with a word of ASCII letters); CR LF or LF line ends. A WAVE file must hold
// 44.1 kHz 16-bit stereo PCM. However many files a sheet names, only a few
// are open at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace cdda {

// One entry of the table of contents.
struct ImageTrack {
  int Number = 0;            // 1..99
  bool Audio = true;
  int32_t StartSector = 0;   // its INDEX 01 on the disc, from 0 (the address less the lead-in)
  int32_t Sectors = 0;       // up to the next track's INDEX 01 (or the disc's end)
};

// Sector addresses of the disc, as TOC entries give them.
class CueImage {
 public:
  // Reads the sheet and sizes its files. False with a reason on anything
  // the disc could not be played from: a missing file, no track, tracks out
  // of order, an index beyond its file, an unknown mode or file type; a
  // sheet of more than 256 KiB of text (in UTF-16 as in UTF-8).
  bool Load(const std::string& cuePath, std::string& error);

  const std::vector<ImageTrack>& Tracks() const { return tracks_; }
  int32_t LeadoutSector() const { return leadout_; }

  // Reads count audio sectors from sector on, 2352 bytes each, as
  // little-endian PCM: from the file that holds them, or silence for gaps
  // that no file holds. Fails on a data sector or outside the disc.
  enum ReadResult { ReadOk, ReadOutOfRange, ReadNotAudio, ReadIoError };
  ReadResult ReadAudio(int32_t sector, int32_t count, uint8_t* dest);

  // Parses a sheet's text; its files are looked up beside it in folder.
  // UTF-16 text is taken in the ANSI code page (UTF-8 outside Windows), as
  // the rest of the sheet reader takes its text; a file name that the code
  // page cannot spell goes by its short path.
  bool Parse(const std::string& text, const std::string& folder, std::string& error);

 private:
  struct File {
    std::string Path;
    bool BigEndian = false;
    int64_t DataOffset = 0;  // where the sectors begin (after a WAVE file's header)
    int64_t Bytes = 0;       // bytes of sector data
    bool PadLastSector = false;  // a WAVE file's last part sector is filled up with silence
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> Handle{nullptr, std::fclose};
  };
  // A run of disc sectors: from one file (File >= 0) or silence (File -1).
  struct Extent {
    int32_t DiscStart = 0;
    int32_t Sectors = 0;
    int File = -1;
    int64_t FileOffset = 0;   // byte offset of DiscStart in the file's data
    int32_t SectorBytes = 2352;
    bool Audio = true;
  };
  // The sheet's text, decoded.
  bool ParseText(const std::string& text, const std::string& folder, std::string& error);
  bool AddFile(const std::vector<std::string>& words, const std::string& folder, std::string& why);
  const Extent* ExtentAt(int32_t sector) const;
  ReadResult ReadFromFile(const Extent& e, int32_t into, int32_t count, uint8_t* dest);
  // The file's stream, opened when needed; the one read longest ago is
  // closed when too many are open.
  std::FILE* Stream(int file);
  void CloseStream(int file);
  void Clear();

  std::vector<File> files_;
  std::vector<int> open_;  // the files with an open stream, the one read last at the back
  std::vector<Extent> extents_;
  std::vector<ImageTrack> tracks_;
  int32_t leadout_ = 0;
};

// Text of a whole file; false when it cannot be read, or exceeds maxBytes
// (then *tooLarge, when given, is set).
bool ReadSmallFile(const std::string& path, std::string& text, size_t maxBytes, bool* tooLarge = nullptr);
// Size of a file in bytes, -1 when it is missing.
int64_t FileBytes(const std::string& path);

}  // namespace cdda
