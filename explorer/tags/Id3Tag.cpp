#include "tags/Id3Tag.h"

#include <cstring>

#include "vcl/sysutils.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dovrel {

const char* const GenreNames[kGenreCount] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip Hop", "Jazz", "Metal",
    "Newage", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Sca", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk",
    "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",
    "Alternative Rock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock",
    "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult",
    "Gangsta",
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native US", "Cabaret", "New Wave", "Psychadelic", "Rave",
    "Showtunes",
    "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass",
    "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band",
    "Chorus", "Easy Listening", "Acoustic",
    "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove",
    "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle",
    "Duet", "Punk Rock", "Drum Solo", "Acapella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House",
    "Hardcore",
    "Terror", "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover",
    "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "SynthPop",
};

namespace {

constexpr size_t kTitleAt = 3, kArtistAt = 33, kAlbumAt = 63, kYearAt = 93, kCommentAt = 97, kExtraAt = 125,
                 kGenreAt = 127;

bool IsTagMark(const uint8_t* b) {
  return (b[0] | 0x20) == 't' && (b[1] | 0x20) == 'a' && (b[2] | 0x20) == 'g';
}

std::string FieldText(const Id3Block& block, size_t at, size_t width) {
  const char* p = reinterpret_cast<const char*>(block.data()) + at;
  size_t end = 0;
  while (end < width && p[end] != 0) ++end;
  // Blanks and control characters are all at or below 0x20; code page 932
  // trail bytes never are.
  size_t begin = 0;
  while (begin < end && static_cast<uint8_t>(p[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<uint8_t>(p[end - 1]) <= 0x20) --end;
  return std::string(p + begin, end - begin);
}

void PutField(Id3Block& block, size_t at, size_t width, const std::string& text) {
  const size_t n = Cp932FitLength(text, width);
  std::memcpy(block.data() + at, text.data(), n);
  std::memset(block.data() + at + n, ' ', width - n);
}

// The file, opened for the tag routines: others may read (and write, for
// writing). All three look at the last 128 bytes first. A read-only file is
// not opened for writing, even where the system would let this user write
// it.
class TagFile {
 public:
  TagFile(const std::wstring& name, bool write);
  ~TagFile();
  TagFile(const TagFile&) = delete;
  TagFile& operator=(const TagFile&) = delete;
  bool IsOpen() const;
  // The last 128 bytes and the file's size; false for a file shorter than that.
  bool ReadLast(Id3Block& block, uint64_t& size);
  bool WriteAt(uint64_t offset, const Id3Block& block);
  bool CutAt(uint64_t size);
  // Closes the file; for writing, true only when what was written reached
  // the file.
  bool Close();

 private:
#ifdef _WIN32
  HANDLE h_ = INVALID_HANDLE_VALUE;
  bool write_ = false;
#else
  int fd_ = -1;
#endif
};

#ifdef _WIN32
bool Exists(const std::wstring& name) {
  const DWORD a = GetFileAttributesW(name.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}
TagFile::TagFile(const std::wstring& name, bool write) : write_(write) {
  if (write && IsReadOnlyFile(name)) return;
  h_ = CreateFileW(name.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                   write ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                   FILE_ATTRIBUTE_NORMAL, nullptr);
}
TagFile::~TagFile() { Close(); }
bool TagFile::Close() {
  if (h_ == INVALID_HANDLE_VALUE) return false;
  bool ok = !write_ || FlushFileBuffers(h_);
  ok = CloseHandle(h_) && ok;
  h_ = INVALID_HANDLE_VALUE;
  return ok;
}
bool TagFile::IsOpen() const { return h_ != INVALID_HANDLE_VALUE; }
bool TagFile::ReadLast(Id3Block& block, uint64_t& size) {
  LARGE_INTEGER s{};
  if (!GetFileSizeEx(h_, &s) || s.QuadPart < 128) return false;
  size = static_cast<uint64_t>(s.QuadPart);
  LARGE_INTEGER at{};
  at.QuadPart = s.QuadPart - 128;
  DWORD got = 0;
  return SetFilePointerEx(h_, at, nullptr, FILE_BEGIN) && ReadFile(h_, block.data(), 128, &got, nullptr) &&
         got == 128;
}
bool TagFile::WriteAt(uint64_t offset, const Id3Block& block) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  DWORD put = 0;
  return SetFilePointerEx(h_, at, nullptr, FILE_BEGIN) && WriteFile(h_, block.data(), 128, &put, nullptr) &&
         put == 128;
}
bool TagFile::CutAt(uint64_t size) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  return SetFilePointerEx(h_, at, nullptr, FILE_BEGIN) && SetEndOfFile(h_);
}
#else
bool Exists(const std::wstring& name) {
  struct stat st {};
  return stat(WideToUtf8(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
TagFile::TagFile(const std::wstring& name, bool write) {
  if (write && IsReadOnlyFile(name)) return;
  fd_ = open(WideToUtf8(name).c_str(), write ? O_RDWR : O_RDONLY);
}
TagFile::~TagFile() { Close(); }
bool TagFile::Close() {
  if (fd_ < 0) return false;
  const bool ok = close(fd_) == 0;
  fd_ = -1;
  return ok;
}
bool TagFile::IsOpen() const { return fd_ >= 0; }
bool TagFile::ReadLast(Id3Block& block, uint64_t& size) {
  struct stat st {};
  if (fstat(fd_, &st) != 0 || st.st_size < 128) return false;
  size = static_cast<uint64_t>(st.st_size);
  return pread(fd_, block.data(), 128, st.st_size - 128) == 128;
}
bool TagFile::WriteAt(uint64_t offset, const Id3Block& block) {
  return pwrite(fd_, block.data(), 128, static_cast<off_t>(offset)) == 128;
}
bool TagFile::CutAt(uint64_t size) { return ftruncate(fd_, static_cast<off_t>(size)) == 0; }
#endif

}  // namespace

bool IsCp932LeadByte(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

size_t Cp932FitLength(const std::string& text, size_t width) {
  size_t n = 0;
  while (n < text.size()) {
    const size_t step = IsCp932LeadByte(static_cast<uint8_t>(text[n])) && n + 1 < text.size() ? 2 : 1;
    if (n + step > width) break;
    n += step;
  }
  return n;
}

bool ParseId3Block(const Id3Block& block, TTAGInfo& tag) {
  if (!IsTagMark(block.data())) return false;
  tag.Title = FieldText(block, kTitleAt, kTitleBytes);
  tag.Artist = FieldText(block, kArtistAt, kArtistBytes);
  tag.Album = FieldText(block, kAlbumAt, kAlbumBytes);
  tag.Year = FieldText(block, kYearAt, kYearBytes);
  tag.Comment = FieldText(block, kCommentAt, kCommentBytes);
  tag.Extra = static_cast<uint16_t>(block[kExtraAt] | (block[kExtraAt + 1] << 8));
  tag.Genre = block[kGenreAt];
  return true;
}

Id3Block BuildId3Block(const TTAGInfo& tag) {
  Id3Block block{};
  std::memcpy(block.data(), "TAG", 3);
  PutField(block, kTitleAt, kTitleBytes, tag.Title);
  PutField(block, kArtistAt, kArtistBytes, tag.Artist);
  PutField(block, kAlbumAt, kAlbumBytes, tag.Album);
  PutField(block, kYearAt, kYearBytes, tag.Year);
  PutField(block, kCommentAt, kCommentBytes, tag.Comment);
  block[kExtraAt] = static_cast<uint8_t>(tag.Extra & 0xFF);
  block[kExtraAt + 1] = static_cast<uint8_t>(tag.Extra >> 8);
  block[kGenreAt] = tag.Genre;
  return block;
}

bool ReadId3Tag(const std::wstring& fileName, TTAGInfo& tag) {
  if (!Exists(fileName)) return false;
  TagFile file(fileName, false);
  Id3Block block{};
  uint64_t size = 0;
  if (!file.IsOpen() || !file.ReadLast(block, size)) return false;
  TTAGInfo read;
  if (!ParseId3Block(block, read)) return false;
  tag = read;
  return true;
}

bool WriteId3Tag(const std::wstring& fileName, const TTAGInfo& tag) {
  if (!Exists(fileName)) return false;
  TagFile file(fileName, true);
  Id3Block last{};
  uint64_t size = 0;
  if (!file.IsOpen() || !file.ReadLast(last, size)) return false;
  const bool hadTag = IsTagMark(last.data());
  if (!file.WriteAt(hadTag ? size - 128 : size, BuildId3Block(tag))) {
    // A tag appended only in part (a full disk) is cut off again: the file
    // keeps its old length.
    if (!hadTag) file.CutAt(size);
    return false;
  }
  return file.Close();
}

bool RemoveId3Tag(const std::wstring& fileName, TTAGInfo& tag) {
  if (!Exists(fileName)) return false;
  TagFile file(fileName, true);
  Id3Block last{};
  uint64_t size = 0;
  if (!file.IsOpen() || !file.ReadLast(last, size) || !IsTagMark(last.data()) || !file.CutAt(size - 128) ||
      !file.Close())
    return false;
  tag = TTAGInfo{};
  tag.Genre = 0;
  return true;
}

}  // namespace dovrel
