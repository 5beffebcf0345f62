#include "CueImage.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

namespace cdda {

namespace {

constexpr size_t kMaxSheetBytes = 256 * 1024;
constexpr int kMaxTracks = 99;

int Seek(std::FILE* f, int64_t offset) {
#if defined(_WIN32)
  return _fseeki64(f, offset, SEEK_SET);
#else
  return fseeko(f, off_t(offset), SEEK_SET);
#endif
}

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// mm:ss:ff as a frame count; -1 when malformed.
int32_t ParseMsf(const std::string& s) {
  int m = 0, sec = 0, f = 0;
  char tail = 0;
  if (std::sscanf(s.c_str(), "%3d:%2d:%2d%c", &m, &sec, &f, &tail) != 3) return -1;
  if (m < 0 || sec < 0 || sec > 59 || f < 0 || f > 74) return -1;
  return (m * 60 + sec) * 75 + f;
}

// Splits a line into words; a word in double quotes keeps its blanks.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    std::string w;
    if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) end = line.size();
      w = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) w += line[i++];
    }
    out.push_back(w);
  }
  return out;
}

bool IsFullPath(const std::string& p) {
  return (!p.empty() && (p[0] == '/' || p[0] == '\\')) || (p.size() > 1 && p[1] == ':');
}

struct SheetTrack {
  int number = 0;
  int file = -1;
  bool audio = true;
  int32_t sectorBytes = 2352;
  int32_t index01 = -1;  // frames from the file's start
  int32_t pregap = 0;    // PREGAP frames, not in the file
};

}  // namespace

bool ReadSmallFile(const std::string& path, std::string& text, size_t maxBytes) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return false;
  text.clear();
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
    if (text.size() + n > maxBytes) return false;
    text.append(buf, n);
  }
  return !std::ferror(f.get());
}

int64_t FileBytes(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return -1;
#if defined(_WIN32)
  if (_fseeki64(f.get(), 0, SEEK_END) != 0) return -1;
  return _ftelli64(f.get());
#else
  if (fseeko(f.get(), 0, SEEK_END) != 0) return -1;
  return int64_t(ftello(f.get()));
#endif
}

bool CueImage::Load(const std::string& cuePath, std::string& error) {
  std::string text;
  if (!ReadSmallFile(cuePath, text, kMaxSheetBytes)) {
    error = "cannot read the cue sheet " + cuePath;
    return false;
  }
  size_t slash = cuePath.find_last_of("/\\");
  return Parse(text, slash == std::string::npos ? std::string() : cuePath.substr(0, slash + 1), error);
}

bool CueImage::Parse(const std::string& text, const std::string& folder, std::string& error) {
  files_.clear();
  tracks_.clear();
  leadout_ = 0;
  std::vector<SheetTrack> sheet;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lineNo) + ": " + why;
    files_.clear();
    tracks_.clear();
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    const std::string key = Upper(w[0]);
    if (key == "FILE") {
      if (w.size() < 3) return fail("FILE needs a name and a type");
      const std::string type = Upper(w[2]);
      if (type != "BINARY" && type != "MOTOROLA") return fail("file type " + w[2] + " is not supported");
      File f;
      f.Path = IsFullPath(w[1]) ? w[1] : folder + w[1];
      f.BigEndian = type == "MOTOROLA";
      f.Bytes = FileBytes(f.Path);
      if (f.Bytes < 0) return fail("missing file " + f.Path);
      files_.push_back(std::move(f));
    } else if (key == "TRACK") {
      if (files_.empty()) return fail("TRACK before FILE");
      if (w.size() < 3) return fail("TRACK needs a number and a mode");
      SheetTrack t;
      t.number = std::atoi(w[1].c_str());
      const int expected = sheet.empty() ? t.number : sheet.back().number + 1;
      if (t.number < 1 || t.number > kMaxTracks || t.number != expected) return fail("track number out of order");
      if (!sheet.empty() && sheet.back().index01 < 0) return fail("track without INDEX 01");
      t.file = int(files_.size()) - 1;
      const std::string mode = Upper(w[2]);
      if (mode == "AUDIO") {
        t.audio = true;
      } else if (mode == "MODE1/2352" || mode == "MODE2/2352" || mode == "CDI/2352") {
        t.audio = false;
      } else if (mode == "MODE1/2048") {
        t.audio = false;
        t.sectorBytes = 2048;
      } else if (mode == "MODE2/2336" || mode == "CDI/2336") {
        t.audio = false;
        t.sectorBytes = 2336;
      } else {
        return fail("track mode " + w[2] + " is not supported");
      }
      sheet.push_back(t);
    } else if (key == "INDEX") {
      if (sheet.empty() || w.size() < 3) return fail("INDEX outside a track");
      const int32_t frames = ParseMsf(w[2]);
      if (frames < 0) return fail("bad time " + w[2]);
      if (std::atoi(w[1].c_str()) == 1) {
        if (sheet.back().file != int(files_.size()) - 1) return fail("INDEX 01 in another file than its TRACK");
        sheet.back().index01 = frames;
      }
    } else if (key == "PREGAP") {
      if (sheet.empty() || w.size() < 2) return fail("PREGAP outside a track");
      const int32_t frames = ParseMsf(w[1]);
      if (frames < 0) return fail("bad time " + w[1]);
      sheet.back().pregap = frames;
    }
    // REM, TITLE, PERFORMER, FLAGS, ISRC, CATALOG, POSTGAP ...: nothing to address.
  }
  if (sheet.empty()) return fail("no track");
  if (sheet.back().index01 < 0) return fail("track without INDEX 01");

  // Addresses: each file follows the last; PREGAPs add silence in front of
  // their track.
  int64_t fileBase = 0;  // disc sector of the current file's first sector
  int64_t gaps = 0;      // PREGAP sectors so far
  for (size_t k = 0; k < sheet.size(); ++k) {
    const SheetTrack& s = sheet[k];
    const bool firstInFile = k == 0 || sheet[k - 1].file != s.file;
    const bool lastInFile = k + 1 == sheet.size() || sheet[k + 1].file != s.file;
    if (firstInFile && k > 0) {
      // The previous file ends with its last track's sectors.
      fileBase += sheet[k - 1].index01 + tracks_.back().FileSectors;
    }
    gaps += s.pregap;
    ImageTrack t;
    t.Number = s.number;
    t.Audio = s.audio;
    t.File = s.file;
    t.SectorBytes = s.sectorBytes;
    t.StartSector = int32_t(fileBase + s.index01 + gaps);
    if (firstInFile) {
      t.FileOffset = int64_t(s.index01) * s.sectorBytes;
    } else {
      const ImageTrack& prev = tracks_.back();
      t.FileOffset = prev.FileOffset + int64_t(prev.FileSectors) * prev.SectorBytes;
    }
    const int64_t fileBytes = files_[size_t(s.file)].Bytes;
    if (t.FileOffset > fileBytes) return fail("track " + std::to_string(s.number) + " begins beyond its file");
    if (lastInFile) {
      t.FileSectors = int32_t((fileBytes - t.FileOffset) / s.sectorBytes);
    } else {
      if (sheet[k + 1].index01 < s.index01) return fail("indices out of order");
      t.FileSectors = sheet[k + 1].index01 - s.index01;
      if (t.FileOffset + int64_t(t.FileSectors) * s.sectorBytes > fileBytes)
        return fail("track " + std::to_string(s.number) + " runs beyond its file");
    }
    if (!tracks_.empty()) {
      if (t.StartSector <= tracks_.back().StartSector) return fail("tracks out of order");
      ImageTrack& prev = tracks_.back();
      prev.Sectors = t.StartSector - prev.StartSector;
    }
    if (int64_t(t.StartSector) + t.FileSectors > 99 * 60 * 75) return fail("disc longer than 99 minutes");
    tracks_.push_back(t);
  }
  ImageTrack& last = tracks_.back();
  last.Sectors = last.FileSectors;
  if (last.Sectors < 1) return fail("last track is empty");
  leadout_ = last.StartSector + last.Sectors;
  return true;
}

const ImageTrack* CueImage::TrackAt(int32_t sector) const {
  // The last track that starts at or before the sector.
  auto it = std::upper_bound(tracks_.begin(), tracks_.end(), sector,
                             [](int32_t s, const ImageTrack& t) { return s < t.StartSector; });
  if (it == tracks_.begin()) return nullptr;
  return &*(it - 1);
}

CueImage::ReadResult CueImage::ReadAudio(int32_t sector, int32_t count, uint8_t* dest) {
  if (sector < 0 || count < 0 || int64_t(sector) + count > leadout_) return ReadOutOfRange;
  while (count > 0) {
    const ImageTrack* t = TrackAt(sector);
    // Sectors before the first track (a disc whose first track starts late) are silence.
    if (!t) {
      const int32_t n = std::min(count, tracks_.front().StartSector - sector);
      std::memset(dest, 0, size_t(n) * 2352);
      sector += n, count -= n, dest += size_t(n) * 2352;
      continue;
    }
    const int32_t into = sector - t->StartSector;
    if (into >= t->FileSectors) {  // the next track's PREGAP
      const int32_t n = std::min(count, t->Sectors - into);
      std::memset(dest, 0, size_t(n) * 2352);
      sector += n, count -= n, dest += size_t(n) * 2352;
      continue;
    }
    if (!t->Audio) return ReadNotAudio;
    const int32_t n = std::min(count, t->FileSectors - into);
    File& f = files_[size_t(t->File)];
    if (!f.Handle) f.Handle.reset(std::fopen(f.Path.c_str(), "rb"));
    if (!f.Handle) return ReadIoError;
    const size_t bytes = size_t(n) * 2352;
    if (Seek(f.Handle.get(), t->FileOffset + int64_t(into) * 2352) != 0 ||
        std::fread(dest, 1, bytes, f.Handle.get()) != bytes) {
      f.Handle.reset();  // the file may have changed; open it afresh next time
      return ReadIoError;
    }
    if (f.BigEndian)
      for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(dest[i], dest[i + 1]);
    sector += n, count -= n, dest += bytes;
  }
  return ReadOk;
}

}  // namespace cdda
