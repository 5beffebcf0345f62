#include "CueImage.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "mmtools/waveio.h"
#include "vcl/sysutils.h"

namespace cdda {

namespace {

// A sheet's text, counted as the reader takes it (after decoding UTF-16), so
// that the same sheet is taken or refused alike in every encoding. A file
// may hold it in UTF-16, at up to two bytes a character, its mark and an
// odd last byte.
constexpr size_t kMaxSheetText = 256 * 1024;
constexpr size_t kMaxSheetFileBytes = 2 * kMaxSheetText + 3;
constexpr int kMaxTracks = 99;
// Streams open at once: a sheet may name hundreds of files, and the C
// run-time library of Windows opens only about 500 streams in all.
constexpr size_t kOpenStreams = 4;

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

template <class C>
bool IsBlank(C c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Splits a line into words; a word in double quotes keeps its blanks.
template <class S>
std::vector<S> Words(const S& line) {
  std::vector<S> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    S w;
    if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      if (end == S::npos) end = line.size();
      w = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && !IsBlank(line[i])) w += line[i++];
    }
    out.push_back(w);
  }
  return out;
}

template <class S>
bool IsFullPath(const S& p) {
  return (!p.empty() && (p[0] == '/' || p[0] == '\\')) || (p.size() > 1 && p[1] == ':');
}

// ---- UTF-16 sheets

enum class Utf16 { None, LittleEndian, BigEndian };

bool AsciiText(char c) { return c >= '\t' && c <= '~'; }

// Whether the sheet is UTF-16: by its byte-order mark (skip: its bytes), or
// without one by the zero bytes of its first two characters, since a sheet
// begins with a command word.
Utf16 Utf16Kind(const std::string& t, size_t& skip) {
  skip = 0;
  if (t.size() < 2) return Utf16::None;
  const uint8_t b0 = uint8_t(t[0]), b1 = uint8_t(t[1]);
  if (b0 == 0xFF && b1 == 0xFE) {
    skip = 2;
    return Utf16::LittleEndian;
  }
  if (b0 == 0xFE && b1 == 0xFF) {
    skip = 2;
    return Utf16::BigEndian;
  }
  if (t.size() >= 4 && AsciiText(t[0]) && t[1] == 0 && AsciiText(t[2]) && t[3] == 0) return Utf16::LittleEndian;
  if (t.size() >= 4 && t[0] == 0 && AsciiText(t[1]) && t[2] == 0 && AsciiText(t[3])) return Utf16::BigEndian;
  return Utf16::None;
}

// The characters of UTF-16 bytes (an odd last byte is dropped). Where
// wchar_t is wider, a surrogate pair becomes its character and a lone
// surrogate U+FFFD.
std::wstring DecodeUtf16(const std::string& t, size_t from, bool bigEndian) {
  std::wstring w;
  for (size_t i = from; i + 1 < t.size(); i += 2) {
    const uint8_t a = uint8_t(t[i]), b = uint8_t(t[i + 1]);
    w += wchar_t(bigEndian ? a << 8 | b : b << 8 | a);
  }
  if (sizeof(wchar_t) == 2) return w;
  std::wstring out;
  for (size_t i = 0; i < w.size(); ++i) {
    const uint32_t c = uint32_t(w[i]);
    const uint32_t next = i + 1 < w.size() ? uint32_t(w[i + 1]) : 0;
    if (c >= 0xD800 && c < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
      out += wchar_t(0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00));
      ++i;
    } else {
      out += wchar_t(c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
    }
  }
  return out;
}

// Text as the reader takes the rest of its text: in the ANSI code page on
// Windows, where a character it cannot spell becomes '?' (never a
// look-alike, which could name another file), and UTF-8 elsewhere. False
// when a character became '?'.
bool Narrow(const std::wstring& w, std::string& out) {
#if defined(_WIN32)
  out = WideToAnsi(w);
  if (AnsiToWide(out) == w) return true;
  out.clear();
  for (wchar_t c : w) {
    const std::wstring one(1, c);
    const std::string a = WideToAnsi(one);
    out += AnsiToWide(a) == one ? a : "?";
  }
  return false;
#else
  out = WideToUtf8(w);
  return true;
#endif
}

#if defined(_WIN32)
// A FILE line whose name the code page cannot spell: the name by its short
// path, the other words as they are. A file that is not there keeps a name
// with '?', which the reader then reports as missing.
bool NarrowFileLine(const std::vector<std::wstring>& words, const std::string& folder, std::string& line,
                    std::string& why) {
  std::string name;
  Narrow(words[1], name);
  const std::wstring full = IsFullPath(words[1]) ? words[1] : AnsiToWide(folder) + words[1];
  if (GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES) {
    wchar_t shortPath[MAX_PATH];
    const DWORD n = GetShortPathNameW(full.c_str(), shortPath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || !Narrow(shortPath, name)) {
      why = "the name of " + name + " cannot be spelled in code page " + std::to_string(GetACP()) +
            ", and the file has no short name";
      return false;
    }
  }
  line = "FILE \"" + name + "\"";
  for (size_t i = 2; i < words.size(); ++i) {
    std::string word;
    Narrow(words[i], word);
    line += " " + word;
  }
  return true;
}
#endif

// A UTF-16 sheet as the text the reader takes, line by line.
bool NarrowSheet(const std::wstring& text, const std::string& folder, std::string& out, std::string& error) {
  (void)folder, (void)error;  // only Windows has names it cannot spell
  int lineNo = 0;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring line = text.substr(start, end - start);
    ++lineNo;
    std::string narrow;
    if (!Narrow(line, narrow)) {
#if defined(_WIN32)
      const std::vector<std::wstring> words = Words(line);
      std::string why;
      if (words.size() >= 2 && words[0].size() == 4 && AnsiUpperCase(WideToAnsi(words[0])) == "FILE" &&
          !NarrowFileLine(words, folder, narrow, why)) {
        error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
      }
#endif
    }
    out += narrow;
    if (end < text.size()) out += '\n';
    start = end + 1;
  }
  return true;
}

// A place in the sheet's files: a file and a frame count from its start,
// in sectors of the track that holds it.
struct Place {
  int file = -1;
  int32_t frames = 0;
  bool operator<(const Place& o) const { return file != o.file ? file < o.file : frames < o.frames; }
  bool operator<=(const Place& o) const { return !(o < *this); }
};

struct SheetTrack {
  int number = 0;
  bool audio = true;
  int32_t sectorBytes = 2352;
  bool hasIndex00 = false;
  Place index00, index01;  // index01.file -1 until read
  int32_t pregap = 0;      // PREGAP frames, in no file
  int32_t postgap = 0;     // POSTGAP frames, in no file
  // Where its sectors begin in the files: INDEX 00 when given, else INDEX 01.
  Place Begin() const { return hasIndex00 ? index00 : index01; }
};

constexpr int32_t kMaxDiscSectors = 99 * 60 * 75;
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// The text of a sheet's bytes, as the reader takes it. Editors on Windows
// like to put a byte-order mark in front of UTF-8 text; some rippers there
// write UTF-16.
bool SheetText(const std::string& bytes, const std::string& folder, std::string& text, std::string& error) {
  size_t skip = 0;
  if (const Utf16 utf16 = Utf16Kind(bytes, skip); utf16 != Utf16::None)
    return NarrowSheet(DecodeUtf16(bytes, skip, utf16 == Utf16::BigEndian), folder, text, error);
  text = bytes.compare(0, 3, kUtf8Bom) == 0 ? bytes.substr(3) : bytes;
  return true;
}

std::string TooLarge(const std::string& cuePath) {
  return "the cue sheet " + cuePath + " is too large (more than " + std::to_string(kMaxSheetText / 1024) +
         " KiB of text)";
}

}  // namespace

bool ReadSmallFile(const std::string& path, std::string& text, size_t maxBytes, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return false;
  text.clear();
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
    if (text.size() + n > maxBytes) {
      if (tooLarge) *tooLarge = true;
      return false;
    }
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
  Clear();
  std::string bytes;
  bool tooLarge = false;
  if (!ReadSmallFile(cuePath, bytes, kMaxSheetFileBytes, &tooLarge)) {
    error = tooLarge ? TooLarge(cuePath) : "cannot read the cue sheet " + cuePath;
    return false;
  }
  const size_t slash = cuePath.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : cuePath.substr(0, slash + 1);
  std::string text;
  if (!SheetText(bytes, folder, text, error)) return false;
  if (text.size() > kMaxSheetText) {
    error = TooLarge(cuePath);
    return false;
  }
  return ParseText(text, folder, error);
}

bool CueImage::AddFile(const std::vector<std::string>& w, const std::string& folder, std::string& why) {
  if (w.size() < 3) {
    why = "FILE needs a name and a type";
    return false;
  }
  const std::string type = Upper(w[2]);
  File f;
  f.Path = IsFullPath(w[1]) ? w[1] : folder + w[1];
  if (type == "BINARY" || type == "MOTOROLA") {
    f.BigEndian = type == "MOTOROLA";
    f.Bytes = FileBytes(f.Path);
    if (f.Bytes < 0) {
      why = "missing file " + f.Path;
      return false;
    }
  } else if (type == "WAVE") {
    // The sample data as the suite's RIFF reader finds it; only what a CD
    // holds can stand for its sectors.
    WaveIOBlock* wave = nullptr;
#if defined(_WIN32)
    const std::wstring name = AnsiToWide(f.Path);
#else
    const std::wstring name = Utf8ToWide(f.Path);
#endif
    if (FileBytes(f.Path) < 0) {
      why = "missing file " + f.Path;
      return false;
    }
    if (WaveOpenFile(wave, name) != kWaveOk || !wave) {
      why = f.Path + " is not a WAVE file that can be read";
      return false;
    }
    const TMMWaveFormat* fmt = wave->Format();
    const bool cdAudio = fmt->wFormatTag == kWaveFormatPCM && fmt->nChannels == 2 &&
                         fmt->nSamplesPerSec == 44100 && fmt->wBitsPerSample == 16;
    const std::string shape = std::to_string(fmt->nSamplesPerSec) + " Hz, " + std::to_string(fmt->wBitsPerSample) +
                              " bits, " + std::to_string(fmt->nChannels) + " channel(s), format " +
                              std::to_string(fmt->wFormatTag);
    f.DataOffset = wave->dataOffset;
    f.Bytes = wave->dataBytes;
    f.PadLastSector = true;
    WaveFreeBlock(wave);
    if (!cdAudio) {
      why = f.Path + " is " + shape + "; a CD track needs 44100 Hz, 16-bit stereo PCM";
      return false;
    }
  } else {
    why = "file type " + w[2] + " is not supported (BINARY, MOTOROLA and WAVE are)";
    return false;
  }
  files_.push_back(std::move(f));
  return true;
}

void CueImage::Clear() {
  open_.clear();
  files_.clear();
  extents_.clear();
  tracks_.clear();
  leadout_ = 0;
}

bool CueImage::Parse(const std::string& sheetText, const std::string& folder, std::string& error) {
  Clear();
  std::string text;
  return SheetText(sheetText, folder, text, error) && ParseText(text, folder, error);
}

bool CueImage::ParseText(const std::string& text, const std::string& folder, std::string& error) {
  Clear();
  std::vector<SheetTrack> sheet;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  auto fail = [&](const std::string& why) {
    error = lineNo > 0 ? "line " + std::to_string(lineNo) + ": " + why : why;
    Clear();
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    const std::string key = Upper(w[0]);
    if (key == "FILE") {
      std::string why;
      if (!AddFile(w, folder, why)) return fail(why);
    } else if (key == "TRACK") {
      if (files_.empty()) return fail("TRACK before FILE");
      if (w.size() < 3) return fail("TRACK needs a number and a mode");
      SheetTrack t;
      t.number = std::atoi(w[1].c_str());
      const int expected = sheet.empty() ? t.number : sheet.back().number + 1;
      if (t.number < 1 || t.number > kMaxTracks || t.number != expected) return fail("track number out of order");
      if (!sheet.empty() && sheet.back().index01.file < 0) return fail("track without INDEX 01");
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
      SheetTrack& t = sheet.back();
      // The index belongs to the file named last, which may follow the
      // TRACK line's file (rippers put a track's gap at the end of the
      // file before).
      const Place here{int(files_.size()) - 1, frames};
      const int number = std::atoi(w[1].c_str());
      if (number == 0) {
        if (t.index01.file >= 0) return fail("INDEX 00 after INDEX 01");
        t.hasIndex00 = true;
        t.index00 = here;
      } else if (number == 1) {
        if (t.index01.file >= 0) return fail("second INDEX 01");
        if (t.hasIndex00 && here < t.index00) return fail("INDEX 01 before INDEX 00");
        t.index01 = here;
      }
    } else if (key == "PREGAP" || key == "POSTGAP") {
      if (sheet.empty() || w.size() < 2) return fail(key + " outside a track");
      const int32_t frames = ParseMsf(w[1]);
      if (frames < 0) return fail("bad time " + w[1]);
      (key == "PREGAP" ? sheet.back().pregap : sheet.back().postgap) = frames;
    }
    // REM, TITLE, PERFORMER, FLAGS, ISRC, CATALOG ...: nothing to address.
  }
  lineNo = 0;
  if (sheet.empty()) return fail("no track");
  if (sheet.back().index01.file < 0) return fail("track " + std::to_string(sheet.back().number) + " without INDEX 01");
  for (size_t k = 0; k + 1 < sheet.size(); ++k) {
    if (!(sheet[k].index01 < sheet[k + 1].Begin()))
      return fail("track " + std::to_string(sheet[k + 1].number) + " begins before track " +
                  std::to_string(sheet[k].number) + "'s INDEX 01");
  }

  // The disc: the files one after the other, each track's sectors from
  // where it begins up to where the next begins; its PREGAP silence in
  // front of them, its POSTGAP silence after them. Sectors in front of the
  // first track's beginning belong to the first track.
  int64_t disc = 0;
  std::vector<int64_t> index01At(sheet.size(), -1);
  auto add = [&](Extent e) {
    if (disc + e.Sectors > kMaxDiscSectors) return false;
    e.DiscStart = int32_t(disc);
    disc += e.Sectors;
    if (e.Sectors > 0) extents_.push_back(e);
    return true;
  };
  auto addSilence = [&](int32_t sectors) {
    Extent gap;
    gap.Sectors = sectors;
    return add(gap);
  };
  const std::string tooLong = "disc longer than 99 minutes";
  if (!addSilence(sheet[0].pregap)) return fail(tooLong);
  size_t cur = 0;  // the track whose sectors come next
  for (int f = 0; f < int(files_.size()); ++f) {
    const File& file = files_[size_t(f)];
    int64_t byte = 0;  // of the file's data
    int32_t frame = 0;
    while (true) {
      const size_t next = cur + 1;
      const bool nextBeginsHere = next < sheet.size() && sheet[next].Begin().file == f;
      const SheetTrack& t = sheet[cur];
      const std::string track = "track " + std::to_string(t.number);
      const int64_t left = file.Bytes - byte;
      if (left < 0) return fail(track + " begins beyond the end of " + file.Path);
      // Sectors up to the next track's beginning, or what the file still
      // holds (a WAVE file's last part sector filled up with silence).
      const int64_t fileEnd = frame + (file.PadLastSector ? (left + t.sectorBytes - 1) / t.sectorBytes
                                                          : left / t.sectorBytes);
      const int64_t end = nextBeginsHere ? sheet[next].Begin().frames : fileEnd;
      if (end > fileEnd) return fail(track + " runs beyond the end of " + file.Path);
      if (end - frame > kMaxDiscSectors) return fail(tooLong);
      Extent run;
      run.Sectors = int32_t(end - frame);
      run.File = f;
      run.FileOffset = byte;
      run.SectorBytes = t.sectorBytes;
      run.Audio = t.audio;
      if (t.index01.file == f && t.index01.frames >= frame && t.index01.frames < end)
        index01At[cur] = disc + (t.index01.frames - frame);
      if (!add(run)) return fail(tooLong);
      byte += int64_t(run.Sectors) * t.sectorBytes;
      frame = int32_t(end);
      if (!nextBeginsHere) break;
      // The track ends here; the next one begins with its gaps.
      if (!addSilence(t.postgap) || !addSilence(sheet[next].pregap)) return fail(tooLong);
      cur = next;
    }
  }
  if (!addSilence(sheet[cur].postgap)) return fail(tooLong);

  for (size_t k = 0; k < sheet.size(); ++k) {
    if (index01At[k] < 0)
      return fail("INDEX 01 of track " + std::to_string(sheet[k].number) + " lies beyond the end of its file");
    ImageTrack t;
    t.Number = sheet[k].number;
    t.Audio = sheet[k].audio;
    t.StartSector = int32_t(index01At[k]);
    if (!tracks_.empty()) tracks_.back().Sectors = t.StartSector - tracks_.back().StartSector;
    tracks_.push_back(t);
  }
  leadout_ = int32_t(disc);
  tracks_.back().Sectors = leadout_ - tracks_.back().StartSector;
  if (tracks_.back().Sectors < 1) return fail("last track is empty");
  return true;
}

const CueImage::Extent* CueImage::ExtentAt(int32_t sector) const {
  // The last extent that starts at or before the sector.
  auto it = std::upper_bound(extents_.begin(), extents_.end(), sector,
                             [](int32_t s, const Extent& e) { return s < e.DiscStart; });
  if (it == extents_.begin()) return nullptr;
  return &*(it - 1);
}

std::FILE* CueImage::Stream(int file) {
  File& f = files_[size_t(file)];
  const auto at = std::find(open_.begin(), open_.end(), file);
  if (at != open_.end()) open_.erase(at);
  if (!f.Handle) {
    if (open_.size() >= kOpenStreams) CloseStream(open_.front());
    f.Handle.reset(std::fopen(f.Path.c_str(), "rb"));
    if (!f.Handle) return nullptr;
  }
  open_.push_back(file);
  return f.Handle.get();
}

void CueImage::CloseStream(int file) {
  files_[size_t(file)].Handle.reset();
  open_.erase(std::remove(open_.begin(), open_.end(), file), open_.end());
}

CueImage::ReadResult CueImage::ReadFromFile(const Extent& e, int32_t into, int32_t count, uint8_t* dest) {
  const File& f = files_[size_t(e.File)];
  std::FILE* stream = Stream(e.File);
  if (!stream) return ReadIoError;
  const int64_t from = e.FileOffset + int64_t(into) * 2352;
  const size_t bytes = size_t(count) * 2352;
  // Only a WAVE file's filled-up last sector reaches past its data.
  const size_t inFile = size_t(std::max<int64_t>(0, std::min<int64_t>(int64_t(bytes), f.Bytes - from)));
  if (Seek(stream, f.DataOffset + from) != 0 || std::fread(dest, 1, inFile, stream) != inFile) {
    CloseStream(e.File);  // the file may have changed; open it afresh next time
    return ReadIoError;
  }
  std::memset(dest + inFile, 0, bytes - inFile);
  if (f.BigEndian)
    for (size_t i = 0; i + 1 < inFile; i += 2) std::swap(dest[i], dest[i + 1]);
  return ReadOk;
}

CueImage::ReadResult CueImage::ReadAudio(int32_t sector, int32_t count, uint8_t* dest) {
  if (sector < 0 || count < 0 || int64_t(sector) + count > leadout_) return ReadOutOfRange;
  while (count > 0) {
    const Extent* e = ExtentAt(sector);
    if (!e) return ReadOutOfRange;  // not reached: the extents cover the disc
    const int32_t into = sector - e->DiscStart;
    const int32_t n = std::min(count, e->Sectors - into);
    if (e->File < 0) {
      std::memset(dest, 0, size_t(n) * 2352);
    } else {
      if (!e->Audio) return ReadNotAudio;
      const ReadResult r = ReadFromFile(*e, into, n, dest);
      if (r != ReadOk) return r;
    }
    sector += n, count -= n, dest += size_t(n) * 2352;
  }
  return ReadOk;
}

}  // namespace cdda
